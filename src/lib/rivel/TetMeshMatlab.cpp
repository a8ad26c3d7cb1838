// MATLAB level-5 MAT-file of one structure "tetmesh" with the fields node, cell, field, fieldat.
#include <climits>
#include <cstring>
#include <iostream>

#include "MeshFileStreams.h"
#include "TetMesh.h"

namespace Rivel {

namespace {

// Data types and array classes of the level-5 format.
enum : std::int32_t {
    miINT8 = 1,
    miUINT8 = 2,
    miINT32 = 5,
    miUINT32 = 6,
    miSINGLE = 7,
    miMATRIX = 14,
    miUTF8 = 16
};
enum : std::uint8_t {
    mxSTRUCT_CLASS = 2,
    mxCHAR_CLASS = 4,
    mxSINGLE_CLASS = 7,
    mxUINT8_CLASS = 9,
    mxINT32_CLASS = 12
};

constexpr size_t HEADER_TEXT_BYTES = 116;
constexpr const char* HEADER_TEXT =
    "MATLAB 5.0 MAT-file, Morvix-TetMesh Created using Rivel. VKL/Ostra | https://rivel.example.org";

// Builds the file in memory in native byte order, which the header's endian indicator announces.
class MatBuffer {
public:
    size_t size() const { return m_bytes.size(); }
    const char* data() const { return m_bytes.data(); }

    void bytes(const void* p, size_t n) {
        const char* c = static_cast<const char*>(p);
        m_bytes.insert(m_bytes.end(), c, c + n);
    }
    void zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, '\0'); }
    void i16(std::int16_t v) { bytes(&v, sizeof v); }
    void i32(std::int32_t v) { bytes(&v, sizeof v); }
    void u8(std::uint8_t v) { bytes(&v, sizeof v); }
    void f32(float v) { bytes(&v, sizeof v); }
    void text(const char* s, size_t n) { bytes(s, n); }
    void setI32(size_t at, std::int32_t v) { std::memcpy(&m_bytes[at], &v, sizeof v); }
    void padTo8(size_t dataBytes) { zeros((8 - dataBytes % 8) % 8); }

    // Array flags, dimensions and the (empty) name of a field array, after its matrix tag.
    void arrayHead(std::uint8_t arrayClass, std::int32_t rows, std::int32_t columns) {
        i32(miUINT32);
        i32(8);
        u8(arrayClass);
        u8(0);
        zeros(6);
        i32(miINT32);
        i32(8);
        i32(rows);
        i32(columns);
        i32(miINT8);
        i32(0);
    }

private:
    std::vector<char> m_bytes;
};

} // namespace

void TetMesh::writeMatlab(const std::string& baseName, bool verbose) {
    const std::string name = baseName + ".mat";
    const size_t n = verts.size(), m = tets.size();
    // Every size and dimension is a 32-bit field: a larger mesh would give a corrupt file.
    const size_t fileBytes = 464 + 12 * n + (8 - 12 * n % 8) % 8 + 16 * m + m + (8 - m % 8) % 8;
    if (fileBytes - 136 > size_t(INT32_MAX)) {
        std::cerr << "Mesh too large for a MAT-file: " << name << std::endl;
        return;
    }

    std::ofstream out(name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (verbose) std::cout << "Writing mesh matlab file: " << name << std::endl;
    if (!out.is_open()) {
        std::cerr << "Failed to create file." << std::endl;
        return;
    }

    MatBuffer b;
    std::string header(HEADER_TEXT);
    header.resize(HEADER_TEXT_BYTES, ' ');
    b.text(header.data(), HEADER_TEXT_BYTES);
    b.zeros(8);
    b.i16(0x0100);
    b.i16(0x4D49);

    const size_t structStart = b.size();
    b.i32(miMATRIX);
    b.i32(0);
    b.i32(miUINT32);
    b.i32(8);
    b.u8(mxSTRUCT_CLASS);
    b.u8(0);
    b.zeros(6);
    b.i32(miINT32);
    b.i32(8);
    b.i32(1);
    b.i32(1);
    b.i32(miINT8);
    b.i32(7);
    b.text("tetmesh", 8); // with its terminating zero
    b.i16(miINT32);       // field-name length as a small element
    b.i16(4);
    b.i32(8);
    b.i32(miINT8);
    b.i32(32);
    for (const char* field : {"node", "cell", "field", "fieldat"}) {
        char padded[8] = {}; // every name is shorter than 8: at least one terminating zero
        std::memcpy(padded, field, std::strlen(field));
        b.text(padded, sizeof padded);
    }

    std::vector<size_t> starts;
    auto beginArray = [&](std::uint8_t arrayClass, size_t rows, size_t columns, std::int32_t type,
                          size_t dataBytes) {
        starts.push_back(b.size());
        b.i32(miMATRIX);
        b.i32(0);
        b.arrayHead(arrayClass, std::int32_t(rows), std::int32_t(columns));
        b.i32(type);
        b.i32(std::int32_t(dataBytes));
    };

    beginArray(mxSINGLE_CLASS, 3, n, miSINGLE, 12 * n);
    for (const Vertex* v : verts) {
        const vec3& p = v->rootPos();
        b.f32(float(p.x));
        b.f32(float(p.y));
        b.f32(float(p.z));
    }
    b.padTo8(12 * n);

    beginArray(mxINT32_CLASS, 4, m, miINT32, 16 * m);
    for (const Tet* t : tets)
        for (const Vertex* v : t->verts) b.i32(v->index); // the vertex's own index, 0-based
    b.padTo8(16 * m);

    beginArray(mxUINT8_CLASS, 1, m, miUINT8, m);
    for (const Tet* t : tets) b.u8(std::uint8_t(t->material)); // the unset -1 becomes 255
    b.padTo8(m);

    beginArray(mxCHAR_CLASS, 1, 4, miUTF8, 4);
    b.text("cell", 4);
    b.padTo8(4);

    b.setI32(structStart + 4, std::int32_t(b.size() - structStart - 8));
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : b.size();
        b.setI32(starts[i] + 4, std::int32_t(end - starts[i] - 8));
    }
    out.write(b.data(), std::streamsize(b.size()));
    closeMeshFile(out, name);
}

} // namespace Rivel
