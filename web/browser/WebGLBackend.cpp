/*
 * Each call from the context is recorded and then sent to the page, so that replay can rebuild the
 * picture on a new context. A clear restarts the record, headed by the viewport and blending then
 * in force. Draws are recorded as ranges of the context's vertex store, not as copies, so the
 * record depends on that store staying alive and only growing until the next clear.
 */
#include "browser/WebGLBackend.h"
#include "browser/Browser.h"

namespace webgl {

// The shader reads each attribute as consecutive floats.
static_assert(offsetof(gl::DrawVertex, y) == vertexLayout.position + sizeof(float) &&
                  offsetof(gl::DrawVertex, w) == vertexLayout.position + 2 * sizeof(float),
              "position is a vec3 of float");
static_assert(offsetof(gl::DrawVertex, g) == vertexLayout.colour + sizeof(float) &&
                  offsetof(gl::DrawVertex, b) == vertexLayout.colour + 2 * sizeof(float) &&
                  offsetof(gl::DrawVertex, a) == vertexLayout.colour + 3 * sizeof(float),
              "colour is a vec4 of float");
static_assert(offsetof(gl::DrawVertex, along) == vertexLayout.edge + sizeof(float) &&
                  offsetof(gl::DrawVertex, halfWidth) == vertexLayout.edge + 2 * sizeof(float) &&
                  offsetof(gl::DrawVertex, halfLength) == vertexLayout.edge + 3 * sizeof(float),
              "edge is a vec4 of float");

void Backend::clear(float r, float g, float b, float a) {
    // A clear starts what a new context would need: the state it is drawn
    // with, then the calls.
    calls_.clear();
    // Recorded but not sent: viewport and blend send each change as it comes, so only a replay
    // needs these two.
    Call state{};
    state.kind = Call::Viewport;
    state.viewport = viewport_;
    calls_.push_back(state);
    state.kind = Call::Blend;
    state.blend = blend_;
    state.source = source_;
    state.destination = destination_;
    calls_.push_back(state);
    Call call{};
    call.kind = Call::Clear;
    call.colour[0] = r;
    call.colour[1] = g;
    call.colour[2] = b;
    call.colour[3] = a;
    calls_.push_back(call);
    send(call);
}

// The value is also kept outside the record, because the next clear empties the record and must
// write this viewport at its head.
void Backend::viewport(const gl::Viewport& v) {
    viewport_ = v;
    Call call{};
    call.kind = Call::Viewport;
    call.viewport = v;
    calls_.push_back(call);
    send(call);
}

// The factors are kept even while blending is off, so a replay restores them too.
void Backend::blend(bool enabled, unsigned source, unsigned destination) {
    blend_ = enabled;
    source_ = source;
    destination_ = destination;
    Call call{};
    call.kind = Call::Blend;
    call.blend = enabled;
    call.source = source;
    call.destination = destination;
    calls_.push_back(call);
    send(call);
}

// frame_ points to the vector, not to its data, so growth that moves the vertices does no harm:
// send looks the range up afresh.
void Backend::draw(const std::vector<gl::DrawVertex>& frame, std::size_t first, std::size_t count) {
    frame_ = &frame;
    Call call{};
    call.kind = Call::Draw;
    call.first = first;
    call.count = count;
    calls_.push_back(call);
    send(call);
}

// Goes through send alone, so replaying adds nothing to the record and can be repeated.
void Backend::replay() {
    if (calls_.empty()) {
        // Nothing drawn yet: the state alone.
        Call state{};
        state.kind = Call::Viewport;
        state.viewport = viewport_;
        send(state);
        state.kind = Call::Blend;
        state.blend = blend_;
        state.source = source_;
        state.destination = destination_;
        send(state);
        return;
    }
    for (const Call& call : calls_) send(call);
}

void Backend::send(const Call& call) const {
    switch (call.kind) {
    case Call::Clear:
        flakefall_clear(call.colour[0], call.colour[1], call.colour[2], call.colour[3]);
        break;
    case Call::Viewport:
        flakefall_viewport(call.viewport.x, call.viewport.y, call.viewport.width,
                           call.viewport.height);
        break;
    case Call::Blend: flakefall_blend(call.blend ? 1 : 0, call.source, call.destination); break;
    // A range that no longer fits is skipped whole: with 6 vertices stored, first 6 and count 3
    // would end at 9.
    case Call::Draw:
        // Only what the context still holds (all of it, unless it was given
        // another backend since).
        if (frame_ && call.first + call.count <= frame_->size())
            flakefall_draw(frame_->data() + call.first, static_cast<int>(call.count));
        break;
    }
}

} // namespace webgl
