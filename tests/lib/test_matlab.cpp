/*
 * Checks the MAT-file that TetMesh::writeMatlab produces, first byte by byte and then through
 * libmatio. Small readers pull numbers out of the file held as a string, expectArray uses them on
 * one array element, and expectFile walks the header, the structure and its four arrays against
 * the mesh and returns where each array starts. The layout tests write a mesh into a scratch
 * directory, assert the total size first and then call expectFile. Where RIVEL_HAVE_MATIO is
 * defined, a last test reads such files back by field name, independently of the offsets used
 * here.
 */
#include <gtest/gtest.h>

#include <cstring>

#ifdef RIVEL_HAVE_MATIO
#include <matio.h>
#endif

#include "Capture.h"
#include "MeshFixtures.h"
#include "TetMesh.h"

using namespace Rivel;
using namespace RivelTest;

namespace {

// Copies the bytes instead of casting the pointer, since the offset need not be aligned. They are
// taken in the host's order, so the expected numbers hold on a little-endian host. Past the end
// the result is 0, which shows up as a mismatch wherever another number is expected.
std::int32_t i32At(const std::string& b, size_t at) {
    std::int32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}
std::int16_t i16At(const std::string& b, size_t at) {
    std::int16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
    return v;
}
float f32At(const std::string& b, size_t at) {
    float v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}
// A range that runs past the end fails instead of counting as zeros, so missing padding is
// noticed.
bool zerosAt(const std::string& b, size_t at, size_t n) {
    if (at + n > b.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (b[at + i] != '\0') return false;
    return true;
}

// Checks the fixed layout of one field array; returns the offset of its data.
size_t expectArray(const std::string& b, size_t start, int size, int arrayClass, int rows, int columns,
                   int type, int dataBytes) {
    // These are EXPECT checks because the ASSERT macros return without a value, which a function
    // returning an offset does not allow.
    EXPECT_EQ(i32At(b, start), 14);
    EXPECT_EQ(i32At(b, start + 4), size);
    EXPECT_EQ(i32At(b, start + 8), 6);
    EXPECT_EQ(i32At(b, start + 12), 8);
    EXPECT_EQ(int(static_cast<unsigned char>(b.at(start + 16))), arrayClass);
    EXPECT_TRUE(zerosAt(b, start + 17, 7));
    EXPECT_EQ(i32At(b, start + 24), 5);
    EXPECT_EQ(i32At(b, start + 28), 8);
    EXPECT_EQ(i32At(b, start + 32), rows);
    EXPECT_EQ(i32At(b, start + 36), columns);
    EXPECT_EQ(i32At(b, start + 40), 1);
    EXPECT_EQ(i32At(b, start + 44), 0);
    EXPECT_EQ(i32At(b, start + 48), type);
    EXPECT_EQ(i32At(b, start + 52), dataBytes);
    // Rounds the data up to a multiple of 8: 60 bytes give (8 - 4) % 8 = 4, while 48 bytes give 8
    // % 8 = 0, where the outer remainder keeps a whole extra block from being added.
    const int padding = (8 - dataBytes % 8) % 8;
    // The size leaves out the array's own 8-byte tag: 16 bytes of flags, 16 of dimensions, 8 for
    // the empty name and 8 for the data tag make 48.
    EXPECT_EQ(size, 48 + dataBytes + padding);
    EXPECT_TRUE(zerosAt(b, start + 56 + size_t(dataBytes), size_t(padding)));
    return start + 56;
}

struct Layout {
    size_t node, cell, field, fieldat; // start of each array
};

// The header and the structure element, then the four arrays back to back; checks the sizes of
// everything and the node, cell and field data against the mesh.
Layout expectFile(const std::string& b, const TetMesh& mesh) {
    const int n = int(mesh.verts.size()), m = int(mesh.tets.size());
    const int nodeSize = 48 + 12 * n + (8 - 12 * n % 8) % 8;
    const int cellSize = 48 + 16 * m;
    const int fieldSize = 48 + m + (8 - m % 8) % 8;
    // Each array adds an 8-byte tag to its size, and the last 64 bytes are fieldat with its tag.
    // One tet with four vertices gives 232 + 104 + 72 + 64 + 64 = 536.
    const size_t length = 232 + 8 + size_t(nodeSize) + 8 + size_t(cellSize) + 8 + size_t(fieldSize) + 64;
    EXPECT_EQ(b.size(), length);

    const std::string text = "MATLAB 5.0 MAT-file, Morvix-TetMesh Created using Rivel. VKL/Ostra | ";
    EXPECT_EQ(b.substr(0, text.size()), text);
    EXPECT_EQ(b.at(115), ' '); // blanks pad the text to 116 bytes
    EXPECT_EQ(b.substr(0, 116).find('\0'), std::string::npos);
    EXPECT_TRUE(zerosAt(b, 116, 8));
    // The explicit length is needed because the literal starts with a NUL.
    EXPECT_EQ(b.substr(124, 4), std::string("\x00\x01IM", 4));

    EXPECT_EQ(i32At(b, 128), 14);
    // The size of the outer element excludes the 128-byte header and its own 8-byte tag.
    EXPECT_EQ(i32At(b, 132), int(length) - 136);
    EXPECT_EQ(i32At(b, 136), 6);
    EXPECT_EQ(i32At(b, 140), 8);
    EXPECT_EQ(b.at(144), '\x02');
    EXPECT_TRUE(zerosAt(b, 145, 7));
    EXPECT_EQ(i32At(b, 152), 5);
    EXPECT_EQ(i32At(b, 156), 8);
    EXPECT_EQ(i32At(b, 160), 1);
    EXPECT_EQ(i32At(b, 164), 1);
    EXPECT_EQ(i32At(b, 168), 1);
    EXPECT_EQ(i32At(b, 172), 7);
    EXPECT_EQ(b.substr(176, 8), std::string("tetmesh\0", 8));
    // Type and byte count share one 4-byte word here, the short form for at most four bytes of
    // data. The value that follows, 8, is the width of each name slot in the 32 bytes below.
    EXPECT_EQ(i16At(b, 184), 5);
    EXPECT_EQ(i16At(b, 186), 4);
    EXPECT_EQ(i32At(b, 188), 8);
    EXPECT_EQ(i32At(b, 192), 1);
    EXPECT_EQ(i32At(b, 196), 32);
    EXPECT_EQ(b.substr(200, 32), std::string("node\0\0\0\0cell\0\0\0\0field\0\0\0fieldat\0", 32));

    Layout at;
    at.node = 232;
    at.cell = at.node + 8 + size_t(nodeSize);
    at.field = at.cell + 8 + size_t(cellSize);
    at.fieldat = at.field + 8 + size_t(fieldSize);
    size_t data = expectArray(b, at.node, nodeSize, 7, 3, n, 7, 12 * n);
    for (const Vertex* v : mesh.verts) {
        // Positions come from the root, but the corners below use each vertex's own index: a
        // snapped vertex keeps its column and repeats its root's coordinates.
        const vec3& p = v->rootPos();
        EXPECT_EQ(f32At(b, data), float(p.x));
        EXPECT_EQ(f32At(b, data + 4), float(p.y));
        EXPECT_EQ(f32At(b, data + 8), float(p.z));
        data += 12;
    }
    data = expectArray(b, at.cell, cellSize, 12, 4, m, 5, 16 * m);
    for (const Tet* t : mesh.tets)
        for (const Vertex* v : t->verts) {
            EXPECT_EQ(i32At(b, data), v->index);
            data += 4;
        }
    data = expectArray(b, at.field, fieldSize, 9, 1, m, 2, m);
    // The cast wraps the label to one byte, so -1 is expected as 255.
    for (const Tet* t : mesh.tets)
        EXPECT_EQ(static_cast<unsigned char>(b.at(data++)), std::uint8_t(t->material));
    data = expectArray(b, at.fieldat, 56, 4, 1, 4, 16, 4);
    EXPECT_EQ(b.substr(data, 4), "cell");
    return at;
}

// Five vertices make 60 bytes of node data, so this mesh reaches the node padding that four
// vertices (48 bytes) do not need.
std::unique_ptr<TetMesh> fiveVertexMesh() {
    auto mesh = meshOf({{0.1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}},
                       {{{0, 1, 2, 3}, 3}, {{4, 1, 2, 3}, -1}});
    mesh->verts[4]->parent = mesh->verts[0]; // written at (0.1, 0, 0), numbered 4 in "cell"
    return mesh;
}

} // namespace

TEST(MatWriter, OneTetLayoutHasTheDocumentedOffsetsAndSizes) {
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}, 2}});
    const std::string base = scratchDir("one") + "/m";
    Captured io = capture([&] { mesh->writeMatlab(base, true); });
    EXPECT_EQ(io.out, "Writing mesh matlab file: " + base + ".mat\n");
    EXPECT_EQ(io.err, "");
    const std::string b = readFile(base + ".mat");
    ASSERT_EQ(b.size(), 536u);
    EXPECT_EQ(i32At(b, 132), 400);
    Layout at = expectFile(b, *mesh);
    EXPECT_EQ(at.node, 232u);
    EXPECT_EQ(i32At(b, 236), 96);
    EXPECT_EQ(at.cell, 336u);
    EXPECT_EQ(i32At(b, 340), 64);
    EXPECT_EQ(at.field, 408u);
    EXPECT_EQ(i32At(b, 412), 56);
    EXPECT_EQ(at.fieldat, 472u);
    EXPECT_EQ(i32At(b, 476), 56);
}

TEST(MatWriter, OddNodeCountPadsAndTheUnsetMaterialIs255) {
    auto mesh = fiveVertexMesh();
    const std::string base = scratchDir("five") + "/m";
    capture([&] { mesh->writeMatlab(base, false); });
    const std::string b = readFile(base + ".mat");
    ASSERT_EQ(b.size(), 568u);
    Layout at = expectFile(b, *mesh);
    EXPECT_EQ(i32At(b, at.node + 4), 112);
    EXPECT_EQ(i32At(b, at.cell + 4), 80);
    EXPECT_EQ(static_cast<unsigned char>(b.at(at.field + 56 + 1)), 255);
    // The 48 skips four vertices of 12 bytes each; in the cell array, 16 skips the four corners of
    // the first tet.
    EXPECT_EQ(f32At(b, at.node + 56 + 48), 0.1f); // the snapped vertex at its root, in single precision
    EXPECT_EQ(i32At(b, at.cell + 56 + 16), 4);    // under its own number
}

// Without vertices and tets the node, cell and field arrays stay present with no data: 232 + 3 *
// 56 + 64 = 464.
TEST(MatWriter, EmptyMeshIsStillAComplete464ByteFile) {
    TetMesh mesh;
    const std::string base = scratchDir("empty") + "/m.mat";
    capture([&] { mesh.writeMatlab(base, false); });
    const std::string b = readFile(base + ".mat"); // the suffix is added again
    ASSERT_EQ(b.size(), 464u);
    expectFile(b, mesh);
}

TEST(MatWriter, UncreatableFileIsReportedAfterTheVerboseLine) {
    auto mesh = fiveVertexMesh();
    // The parent directories do not exist, so creating the file fails; the failure goes to
    // standard error and the call still returns.
    const std::string base = scratchDir("uncreatable") + "/no/dir/m";
    Captured io = capture([&] { mesh->writeMatlab(base, true); });
    EXPECT_EQ(io.out, "Writing mesh matlab file: " + base + ".mat\n");
    EXPECT_EQ(io.err, "Failed to create file.\n");
}

TEST(MatWriter, LibmatioReadsTheStructure) {
#ifndef RIVEL_HAVE_MATIO
    GTEST_SKIP() << "libmatio was not found at configure time: MAT-files not cross-checked";
#else
    const int materials[5] = {0, 1, 2, -1, 4};
    std::unique_ptr<TetMesh> meshes[3];
    meshes[0] = fiveTetCube(materials);
    meshes[1] = fiveVertexMesh();
    meshes[2] = std::make_unique<TetMesh>();
    const std::string dir = scratchDir("matio");
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const TetMesh& mesh = *meshes[k];
        const std::string path = dir + "/m" + std::to_string(k);
        capture([&] { meshes[k]->writeMatlab(path, false); });
        mat_t* mat = Mat_Open((path + ".mat").c_str(), MAT_ACC_RDONLY);
        ASSERT_NE(mat, nullptr);
        EXPECT_EQ(Mat_GetVersion(mat), MAT_FT_MAT5);
        EXPECT_EQ(std::string(Mat_GetHeader(mat)).rfind("MATLAB 5.0 MAT-file, Morvix-TetMesh", 0), 0u);
        matvar_t* var = Mat_VarRead(mat, "tetmesh");
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->class_type, MAT_C_STRUCT);
        ASSERT_EQ(var->rank, 2);
        EXPECT_EQ(var->dims[0], 1u);
        EXPECT_EQ(var->dims[1], 1u);
        ASSERT_EQ(Mat_VarGetNumberOfFields(var), 4u);
        char* const* names = Mat_VarGetStructFieldnames(var);
        EXPECT_STREQ(names[0], "node");
        EXPECT_STREQ(names[1], "cell");
        EXPECT_STREQ(names[2], "field");
        EXPECT_STREQ(names[3], "fieldat");

        const size_t n = mesh.verts.size(), m = mesh.tets.size();
        matvar_t* node = Mat_VarGetStructFieldByName(var, "node", 0);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->class_type, MAT_C_SINGLE);
        EXPECT_EQ(node->data_type, MAT_T_SINGLE);
        EXPECT_EQ(node->dims[0], 3u);
        EXPECT_EQ(node->dims[1], n);
        // The empty mesh may leave the data pointer null, so the loops here and below test it
        // along with the count.
        const float* xyz = static_cast<const float*>(node->data);
        for (size_t i = 0; i < n && xyz; ++i) {
            const vec3& p = mesh.verts[i]->rootPos();
            // Arrays are stored column by column, so vertex i, being column i of three rows,
            // starts at 3 * i.
            EXPECT_EQ(xyz[3 * i], float(p.x));
            EXPECT_EQ(xyz[3 * i + 1], float(p.y));
            EXPECT_EQ(xyz[3 * i + 2], float(p.z));
        }

        matvar_t* cell = Mat_VarGetStructFieldByName(var, "cell", 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->class_type, MAT_C_INT32);
        EXPECT_EQ(cell->dims[0], 4u);
        EXPECT_EQ(cell->dims[1], m);
        const std::int32_t* corners = static_cast<const std::int32_t*>(cell->data);
        for (size_t j = 0; j < m && corners; ++j)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(corners[4 * j + size_t(c)], mesh.tets[j]->verts[c]->index);

        matvar_t* field = Mat_VarGetStructFieldByName(var, "field", 0);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->class_type, MAT_C_UINT8);
        EXPECT_EQ(field->dims[0], 1u);
        EXPECT_EQ(field->dims[1], m);
        const std::uint8_t* labels = static_cast<const std::uint8_t*>(field->data);
        for (size_t j = 0; j < m && labels; ++j) EXPECT_EQ(labels[j], std::uint8_t(mesh.tets[j]->material));

        matvar_t* fieldat = Mat_VarGetStructFieldByName(var, "fieldat", 0);
        ASSERT_NE(fieldat, nullptr);
        EXPECT_EQ(fieldat->class_type, MAT_C_CHAR);
        EXPECT_EQ(fieldat->dims[0], 1u);
        EXPECT_EQ(fieldat->dims[1], 4u);
        ASSERT_NE(fieldat->data, nullptr);
        // The length is given because character data in a MAT-file carries no terminating NUL.
        EXPECT_EQ(std::string(static_cast<const char*>(fieldat->data), 4), "cell");

        // Freeing the structure frees its fields too, so the field pointers taken above must not
        // be freed or used after this.
        Mat_VarFree(var);
        Mat_Close(mat);
    }
#endif
}
