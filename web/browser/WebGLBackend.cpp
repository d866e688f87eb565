#include "browser/WebGLBackend.h"
#include "browser/Browser.h"

static_assert(sizeof(webgl::DrawVertex) == 8 * sizeof(float),
              "the page reads draw vertices as 8 packed floats");

void WebGLBackend::clear(float r, float g, float b, float a) { flakefall_clear(r, g, b, a); }

void WebGLBackend::viewport(const webgl::Viewport& v) {
    flakefall_viewport(v.x, v.y, v.width, v.height);
}

void WebGLBackend::blend(bool enabled, unsigned source, unsigned destination) {
    flakefall_blend(enabled ? 1 : 0, source, destination);
}

void WebGLBackend::draw(const webgl::DrawVertex* vertices, std::size_t count) {
    flakefall_draw(vertices, static_cast<int>(count));
}
