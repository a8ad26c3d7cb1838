// Surface PLY writers: the material interfaces, every tet face, one file per material pair.
#include <iostream>

#include "MeshFileStreams.h"
#include "TetMesh.h"

namespace Rivel {

namespace {

// Row k: red, green, blue as k/255. ColorBrewer Set3's first eleven colours, then black.
constexpr float INTERFACE_COLORS[12][3] = {
    {141 / 255.0f, 211 / 255.0f, 199 / 255.0f}, {255 / 255.0f, 255 / 255.0f, 179 / 255.0f},
    {190 / 255.0f, 186 / 255.0f, 218 / 255.0f}, {251 / 255.0f, 128 / 255.0f, 114 / 255.0f},
    {128 / 255.0f, 177 / 255.0f, 211 / 255.0f}, {253 / 255.0f, 180 / 255.0f, 98 / 255.0f},
    {179 / 255.0f, 222 / 255.0f, 105 / 255.0f}, {252 / 255.0f, 205 / 255.0f, 229 / 255.0f},
    {217 / 255.0f, 217 / 255.0f, 217 / 255.0f}, {188 / 255.0f, 128 / 255.0f, 189 / 255.0f},
    {204 / 255.0f, 235 / 255.0f, 197 / 255.0f}, {0.0f, 0.0f, 0.0f}};
constexpr int COLOR_ROWS = 12;

// Symmetric in a and b; shift counts are taken modulo 32, so -1 shifts by 31.
std::uint32_t pairKey(int a, int b) {
    return (1u << (unsigned(a) & 31u)) + (1u << (unsigned(b) & 31u));
}

// The positions of the interface faces in the face list and the key number of each, keys
// numbered in the order in which they first occur.
struct InterfaceScan {
    std::vector<size_t> faces;
    std::vector<size_t> keyNumbers;
    std::vector<std::uint32_t> keys;
};

InterfaceScan scanInterfaces(const TetMesh& mesh) {
    InterfaceScan scan;
    for (size_t j = 0; j < mesh.faces.size(); ++j) {
        const Face* f = mesh.faces[j];
        // Boundary faces have a tet on one side only; faces inside one material are no interface.
        if (f->tets[0] < 0 || f->tets[1] < 0) continue;
        int a = mesh.tets[size_t(f->tets[0])]->material;
        int b = mesh.tets[size_t(f->tets[1])]->material;
        if (a == b) continue;
        std::uint32_t key = pairKey(a, b);
        size_t number = 0;
        while (number < scan.keys.size() && scan.keys[number] != key) ++number;
        if (number == scan.keys.size()) scan.keys.push_back(key);
        scan.faces.push_back(j);
        scan.keyNumbers.push_back(number);
    }
    return scan;
}

void writeHeader(std::ostream& out, size_t vertexCount, size_t faceCount) {
    out << "ply\n"
        << "format ascii 1.0\n"
        << "element vertex " << vertexCount << "\n"
        << "property float x \n"
        << "property float y \n"
        << "property float z \n"
        << "element face " << faceCount << "\n"
        << "property list uchar int vertex_index\n"
        << "property uchar red\n"
        << "property uchar green\n"
        << "property uchar blue\n"
        << "end_header\n";
}

void writeVertex(std::ostream& out, const Vertex* v) {
    const vec3& p = v->rootPos();
    out << p.x << " " << p.y << " " << p.z << "\n";
}

// Face k uses vertex lines 3k, 3k + 1, 3k + 2: no vertex line is shared.
void writeFace(std::ostream& out, size_t k, int row) {
    out << "3 " << 3 * k << " " << 3 * k + 1 << " " << 3 * k + 2;
    for (int c = 0; c < 3; ++c) out << " " << int(INTERFACE_COLORS[row][c] * 255.0f);
    out << "\n";
}

void writeInterfaceFile(const TetMesh& mesh, const std::string& name, const InterfaceScan& scan,
                        const std::vector<size_t>& picked, std::ofstream& out) {
    writeHeader(out, 3 * picked.size(), picked.size());
    for (size_t i : picked) {
        const Face* f = mesh.faces[scan.faces[i]];
        for (int c = 0; c < 3; ++c) writeVertex(out, mesh.verts[size_t(f->verts[c])]);
    }
    for (size_t k = 0; k < picked.size(); ++k)
        writeFace(out, k, int(scan.keyNumbers[picked[k]] % COLOR_ROWS));
    out << "\n";
    closeMeshFile(out, name);
}

} // namespace

std::pair<std::int32_t, std::int32_t> keyToPair(std::uint32_t key) {
    // -1 marks a bit that is not there (a key of 0, or of one bit), so that every key ends.
    std::int32_t first = -1, second = -1;
    for (std::int32_t bit = 0; bit < 32; ++bit) {
        if (!(key & (1u << bit))) continue;
        if (first < 0) {
            first = bit;
        } else {
            second = bit;
            break;
        }
    }
    return {first, second};
}

void TetMesh::writePly(const std::string& baseName, bool verbose) {
    const std::string name = baseName + ".ply";
    if (verbose) std::cout << "Writing mesh ply file: " << name << std::endl;
    std::ofstream out;
    if (!openMeshFile(out, name)) return;
    const InterfaceScan scan = scanInterfaces(*this);
    std::vector<size_t> all(scan.faces.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    writeInterfaceFile(*this, name, scan, all, out);
}

void TetMesh::writeStencilPly(const std::string& baseName, bool verbose) {
    const std::string name = baseName + ".ply";
    if (verbose) std::cout << "Writing mesh ply file: " << name << std::endl;
    std::ofstream out;
    if (!openMeshFile(out, name)) return;
    writeHeader(out, 12 * tets.size(), 4 * tets.size());
    for (const Tet* t : tets)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) writeVertex(out, t->verts[(i + c) % 4]);
    for (size_t j = 0; j < tets.size(); ++j) {
        // The table has 12 rows; a material outside them wraps, and a negative one takes the last.
        int m = tets[j]->material;
        int row = m < 0 ? COLOR_ROWS - 1 : m % COLOR_ROWS;
        for (size_t i = 0; i < 4; ++i) writeFace(out, 4 * j + i, row);
    }
    out << "\n";
    closeMeshFile(out, name);
}

void TetMesh::writeMultiplePly(const std::vector<std::string>& names, const std::string& /*baseName*/,
                               bool verbose) {
    const InterfaceScan scan = scanInterfaces(*this);
    std::vector<std::vector<size_t>> perKey(names.size());
    for (size_t i = 0; i < scan.faces.size(); ++i) {
        if (scan.keyNumbers[i] >= perKey.size()) perKey.resize(scan.keyNumbers[i] + 1);
        perKey[scan.keyNumbers[i]].push_back(i);
    }
    for (size_t g = 0; g < perKey.size(); ++g) {
        if (perKey[g].empty()) continue;
        const auto pair = keyToPair(scan.keys[g]);
        const std::string name =
            "interface." + std::to_string(pair.first) + "-" + std::to_string(pair.second) + ".ply";
        std::ofstream out;
        const bool opened = openMeshFile(out, name);
        if (verbose) std::cout << "Writing mesh ply file: " << name << std::endl;
        if (!opened) continue;
        writeInterfaceFile(*this, name, scan, perKey[g], out);
    }
}

} // namespace Rivel
