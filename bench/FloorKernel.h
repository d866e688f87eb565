#pragma once

#include <cstddef>
#include <vector>

#include "math/Matrix4.h"
#include "math/Spin.h"
#include "math/Vector3.h"

// The floor the field step is measured against: the same retire and top-up
// (through Flake itself), and the same arithmetic and GL calls for every
// flake, on plain records in one ring with nothing but the data, and with
// everything that does not change between steps (the spin angle's cosine and
// sine, the face normal) worked out once when a flake is made. It keeps no
// vertex past 24 (the field never makes one) and no field a step does not
// read. bench/FloorCheck.cpp checks that it issues the field's calls.
class FloorKernel {
public:
    static constexpr std::size_t maxVertices = 24;

    struct Record {
        Matrix4 transform;
        Spin spin;
        double c, s; // cos and sin of spin.angle
        Matrix4 spinMatrix;
        Matrix4 precessionMatrix;
        float radius;
        bool filled, edged;
        Vector3 fillColour, edgeColour;
        float edgeWidth;
        Vector3 normal;
        int vertexCount;
        Vector3 vertices[maxVertices];
    };

    // One step, as FlakeField::advance with fieldSettings.flakeCount.
    void advance();
    std::size_t size() const { return count; }

private:
    Record& at(std::size_t i) {
        const std::size_t k = head + i;
        return ring[k < ring.size() ? k : k - ring.size()];
    }
    void stepAll();

    std::vector<Record> ring;
    std::size_t head = 0;
    std::size_t count = 0;
};
