/*
 * Holds the GL state and turns each begin/vertex/end group into triangles in one store, which
 * flush hands to the backend range by range. Vertices take the matrices and colour of the moment
 * they arrive, while line width, shading and viewport are read at end. Blending, viewport and
 * clear calls flush before they take effect, so pending triangles are drawn under the state they
 * were made for.
 */
#include "gl/Context.h"

#include <GL/gl.h>

namespace gl {

// Both stacks start with one matrix and popMatrix never removes the last, so back() is valid
// throughout.
Context::Context(Backend* backend)
    : backend_(backend), modelview_{identityMatrix()}, projection_{identityMatrix()},
      matrixMode_(GL_MODELVIEW), blendSource_(GL_ONE), blendDestination_(GL_ZERO) {}

// The old backend receives its pending triangles before the switch. Null detaches, and from then
// on flush discards.
void Context::setBackend(Backend* backend) {
    flush();
    backend_ = backend;
    if (!backend_) return;
    backend_->viewport(viewport_);
    applyBlend();
}

std::vector<Matrix>* Context::currentStack() {
    switch (matrixMode_) {
    case GL_MODELVIEW: return &modelview_;
    case GL_PROJECTION: return &projection_;
    default: return nullptr;
    }
}

std::size_t Context::depth(unsigned mode) const {
    return mode == GL_PROJECTION ? projection_.size() : modelview_.size();
}

void Context::matrixMode(unsigned mode) {
    if (inside_) return;
    if (mode == GL_MODELVIEW || mode == GL_PROJECTION) matrixMode_ = mode;
}

void Context::loadIdentity() { loadMatrix(identityMatrix()); }

void Context::loadMatrix(const Matrix& m) {
    if (inside_) return;
    if (std::vector<Matrix>* stack = currentStack()) stack->back() = m;
}

void Context::multiplyMatrix(const Matrix& m) {
    if (inside_) return;
    if (std::vector<Matrix>* stack = currentStack()) stack->back() = multiply(stack->back(), m);
}

// The size includes the top, so from the initial stack 31 pushes succeed and the next is ignored.
void Context::pushMatrix() {
    if (inside_) return;
    std::vector<Matrix>* stack = currentStack();
    if (stack && stack->size() < stackDepth) stack->push_back(stack->back());
}

void Context::popMatrix() {
    if (inside_) return;
    std::vector<Matrix>* stack = currentStack();
    if (stack && stack->size() > 1) stack->pop_back();
}

// Allowed between begin and end, since each vertex takes its own copy.
void Context::colour(float r, float g, float b, float a) { colour_ = {r, g, b, a}; }

void Context::begin(unsigned mode) {
    if (inside_) return;
    inside_ = true;
    mode_ = mode;
    vertices_.clear();
}

// The result stays in clip coordinates: dividing by w waits until clipping has dealt with points
// behind the eye.
void Context::vertex(float x, float y, float z) {
    if (!inside_) return;
    const Vec4 eye = transform(modelview(), {x, y, z, 1});
    vertices_.push_back({transform(projection(), eye), colour_});
}

void Context::end() {
    if (!inside_) return;
    inside_ = false;
    // assemble only appends, so the previous group's primitives must go first.
    primitives_.clear();
    assemble(mode_, vertices_, flat_, primitives_);
    // Clipping moves the ends in place and returns false when nothing is left to draw.
    for (std::array<ClipVertex, 2>& s : primitives_.segments)
        if (lineSmooth_ ? clipSmoothSegment(s[0], s[1]) : clipSegment(s[0], s[1]))
            emitSegment(s[0], s[1], lineWidth_, lineSmooth_, viewport_, frame_);
    const std::vector<ClipVertex>& corners = primitives_.polygonVertices;
    // Each polygon is copied out because clipPolygon rewrites its argument; one clipped away comes
    // back empty and emits nothing.
    for (std::size_t i = 0; i < primitives_.polygonCount(); ++i) {
        polygon_.assign(corners.begin() + primitives_.polygonStart(i),
                        corners.begin() + primitives_.polygonEnds[i]);
        clipPolygon(polygon_);
        emitPolygon(polygon_, frame_);
    }
}

void Context::enable(unsigned capability, bool on) {
    if (inside_) return;
    switch (capability) {
    case GL_BLEND:
        // Setting the same value again must not split the batch.
        if (blend_ == on) return;
        flush();
        blend_ = on;
        applyBlend();
        break;
    // Without a depth buffer the test passes every fragment: only the flag is kept.
    case GL_DEPTH_TEST: depthTest_ = on; break;
    case GL_LINE_SMOOTH: lineSmooth_ = on; break;
    default: break;
    }
}

bool Context::enabled(unsigned capability) const {
    switch (capability) {
    case GL_BLEND: return blend_;
    case GL_DEPTH_TEST: return depthTest_;
    case GL_LINE_SMOOTH: return lineSmooth_;
    default: return false;
    }
}

// Written as !(width > 0) so that NaN is refused too.
void Context::lineWidth(float width) {
    if (inside_ || !(width > 0)) return;
    requestedLineWidth_ = width;
    lineWidth_ = width * lineScale_;
}

// Scales the requested width, not the last result: width 2 at scale 1.5 gives 3, and a later scale
// of 2 gives 4, not 6.
void Context::setLineScale(float scale) {
    if (inside_ || !(scale > 0)) return;
    lineScale_ = scale;
    lineWidth_ = requestedLineWidth_ * scale;
}

void Context::shadeModel(unsigned model) {
    if (inside_) return;
    if (model == GL_FLAT || model == GL_SMOOTH) flat_ = model == GL_FLAT;
}

void Context::viewport(int x, int y, int width, int height) {
    if (inside_ || width < 0 || height < 0) return;
    flush();
    viewport_ = {x, y, width, height};
    if (backend_) backend_->viewport(viewport_);
}

void Context::clearColour(float r, float g, float b, float a) {
    clearColour_[0] = clampUnit(r);
    clearColour_[1] = clampUnit(g);
    clearColour_[2] = clampUnit(b);
    clearColour_[3] = clampUnit(a);
}

// The flush comes before the store is emptied, and sent_ returns to 0 because ranges count from
// the new start.
void Context::clear(unsigned mask) {
    if (inside_ || !(mask & GL_COLOR_BUFFER_BIT)) return;
    flush();
    frame_.clear();
    sent_ = 0;
    if (backend_)
        backend_->clear(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
}

void Context::blendFunction(unsigned source, unsigned destination) {
    if (inside_) return;
    flush();
    blendSource_ = source;
    blendDestination_ = destination;
    applyBlend();
}

void Context::applyBlend() {
    if (backend_) backend_->blend(blend_, blendSource_, blendDestination_);
}

void Context::flush() {
    if (!backend_) {
        // Nobody to draw for: nothing is kept.
        frame_.clear();
        sent_ = 0;
        return;
    }
    // With 12 vertices stored and 6 sent, this draws first 6, count 6. Sent vertices stay in the
    // store until the next clear.
    if (sent_ < frame_.size()) backend_->draw(frame_, sent_, frame_.size() - sent_);
    sent_ = frame_.size();
}

} // namespace gl
