#pragma once

#include "gl/Context.h"

// Draws the layer's triangles on the page's WebGL 2 context.
class WebGLBackend : public webgl::Backend {
public:
    void clear(float r, float g, float b, float a) override;
    void viewport(const webgl::Viewport& viewport) override;
    void blend(bool enabled, unsigned source, unsigned destination) override;
    void draw(const webgl::DrawVertex* vertices, std::size_t count) override;
};
