/*
 * Checks the PLY writers of TetMesh byte by byte against golden text, and then against the counts
 * and bounds that assimp reports. Small meshes are built in memory or loaded from the two-cubes
 * data, their faces are constructed where interfaces are needed, and a writer runs inside capture
 * so that its console messages can be compared too. Expected files are assembled from header()
 * plus literal vertex and face lines. Writers that choose their own file names run under
 * InDirectory, which changes the working directory of the whole process until it is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "Capture.h"
#include "MeshFixtures.h"
#include "TetMesh.h"

using namespace Rivel;
using namespace RivelTest;

namespace {

// The space before each newline is part of the expected bytes, so trimming it makes every golden
// comparison fail.
const std::string HEADER_TAIL = "property float x \n"
                                "property float y \n"
                                "property float z \n";
const std::string FACE_PROPERTIES = "property list uchar int vertex_index\n"
                                    "property uchar red\n"
                                    "property uchar green\n"
                                    "property uchar blue\n"
                                    "end_header\n";

// Builds the twelve header lines. Each triangle has its own three corners in these files, so v is
// three times f: header(9, 3) for three faces.
std::string header(size_t v, size_t f) {
    return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(v) + "\n" + HEADER_TAIL +
           "element face " + std::to_string(f) + "\n" + FACE_PROPERTIES;
}

// The five-tet cube with corner tets of materials 2, 0, 2, 1 around a centre of material 1, so
// the interior faces meet pairs (1,2), (0,1), (1,2) and one face inside material 1. Corner 5 is
// snapped onto an extra vertex 8 at (1, 1e-7, 1.0000001).
std::unique_ptr<TetMesh> interfaceCube() {
    const int materials[5] = {2, 0, 2, 1, 1};
    auto mesh = fiveTetCube(materials);
    Vertex* root = new Vertex();
    root->pos = vec3(1, 1e-7, 1.0000001);
    root->index = 8;
    mesh->verts.push_back(root);
    // The corner's own position becomes a decoy. If a writer ignored parent, "7 7 7" would show up
    // in the golden text instead of the root's "1 1e-07 1".
    mesh->verts[5]->pos = vec3(7, 7, 7);
    mesh->verts[5]->parent = root;
    capture([&] { mesh->constructFaces(); });
    return mesh;
}

// Runs the writer with the working directory set to a fresh scratch directory.
class InDirectory {
public:
    // Changes directory on construction and goes back on destruction. The checks are EXPECT
    // because gtest's fatal ASSERT macros cannot be used in a constructor or destructor.
    explicit InDirectory(const std::string& name) : m_dir(scratchDir(name)) {
        char buffer[4096];
        m_saved = getcwd(buffer, sizeof buffer) ? buffer : ".";
        EXPECT_EQ(chdir(m_dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(m_saved.c_str()), 0); }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir, m_saved;
};

struct AssimpCounts {
    bool ok = false;
    // Starts at -1 so that a count assimp did not print cannot pass for a real count of zero.
    long vertices = -1, faces = -1;
    std::string minPoint, maxPoint, text;
};

// A raw import: without it assimp joins equal vertices and reports fewer than we wrote.
AssimpCounts assimpInfo(const std::string& path) {
    AssimpCounts c;
    runCommand("assimp info '" + path + "' -r", &c.text);
    for (const std::string& line : linesOf(c.text)) {
        // sscanf leaves its target alone when the line does not begin with this label, so both
        // patterns can be tried on each line.
        std::sscanf(line.c_str(), "Vertices: %ld", &c.vertices);
        std::sscanf(line.c_str(), "Faces: %ld", &c.faces);
        // rfind with position 0 is a prefix test. The stored text starts at the bracket, so the
        // tests can compare the printed point as a string, without parsing it.
        if (line.rfind("Minimum point", 0) == 0) c.minPoint = line.substr(line.find('('));
        if (line.rfind("Maximum point", 0) == 0) c.maxPoint = line.substr(line.find('('));
    }
    c.ok = c.text.find("Importing file ...                   OK") != std::string::npos;
    return c;
}

std::unique_ptr<TetMesh> twoCubes() {
    const std::string base = dataDir() + "/tetgen-two-cubes/two-cubes.1";
    TetMesh* raw = nullptr;
    capture([&] {
        raw = TetMesh::createFromNodeElePair(base + ".node", base + ".ele");
        // The loader may give null, in which case no faces are built and the caller receives an
        // empty pointer to assert on.
        if (raw) raw->constructFaces();
    });
    return std::unique_ptr<TetMesh>(raw);
}

} // namespace

TEST(PlyWriter, InterfaceGoldenFile) {
    auto mesh = interfaceCube();
    const std::string base = scratchDir("interface") + "/cube";
    CommaLocale comma; // the file must not depend on the application's locale
    Captured io = capture([&] { mesh->writePly(base, true); });
    EXPECT_EQ(io.out, "Writing mesh ply file: " + base + ".ply\n");
    // Three interface faces give nine vertices, numbered in sequence without sharing. The colours
    // follow the order in which the material pairs are first met: (1,2) takes the first row of the
    // colour table, (0,1) the second, and the third face, again (1,2), goes back to the first. The
    // root's 1.0000001 prints as 1 and its 1e-7 as 1e-07.
    EXPECT_EQ(readFile(base + ".ply"), header(9, 3) + "0 0 0\n1 1 0\n1 1e-07 1\n"
                                                      "0 1 1\n1 1 0\n0 0 0\n"
                                                      "1 1e-07 1\n0 0 0\n0 1 1\n"
                                                      "3 0 1 2 141 211 199\n"
                                                      "3 3 4 5 255 255 179\n"
                                                      "3 6 7 8 141 211 199\n"
                                                      "\n");
}

TEST(PlyWriter, NoInterfaceGivesAnEmptySurfaceAndTheSuffixIsAlwaysAdded) {
    // With one material throughout, no face separates two materials, so writePly has nothing to
    // list and writeMultiplePly has no pair to make a file for.
    const int materials[5] = {3, 3, 3, 3, 3};
    auto mesh = fiveTetCube(materials);
    capture([&] { mesh->constructFaces(); });
    InDirectory in("no-interface");
    Captured io = capture([&] {
        mesh->writePly("mesh.ply", false);
        mesh->writeMultiplePly({"a", "b"}, "ignored", true);
    });
    EXPECT_EQ(io.out, "");
    // A name that already ends in .ply gets the suffix again. The file is still complete: a header
    // with zero counts, then the closing blank line.
    EXPECT_EQ(readFile("mesh.ply.ply"), header(0, 0) + "\n");
    std::string listing;
    runCommand("ls", &listing);
    EXPECT_EQ(listing, "mesh.ply.ply\n");
}

TEST(PlyWriter, StencilGoldenFileAndColourOfEveryMaterial) {
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}}, {{{0, 1, 2, 3}, 13}});
    const std::string base = scratchDir("stencil") + "/tet";
    CommaLocale comma; // "0.5", not "0,5"
    Captured io = capture([&] { mesh->writeStencilPly(base, false); });
    EXPECT_EQ(io.out, "");
    // The stencil output holds all four faces of the tet, although it has no neighbour, so one tet
    // gives 12 vertices and 4 faces. Material 13 wraps to row 13 - 12 = 1 of the colour table.
    EXPECT_EQ(readFile(base + ".ply"), header(12, 4) + "0 0 0\n1 0 0\n0 1 0\n"
                                                       "1 0 0\n0 1 0\n0 0 0.5\n"
                                                       "0 1 0\n0 0 0.5\n0 0 0\n"
                                                       "0 0 0.5\n0 0 0\n1 0 0\n"
                                                       "3 0 1 2 255 255 179\n"
                                                       "3 3 4 5 255 255 179\n"
                                                       "3 6 7 8 255 255 179\n"
                                                       "3 9 10 11 255 255 179\n"
                                                       "\n");

    // Every row of the colour table comes back as its integer; other materials wrap.
    struct Case {
        int material;
        const char* rgb;
    };
    // The table has 12 rows, so 127 = 10 * 12 + 7 gets the colour of row 7. Negative materials do
    // not wrap that way: -128 + 11 * 12 = 4 would give row 4, but black is expected for it as for
    // -1.
    const Case cases[] = {{0, "141 211 199"},  {1, "255 255 179"},   {2, "190 186 218"},  {3, "251 128 114"},
                          {4, "128 177 211"},  {5, "253 180 98"},    {6, "179 222 105"},  {7, "252 205 229"},
                          {8, "217 217 217"},  {9, "188 128 189"},   {10, "204 235 197"}, {11, "0 0 0"},
                          {12, "141 211 199"}, {127, "252 205 229"}, {-1, "0 0 0"},       {-128, "0 0 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        // The cast keeps the value within the signed 8-bit range, whose two ends, -128 and 127,
        // are both among the cases.
        mesh->tets[0]->material = std::int8_t(c.material);
        capture([&] { mesh->writeStencilPly(base, false); });
        const std::vector<std::string> lines = linesOf(readFile(base + ".ply"));
        // Twelve header lines, twelve vertices, four faces and the closing blank line. The face
        // lines are therefore 24 to 27, and the fatal check protects the indexing below.
        ASSERT_EQ(lines.size(), 12u + 12u + 4u + 1u);
        EXPECT_EQ(lines[24], std::string("3 0 1 2 ") + c.rgb);
        EXPECT_EQ(lines[27], std::string("3 9 10 11 ") + c.rgb);
    }
}

TEST(PlyWriter, MultiplePlyWritesOneFilePerPairInTheOrderMet) {
    auto mesh = interfaceCube();
    InDirectory in("multiple");
    // Neither the material names nor the base name reaches the output: files are named by material
    // numbers and land in the working directory, hence InDirectory.
    Captured io = capture([&] { mesh->writeMultiplePly({"m0", "m1", "m2", "m3", "m4"}, "unused", true); });
    EXPECT_EQ(io.out, "Writing mesh ply file: interface.1-2.ply\nWriting mesh ply file: interface.0-1.ply\n");
    // Holds the first and third triangles of the combined interface file, with vertex numbers
    // starting again from 0.
    EXPECT_EQ(readFile("interface.1-2.ply"), header(6, 2) + "0 0 0\n1 1 0\n1 1e-07 1\n"
                                                            "1 1e-07 1\n0 0 0\n0 1 1\n"
                                                            "3 0 1 2 141 211 199\n"
                                                            "3 3 4 5 141 211 199\n"
                                                            "\n");
    // The single face keeps the second colour, the same one it has in the combined file, although
    // it is the first face here.
    EXPECT_EQ(readFile("interface.0-1.ply"), header(3, 1) + "0 1 1\n1 1 0\n0 0 0\n3 0 1 2 255 255 179\n\n");
    std::string listing;
    runCommand("ls", &listing);
    // ls sorts by name, so this order differs from the order of writing seen in the messages
    // above.
    EXPECT_EQ(listing, "interface.0-1.ply\ninterface.1-2.ply\n");
}

TEST(PlyWriter, KeyToPairAlwaysEnds) {
    struct Case {
        std::uint32_t key;
        std::int32_t first, second;
    };
    // A key has one bit per material, and the result is its two lowest set bits: 36 = 4 + 32 gives
    // (2, 5). With all bits set the answer is (0, 1), and a bit that is not there comes back as
    // -1, so key 0 gives (-1, -1).
    const Case cases[] = {{5, 0, 2},           {10, 1, 3},  {36, 2, 5},           {0x80000001u, 0, 31},
                          {0xFFFFFFFFu, 0, 1}, {0, -1, -1}, {0x80000000u, 31, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keyToPair(c.key), std::make_pair(c.first, c.second));
    }
}

TEST(PlyWriter, UncreatableFileIsReported) {
    auto mesh = interfaceCube();
    // The parent directories do not exist, so the file cannot be created. The error is expected
    // even though both calls pass false, which only quiets the progress messages.
    const std::string base = scratchDir("uncreatable") + "/no/dir/m";
    Captured io = capture([&] {
        mesh->writePly(base, false);
        mesh->writeStencilPly(base, false);
    });
    EXPECT_EQ(io.err, "Failed to create file: " + base + ".ply\nFailed to create file: " + base + ".ply\n");
}

TEST(PlyWriter, AssimpReadsTheCountsWeWrote) {
    if (!haveProgram("assimp"))
        GTEST_SKIP() << "assimp (assimp-utils) is not installed: PLY files not cross-checked";
    auto mesh = twoCubes();
    ASSERT_TRUE(mesh);
    InDirectory in("assimp");
    capture([&] {
        mesh->writePly("interface", false);
        mesh->writeStencilPly("stencil", false);
        mesh->writeMultiplePly({}, "", false);
    });
    // The only interface is the square x = 1 between the two regions.
    const std::vector<std::string> header = linesOf(readFile("interface.ply"));
    // The face count is on the seventh header line, after ply, format, the vertex element and its
    // three properties. It is taken from the file because the number of interface triangles
    // depends on the loaded mesh.
    ASSERT_GT(header.size(), 7u);
    long faces = -1;
    ASSERT_EQ(std::sscanf(header[6].c_str(), "element face %ld", &faces), 1);
    EXPECT_GT(faces, 0);

    struct Case {
        const char* file;
        long vertices, faces;
        const char* minPoint;
        const char* maxPoint;
    };
    const long tets = long(mesh->tets.size());
    // Vertex counts are exact because corners are not shared: 3 per interface face, and 4 * 3 = 12
    // per tet in the stencil file. The interface is flat in x, while the stencil spans both cubes.
    const Case cases[] = {
        {"interface.ply", 3 * faces, faces, "(1.000000 0.000000 0.000000)", "(1.000000 1.000000 1.000000)"},
        {"interface.1-2.ply", 3 * faces, faces, "(1.000000 0.000000 0.000000)",
         "(1.000000 1.000000 1.000000)"},
        {"stencil.ply", 12 * tets, 4 * tets, "(0.000000 0.000000 0.000000)", "(2.000000 1.000000 1.000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        AssimpCounts info = assimpInfo(c.file);
        ASSERT_TRUE(info.ok) << info.text;
        EXPECT_EQ(info.vertices, c.vertices);
        EXPECT_EQ(info.faces, c.faces);
        EXPECT_EQ(info.minPoint, c.minPoint);
        EXPECT_EQ(info.maxPoint, c.maxPoint);
    }
}
