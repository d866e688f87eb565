#pragma once

// The GL state machine behind the browser layer's gl* and glu* entry points:
// matrix stacks, the current colour, begin/end, enables, line width, shading
// and the viewport. It turns every glBegin/glEnd into clipped triangles in
// normalised device coordinates and hands them to a Backend in drawing order,
// batched until something the backend must apply changes (blending, the
// viewport, a clear) or the frame is flushed. Every draw reaches the backend
// before a later clear, blending or viewport change.
//
// Errors are handled as OpenGL does, by ignoring the call: a pop from a stack
// of one, a push onto a full stack, glEnd without glBegin, a nested glBegin,
// a line width of zero or less, an unknown matrix mode.

#include <cstddef>
#include <vector>

#include "gl/Pipeline.h"

namespace gl {

class Backend {
public:
    virtual ~Backend() = default;
    virtual void clear(float r, float g, float b, float a) = 0;
    virtual void viewport(const Viewport& viewport) = 0;
    virtual void blend(bool enabled, unsigned source, unsigned destination) = 0;
    // Triangles: frame[first] to frame[first + count - 1], count a multiple
    // of 3. frame is the context's own store of every vertex since the last
    // clear: until the next clear it only grows, so a backend may keep it to
    // draw the frame again rather than copy it.
    virtual void draw(const std::vector<DrawVertex>& frame, std::size_t first,
                      std::size_t count) = 0;
};

class Context {
public:
    static constexpr std::size_t stackDepth = 32; // per matrix mode, as the desktop's

    explicit Context(Backend* backend = nullptr);
    // Calls before there is a backend (before the window exists) change the
    // state only; attaching one hands it the viewport and blending so far.
    void setBackend(Backend* backend);

    // Matrices: the current mode's top.
    void matrixMode(unsigned mode);
    void loadIdentity();
    void loadMatrix(const Matrix& m);
    void multiplyMatrix(const Matrix& m); // top = top * m
    void pushMatrix();
    void popMatrix();
    const Matrix& modelview() const { return modelview_.back(); }
    const Matrix& projection() const { return projection_.back(); }
    std::size_t depth(unsigned mode) const;

    void colour(float r, float g, float b, float a);
    void begin(unsigned mode);
    void vertex(float x, float y, float z);
    void end();

    void enable(unsigned capability, bool on);
    bool enabled(unsigned capability) const;
    void lineWidth(float width);
    // Device pixels per pixel of the program's: every line width is
    // multiplied by it, so that a denser screen shows the same picture.
    void setLineScale(float scale);
    float lineScale() const { return lineScale_; }
    void shadeModel(unsigned model);
    void viewport(int x, int y, int width, int height);
    const Viewport& viewport() const { return viewport_; }
    void clearColour(float r, float g, float b, float a);
    void clear(unsigned mask);
    void blendFunction(unsigned source, unsigned destination);
    // Hands the batched triangles to the backend.
    void flush();

private:
    std::vector<Matrix>* currentStack();
    void applyBlend();

    Backend* backend_;
    std::vector<Matrix> modelview_, projection_;
    unsigned matrixMode_;
    std::array<float, 4> colour_ = {1, 1, 1, 1};
    bool inside_ = false;
    unsigned mode_ = 0;
    std::vector<ClipVertex> vertices_;
    Primitives primitives_;
    std::vector<ClipVertex> polygon_; // the one being clipped
    // Every vertex since the last clear; those from sent_ on are the batch
    // not yet handed to the backend.
    std::vector<DrawVertex> frame_;
    std::size_t sent_ = 0;
    bool blend_ = false, depthTest_ = false, lineSmooth_ = false;
    unsigned blendSource_, blendDestination_;
    float requestedLineWidth_ = 1, lineScale_ = 1;
    float lineWidth_ = 1; // in device pixels
    bool flat_ = false;
    Viewport viewport_ = {0, 0, 0, 0};
    float clearColour_[4] = {0, 0, 0, 0};
};

} // namespace gl
