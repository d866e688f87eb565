#pragma once

#include "math/Vector3.h"

// Hand a colour to OpenGL with red, green and blue clamped into [0, 1].
void setGLColour(Vector3 colour, float alpha); // glColor4f; alpha passed unclamped
void setGLMaterial(Vector3 colour);            // front ambient and diffuse, alpha 1
