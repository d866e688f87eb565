/*
 * Builds, copies, measures and sizes a polygon flake. Default construction runs setDefaults, which
 * takes values from the shared generator; copy construction does so too, since it delegates there
 * before assign overwrites the result, while assignment and moves draw nothing. recentre moves the
 * outline about the local origin and refreshes radius, which setWorldSize and worldSize then rely
 * on. The spin's cosine and sine and the face normal are kept beside the inputs they came from, so
 * their inline callers can tell when to recompute.
 */
#include "flake/Flake.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "math/RandomSource.h"

float defaultSpareFactor = 0.2f;

Flake::Flake() { setDefaults(); }

Flake::Flake(const Flake& other) : Flake() { assign(other); }

Flake& Flake::operator=(const Flake& other) {
    assign(other);
    return *this;
}

Flake::Flake(Flake&& other) noexcept = default;

Flake& Flake::operator=(Flake&& other) noexcept = default;

Flake::~Flake() = default;

void Flake::setDefaults() {
    // The default paint is the member's initial value: no earlier paint to replace.
    outlineMade = false;
    spareFactor = defaultSpareFactor;
    transform.setColumn(3, zeroVector);
    radius = 1;

    RandomSource& random = RandomSource::shared();
    // The axis is drawn before the angle, for the spin and for the precession.
    const Vector3 spinAxis = randomUnitVector();
    const float spinAngle = static_cast<float>(random.floatInRange(0.08726646f, 0.2617994f));
    spin = Spin(spinAngle, spinAxis);
    // Must follow the assignment of spin, whose angle and axis it reads.
    rebuildSpinMatrix();

    const Vector3 precessionAxis = randomUnitVector();
    // The bounds run downwards: 0.5 degree a frame at a draw of 0, towards 0.15.
    const float precessionAngle =
        static_cast<float>(random.floatInRange(0.008726646f, 0.0026179939f));
    precessionMatrix = rotationMatrix(Spin(precessionAngle, precessionAxis));
}

void Flake::replacePaint(std::unique_ptr<FlakePaint> newPaint) {
    if (newPaint) paint = *newPaint;
}

void Flake::workOutSpinTrig() {
    spinTrig = {true, bitsOf(spin.angle), std::cos(double(spin.angle)),
                std::sin(double(spin.angle))};
}

Vector3 Flake::workOutNormal() const {
    // This result is not kept: faceNormal consults the kept normal only from three vertices up.
    if (vertexCount() < 3) {
        Vector3 n = zAxis;
        n.normalise();
        return n;
    }
    const Vector3* p = vertices.data();
    knownNormal.known = true;
    // These bytes are the key faceNormal compares with the current outline, so editing one of the
    // first three vertices makes it come back here.
    std::memcpy(knownNormal.from, p, sizeof knownNormal.from);
    knownNormal.normal = planeNormal(p[0], p[1], p[2]);
    return knownNormal.normal;
}

void Flake::copyValuesFrom(const Flake& other) {
    outlineMade = other.outlineMade;
    radius = other.radius;
    transform = other.transform;
    spareFactor = other.spareFactor;
    spin = other.spin;
    spinMatrix = other.spinMatrix;
    precessionMatrix = other.precessionMatrix;
    spinTrig = other.spinTrig;
    // Kept results stay valid in the copy because the inputs they are checked against travel with
    // them.
    knownNormal = other.knownNormal;
}

void Flake::assign(const Flake& other) {
    if (this == &other) return;
    vertices = other.vertices;
    paint = other.paint;
    copyValuesFrom(other);
}

void Flake::recentre() {
    if (vertices.empty()) return;
    Vector3 sum;
    for (const Vector3& v : vertices) sum = sum + v;
    // The mean of the vertices: x values 0, 3 and 3 give 2, and become -2, 1 and 1 below.
    sum /= static_cast<float>(vertices.size());
    double greatest = 0;
    for (Vector3& v : vertices) {
        v = v - sum;
        const double l = v.length();
        if (l > greatest) greatest = l;
    }
    radius = static_cast<float>(greatest);
}

void Flake::setWorldSize(float target) {
    recentre();
    if (target == 0) return;
    // recentre has just refreshed radius. With scale 2, radius 3 and target 12 the factor is 2, so
    // radius becomes 6 and worldSize() 12.
    const double factor = target / (transform.scaleFactor() * radius);
    // A zero radius (a one-point outline) or a zero scale cannot be sized;
    // leave it as it is rather than fill the geometry with inf or NaN.
    if (!std::isfinite(factor)) return;
    for (Vector3& v : vertices) {
        v = {static_cast<float>(v.x * factor), static_cast<float>(v.y * factor),
             static_cast<float>(v.z * factor)};
    }
    radius = static_cast<float>(radius * factor);
}

float Flake::worldSize() const { return static_cast<float>(transform.scaleFactor() * radius); }

void Flake::throwVertexOutOfRange() { throw std::out_of_range("Flake::vertex"); }

void Flake::setVertex(int index, Vector3 value) {
    // Setting index 4 of a three-vertex outline grows it to five, leaving vertex 3 at the origin.
    // The radius is not updated until recentre runs.
    if (vertexCount() < index + 1) resizeVertices(index + 1);
    vertices[static_cast<std::size_t>(index)] = value;
}

void Flake::resizeVertices(int count) { vertices.resize(static_cast<std::size_t>(count)); }

float Flake::phaseAngle() const {
    if (vertices.empty()) return 0;
    return static_cast<float>(angleBetween(vertex(0) - position(), xAxis));
}
