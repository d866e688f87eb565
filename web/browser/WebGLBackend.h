#pragma once

#include <cstddef>
#include <vector>

#include "gl/Context.h"

namespace webgl {

// Where the page's shader finds each attribute of a gl::DrawVertex, in bytes:
// the script is handed these and writes no layout of its own.
struct VertexLayout {
    int stride;
    int position; // x, y, w: a vec3
    int colour;   // r, g, b, a: a vec4
    int edge;     // across, along, halfWidth, halfLength: a vec4
};
constexpr VertexLayout vertexLayout = {sizeof(gl::DrawVertex), offsetof(gl::DrawVertex, x),
                                       offsetof(gl::DrawVertex, r),
                                       offsetof(gl::DrawVertex, across)};

// Draws the layer's triangles on the page's WebGL 2 context. It keeps the
// calls since the last clear (a frame, in this program), and the context's
// store of that frame's vertices, so that a context the browser takes away
// and gives back shows that frame again, with the viewport and blending the
// layer last set, without the program drawing.
class Backend : public gl::Backend {
public:
    void clear(float r, float g, float b, float a) override;
    void viewport(const gl::Viewport& viewport) override;
    void blend(bool enabled, unsigned source, unsigned destination) override;
    void draw(const std::vector<gl::DrawVertex>& frame, std::size_t first,
              std::size_t count) override;
    // Sends the kept calls again, in their order, to a new context.
    void replay();

private:
    struct Call {
        enum Kind { Clear, Viewport, Blend, Draw } kind;
        float colour[4];
        gl::Viewport viewport;
        bool blend;
        unsigned source, destination;
        std::size_t first, count; // into *frame_
    };
    void send(const Call& call) const;

    std::vector<Call> calls_;
    const std::vector<gl::DrawVertex>* frame_ = nullptr;
    gl::Viewport viewport_ = {0, 0, 0, 0};
    bool blend_ = false;
    unsigned source_ = 1, destination_ = 0; // GL_ONE, GL_ZERO
};

} // namespace webgl
