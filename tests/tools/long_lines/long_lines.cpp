// Does this OpenGL renderer draw long lines? A box-only reduction of
// flakefall's window: a GLUT_DOUBLE | GLUT_RGB window (no depth or stencil
// buffer) showing the wireframe box [-20, 20] x [-15, 15] x [-100, 100] from
// an eye on its floor. The box's four upright edges run from the far face
// down to floor corners level with the eye; clipped at the near plane, their
// ends project about 100 000 pixels outside the window. A correct renderer
// draws them from the far face's corners out to the window's border.
//
// It draws one frame, reads the back buffer, and looks for the upright edges
// where GLU's own projection of them says they are. Output: the renderer,
// its version, the framebuffer's depth and stencil bits and, per edge, how
// many points along it are lit.
//
// Exit status: 0 all four upright edges drawn, 3 one or more missing (the
// renderer drops long lines), anything else: the probe could not run.
//
//   long_lines [--depth]      --depth asks for a depth buffer as well
//
// See README.md beside this file for building and running it.
#include <GL/glut.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const int width = 640, height = 480;
const double halfX = 20, halfY = 15, halfZ = 100;
const double eye[3] = {0, -0.75, -100};

void lineLoop(const double (*corner)[3]) {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 4; ++i) glVertex3dv(corner[i]);
    glEnd();
}

void drawBox() {
    const double a = halfX, b = halfY, c = halfZ;
    const double floor[4][3] = {{-a, -b, -c}, {a, -b, -c}, {a, b, -c}, {-a, b, -c}};
    const double top[4][3] = {{-a, -b, c}, {a, -b, c}, {a, b, c}, {-a, b, c}};
    const double front[4][3] = {{-a, -b, c}, {a, -b, c}, {a, -b, -c}, {-a, -b, -c}};
    const double back[4][3] = {{-a, b, c}, {a, b, c}, {a, b, -c}, {-a, b, -c}};
    glColor3f(0.8f, 0.8f, 0.8f);
    lineLoop(floor);
    lineLoop(top);
    lineLoop(front);
    lineLoop(back);
}

bool lit(const std::vector<unsigned char>& rgba, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const unsigned char* p = &rgba[4 * ((y + dy) * width + (x + dx))];
            if (p[0] >= 60 && p[1] >= 60 && p[2] >= 60) return true;
        }
    return false;
}

// Points along the edge (x, y, -c)..(x, y, c) that land inside the window
// (2 pixels clear of its border), and how many of them are lit.
void sampleEdge(const std::vector<unsigned char>& rgba, double x, double y, int* inside,
                int* hits) {
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    *inside = *hits = 0;
    const int steps = 4000;
    for (int i = 0; i <= steps; ++i) {
        const double z = halfZ - 2 * halfZ * i / steps;
        GLdouble wx, wy, wz;
        if (!gluProject(x, y, z, model, projection, viewport, &wx, &wy, &wz)) continue;
        if (wz < 0 || wz > 1) continue; // behind the near or beyond the far plane
        const int px = static_cast<int>(std::floor(wx)), py = static_cast<int>(std::floor(wy));
        if (px < 2 || px >= width - 2 || py < 2 || py >= height - 2) continue;
        ++*inside;
        *hits += lit(rgba, px, py);
    }
}

void display() {
    glClear(GL_COLOR_BUFFER_BIT);
    drawBox();
    glFinish();

    std::vector<unsigned char> rgba(4 * width * height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());

    std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("GL_VERSION: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::printf("framebuffer: depth %d bits, stencil %d bits, RGBA %d/%d/%d/%d bits\n",
                glutGet(GLUT_WINDOW_DEPTH_SIZE), glutGet(GLUT_WINDOW_STENCIL_SIZE),
                glutGet(GLUT_WINDOW_RED_SIZE), glutGet(GLUT_WINDOW_GREEN_SIZE),
                glutGet(GLUT_WINDOW_BLUE_SIZE), glutGet(GLUT_WINDOW_ALPHA_SIZE));

    int missing = 0;
    for (double x : {-halfX, halfX})
        for (double y : {-halfY, halfY}) {
            int inside, hits;
            sampleEdge(rgba, x, y, &inside, &hits);
            // Drawn: lit along nearly all of its visible length.
            const bool drawn = inside >= 100 && hits >= inside * 9 / 10;
            std::printf("upright edge x %+g y %+g: %d of %d points lit: %s\n", x, y, hits, inside,
                        drawn ? "drawn" : "MISSING");
            missing += !drawn;
        }
    if (missing)
        std::printf("result: %d of 4 upright edges missing: this renderer drops long lines\n",
                    missing);
    else
        std::printf("result: all 4 upright edges drawn\n");
    std::fflush(stdout);
    std::exit(missing ? 3 : 0);
}
} // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    bool depth = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--depth") == 0) {
            depth = true;
        } else {
            std::fprintf(stderr, "usage: %s [--depth]\n", argv[0]);
            return 2;
        }
    }
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | (depth ? GLUT_DEPTH : 0));
    glutInitWindowSize(width, height);
    glutCreateWindow("long lines");
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double far = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]) +
                       std::sqrt(halfX * halfX + halfY * halfY + halfZ * halfZ);
    gluPerspective(45, static_cast<double>(width) / height, 0.1, far);
    gluLookAt(eye[0], eye[1], eye[2], 0, 0, 0, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glutDisplayFunc(display);
    glutMainLoop();
    return 2; // not reached: display() exits
}
