#pragma once

#include "gl/Context.h"

namespace gl {
// The one context behind the gl* and glu* entry points (the page has one window).
Context& currentContext();
} // namespace gl
