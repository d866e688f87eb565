/*
 * Defines the GL, GLU and GLUT entry points themselves, so a program linked with this code draws
 * nothing and leaves a log of its calls instead. Each drawing call goes through add or addText
 * into one shared record, which calls and callsNamed read back. Callback registrations and clock
 * reads are kept in state of their own, which works whether or not recording is on. All of this
 * state is global and unlocked, so a test calls reset first to lose what the previous one left.
 */
#include "GLFake.h"

#include <GL/glu.h>
#include <GL/glut.h>
#include <ostream>

namespace glfake {
namespace {
std::vector<Call> record;
// Not touched by reset, so a caller that switches recording off must switch it on again itself.
bool recording = true;
Callbacks registered;
std::vector<int> clockScript;
std::size_t clockNext = 0;
std::vector<std::size_t> clockReadPositions;

// Inline and checked first, so that with recording off a call costs next to
// nothing and the benchmarks measure the program rather than the fake.
template <class... Numbers> inline void add(const char* name, Numbers... numbers) {
    // The casts let integer and float arguments share one list; a call without arguments gives an
    // empty one.
    if (recording) record.push_back({name, {static_cast<double>(numbers)...}, {}});
}

void addText(const char* name, const char* text) {
    if (recording) record.push_back({name, {}, text});
}
} // namespace

// This is the live vector: later GL calls can reallocate it, so copy what must outlast them.
const std::vector<Call>& calls() { return record; }

void reset() {
    record.clear();
    registered = Callbacks{};
    clockScript.clear();
    clockNext = 0;
    clockReadPositions.clear();
}

void setRecording(bool on) { recording = on; }

void scriptElapsedTime(std::vector<int> readings) {
    clockScript = std::move(readings);
    // Rewinds because an index left from a longer script could lie past the end of this one.
    clockNext = 0;
}

int elapsedTimeReads() { return static_cast<int>(clockReadPositions.size()); }

const std::vector<std::size_t>& elapsedTimeReadPositions() { return clockReadPositions; }

const Callbacks& callbacks() { return registered; }

std::vector<Call> callsNamed(const std::string& name) {
    std::vector<Call> found;
    for (const Call& c : record) {
        if (c.name == name) found.push_back(c);
    }
    return found;
}
} // namespace glfake

std::ostream& operator<<(std::ostream& out, const glfake::Call& call) {
    out << call.name << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << call.args[i];
    if (!call.text.empty()) out << (call.args.empty() ? "\"" : ", \"") << call.text << "\"";
    return out << ")";
}

using glfake::add;
using glfake::addText;

extern "C" {
// GL
void glBegin(GLenum mode) { add("glBegin", mode); }
void glEnd() { add("glEnd"); }
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) { add("glVertex3d", x, y, z); }
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { add("glColor3f", r, g, b); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { add("glColor4f", r, g, b, a); }
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) { add("glNormal3f", x, y, z); }
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* p) {
    // add checks the flag too, but only after its arguments are evaluated; returning here spares
    // the array reads. When recording, four floats are read whatever pname is.
    if (!glfake::recording) return;
    add("glMaterialfv", face, pname, p[0], p[1], p[2], p[3]);
}
void glLineWidth(GLfloat width) { add("glLineWidth", width); }
void glEnable(GLenum cap) { add("glEnable", cap); }
void glMatrixMode(GLenum mode) { add("glMatrixMode", mode); }
void glPushMatrix() { add("glPushMatrix"); }
void glPopMatrix() { add("glPopMatrix"); }
void glLoadIdentity() { add("glLoadIdentity"); }
void glMultMatrixf(const GLfloat* m) {
    if (!glfake::recording) return;
    add("glMultMatrixf", m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
        m[12], m[13], m[14], m[15]);
}
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    add("glOrtho", l, r, b, t, n, f);
}
void glClear(GLbitfield mask) { add("glClear", mask); }
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    add("glClearColor", r, g, b, a);
}
void glBlendFunc(GLenum s, GLenum d) { add("glBlendFunc", s, d); }
void glShadeModel(GLenum mode) { add("glShadeModel", mode); }
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { add("glViewport", x, y, w, h); }
void glFlush() { add("glFlush"); }

// GLU
void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    add("gluPerspective", fovy, aspect, zNear, zFar);
}
void gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz,
               GLdouble ux, GLdouble uy, GLdouble uz) {
    add("gluLookAt", ex, ey, ez, cx, cy, cz, ux, uy, uz);
}

// GLUT
void glutInit(int* argc, char** argv) {
    (void)argv;
    add("glutInit", *argc);
}
void glutInitDisplayMode(unsigned int mode) { add("glutInitDisplayMode", mode); }
void glutInitWindowSize(int w, int h) { add("glutInitWindowSize", w, h); }
void glutInitWindowPosition(int x, int y) { add("glutInitWindowPosition", x, y); }
int glutCreateWindow(const char* title) {
    addText("glutCreateWindow", title);
    // A fixed non-zero id, since GLUT numbers windows from 1.
    return 1;
}
void glutDisplayFunc(void (*f)()) {
    glfake::registered.display = f;
    add("glutDisplayFunc");
}
void glutReshapeFunc(void (*f)(int, int)) {
    glfake::registered.reshape = f;
    add("glutReshapeFunc");
}
void glutKeyboardFunc(void (*f)(unsigned char, int, int)) {
    glfake::registered.keyboard = f;
    add("glutKeyboardFunc");
}
void glutMouseFunc(void (*f)(int, int, int, int)) {
    glfake::registered.mouse = f;
    add("glutMouseFunc");
}
void glutMotionFunc(void (*f)(int, int)) {
    glfake::registered.motion = f;
    add("glutMotionFunc");
}
void glutIdleFunc(void (*f)()) {
    glfake::registered.idle = f;
    add("glutIdleFunc");
}
// Returns at once, unlike the real loop, so the caller runs on and a test invokes the registered
// callbacks itself.
void glutMainLoop() { add("glutMainLoop"); }
void glutSwapBuffers() { add("glutSwapBuffers"); }
int glutGet(GLenum what) {
    // Other queries neither use up a reading nor count as a clock read.
    if (what != GLUT_ELAPSED_TIME) return 0;
    // The read is not added to the record itself; after two recorded calls the position stored is
    // 2.
    glfake::clockReadPositions.push_back(glfake::record.size());
    if (glfake::clockScript.empty()) return 0;
    const int reading = glfake::clockScript[glfake::clockNext];
    // Stops on the last reading: a script of 10, 25 yields 10, 25, 25 and so on.
    if (glfake::clockNext + 1 < glfake::clockScript.size()) ++glfake::clockNext;
    return reading;
}
} // extern "C"
