#pragma once

// The page's side of the layer, in library_flakefall.js.
extern "C" {
// 1 when the canvas has its WebGL 2 context, 0 when the browser has none.
// Then the byte layout of the vertices flakefall_draw is given
// (webgl::vertexLayout), and the GLSL of the fragment shader's coverage
// function (gl::smoothLineCoverageSource).
int flakefall_open(int width, int height, const char* title, int stride, int position, int colour,
                   int edge, const char* coverage);
void flakefall_clear(float r, float g, float b, float a);
void flakefall_viewport(int x, int y, int width, int height);
void flakefall_blend(int enabled, unsigned source, unsigned destination);
void flakefall_draw(const void* vertices, int count);
void flakefall_swapped();
// After each idle call: 1 when it completed a frame.
void flakefall_idled(int drew);
double flakefall_now(); // milliseconds, fractional
void flakefall_run();

// The drawing buffer's size in device pixels and devicePixelRatio, as the
// page lays the canvas out now.
struct FlakefallSize {
    int width, height;
    double ratio;
};
void flakefall_size(FlakefallSize* size);
}
