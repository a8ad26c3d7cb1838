/*
 * Checks how TetMesh is written to and read from TetGen's pair of text files, ".node" for the
 * vertices and ".ele" for the tets. The writer is compared with literal text and with a plain
 * stream, the reader is fed good, unusual and broken files, and the last tests send meshes through
 * both. Vertex numbers start at 1 in the files and at 0 in memory. The writer also adds one to
 * materials and parents while the reader takes them as they stand, so a round trip raises both by
 * one. Meshes from the reader arrive as raw pointers that the test must free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "Capture.h"
#include "MeshFixtures.h"
#include "TetMesh.h"

using namespace Rivel;
using namespace RivelTest;

namespace {

// Binary mode keeps the CR LF and bare CR line ends of the cases as given. The stream closes on
// return, so a reader opened afterwards sees the whole text.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Two tets; vertex 4 is snapped onto vertex 1, vertex 5 belongs to no tet and needs rounding.
std::unique_ptr<TetMesh> smallMesh() {
    auto mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 9, 9}, {0.123456789012, 1234567.891, 0.00001}},
                       {{{0, 1, 2, 3}, 2}, {{0, 4, 2, 3}, -1}});
    mesh->verts[4]->parent = mesh->verts[1];
    // The first tet is left without a parent, so the golden files show both forms: 7 is written as
    // 8 and no parent as 0.
    mesh->tets[1]->parent = 7;
    return mesh;
}

// The exit status is not looked at; callers search the returned text for TetGen's verdict. The
// switches make it load the mesh, check its consistency and write no mesh files, and the cd
// affects the child shell only.
std::string tetgenCheck(const std::string& dir, const std::string& base) {
    std::string out;
    runCommand("cd '" + dir + "' && tetgen -rNEFIC " + base, &out);
    return out;
}

// The suffix includes its dot. The fixture is two unit cubes side by side, each a region of its
// own.
std::string fixture(const std::string& suffix) {
    return dataDir() + "/tetgen-two-cubes/two-cubes.1" + suffix;
}

} // namespace

TEST(TetGenWriter, GoldenFilesForEachAttributeSet) {
    // One text serves all four cases, since the attribute flags change the ".ele" file only. Nine
    // significant digits turn 0.123456789012 into 0.123456789 and 1234567.891 into 1234567.89.
    const std::string node = "# Node count, 3 dim, no attributes, no boundary markers\n"
                             "6 3  0  0\n"
                             "\n"
                             "1 0 0 0\n"
                             "2 1 0 0\n"
                             "3 0 1 0\n"
                             "4 0 0 1\n"
                             "5 1 0 0\n"
                             "6 0.123456789 1234567.89 1e-05\n";
    struct Case {
        const char* name;
        bool materials, parents;
        const char* ele;
    };
    // The third header number counts the attribute columns, and the material comes before the
    // parent when both are written. Material 2 becomes 3 and -1 becomes 0, so a missing material
    // or parent is 0 in the file.
    const Case cases[] = {
        {"none", false, false, "2 4 0\n\n1 1 2 3 4\n2 1 5 3 4\n"},
        {"materials", true, false, "2 4 1\n\n1 1 2 3 4 3\n2 1 5 3 4 0\n"},
        {"parents", false, true, "2 4 1\n\n1 1 2 3 4 0\n2 1 5 3 4 8\n"},
        {"both", true, true, "2 4 2\n\n1 1 2 3 4 3 0\n2 1 5 3 4 0 8\n"},
    };
    auto mesh = smallMesh();
    const std::string dir = scratchDir("golden");
    // The files must not depend on the locale that the application runs in.
    CommaLocale comma;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir + "/" + c.name;
        Captured io = capture([&] { mesh->writeNodeEle(base, false, c.materials, c.parents); });
        EXPECT_EQ(io.out, "");
        EXPECT_EQ(io.err, "");
        EXPECT_EQ(readFile(base + ".node"), node);
        EXPECT_EQ(readFile(base + ".ele"),
                  std::string("# Tet count, verts per tet, attribute count\n") + c.ele);
    }
}

TEST(TetGenWriter, LargeMeshesAreWrittenAsTheStreamWritesThemOnAnyThreadCount) {
    // More lines than one block of the writer, with coordinates of every shape: negative zero,
    // tiny and huge exponents, nine digits that round, subnormals.
    const double shapes[] = {-0.0, 1e-300, -4.9e-324, 1.5e300, 0.1, 2.0 / 3.0, -123456789.5, 1e-5, 16384.25};
    std::vector<vec3> points;
    // The x shape changes with every point and the y shape with every ninth, so the 9 x 9 pairs
    // come round every 81 points.
    for (int k = 0; k < 40000; ++k)
        points.push_back(vec3(shapes[k % 9] * (1 + k), shapes[(k / 9) % 9] - k, k * 0.001));
    std::vector<TetSpec> tets;
    // Each tet takes four consecutive vertices, which gives 39997 tets. Materials run from -1 to 5
    // and so appear in the file as 0 to 6.
    for (int k = 0; k + 3 < 40000; k += 1)
        tets.push_back({{k, k + 1, k + 2, k + 3}, k % 7 - 1});
    auto mesh = meshOf(points, tets);
    for (size_t j = 0; j < mesh->tets.size(); ++j) mesh->tets[j]->parent = int(j % 5) - 1;

    // The expected text comes from an ordinary stream with nine digits, item by item in order. It
    // is the reference for the writer's number format as well as for the order of its lines.
    std::ostringstream node, ele;
    node.precision(9);
    node << "# Node count, 3 dim, no attributes, no boundary markers\n" << points.size() << " 3  0  0\n\n";
    for (size_t i = 0; i < points.size(); ++i)
        node << i + 1 << " " << points[i].x << " " << points[i].y << " " << points[i].z << '\n';
    ele << "# Tet count, verts per tet, attribute count\n" << tets.size() << " 4 2\n\n";
    for (size_t j = 0; j < tets.size(); ++j) {
        ele << j + 1;
        for (int v : tets[j].v) ele << " " << v + 1;
        ele << " " << tets[j].material + 1 << " " << int(j % 5) << '\n';
    }

    const std::string dir = scratchDir("large");
    // One thread gives the plain sequence; with three and eight the file must still be the same
    // bytes, whatever order the work is finished in.
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        mesh->setThreadCount(threads);
        const std::string base = dir + "/t" + std::to_string(threads);
        capture([&] { mesh->writeNodeEle(base, false, true, true); });
        // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of tens of
        // thousands of lines.
        EXPECT_TRUE(readFile(base + ".node") == node.str());
        EXPECT_TRUE(readFile(base + ".ele") == ele.str());
    }
}

TEST(TetGenWriter, AThinTetIsWrittenAsThePositiveTetItIs) {
    // A tet a ten-thousandth thick a thousand units out: at six digits its apex 1000.0001 would be
    // written as 1000, in the plane of its base, and the tet flat.
    auto mesh = meshOf({{1000, 0, 0}, {1000, 0, 1}, {1000, 1, 0}, {1000.0001, 0.3, 0.3}}, {{{0, 1, 2, 3}, 0}});
    // The base has area 1/2 and the height is 0.0001, so the volume is about 1.67e-5. The check
    // makes sure that the vertex order counts as positive before the file is examined.
    ASSERT_GT(mesh->tets[0]->volume(), 0);
    const std::string base = scratchDir("thin") + "/thin";
    capture([&] { mesh->writeNodeEle(base, false, false, false); });
    std::istringstream node(readFile(base + ".node"));
    std::string line;
    // Skips the comment, the counts and the blank line, so the next token is the number of the
    // first vertex.
    for (int i = 0; i < 3; ++i) std::getline(node, line);
    vec3 p[4];
    for (vec3& q : p) {
        int number;
        node >> number >> q.x >> q.y >> q.z;
    }
    // One test after the loop is enough: once an extraction fails, the stream stays failed.
    ASSERT_TRUE(node);
    // The determinant is taken with the signs that Tet::volume is expected to use, so a tet turned
    // over by rounding would come out negative and not pass as merely thin.
    const double written = dot(p[0] - p[3], cross(p[1] - p[3], p[2] - p[3])) / 6;
    EXPECT_NEAR(written, mesh->tets[0]->volume(), 1e-3 * mesh->tets[0]->volume());
}

TEST(TetGenWriter, EmptyMeshVerboseLinesAndUncreatableFiles) {
    // Two vertices and no tets: both files must still get their comment, header and blank line,
    // with a tet count of 0.
    auto mesh = meshOf({{0.5, 0, 0}, {0, 2, 0}}, {});
    const std::string base = scratchDir("empty") + "/two";
    Captured io = capture([&] { mesh->writeNodeEle(base, true, false, false); });
    EXPECT_EQ(io.out, "Writing mesh node file: " + base + ".node\nWriting mesh ele file: " + base + ".ele\n");
    EXPECT_EQ(readFile(base + ".node"),
              "# Node count, 3 dim, no attributes, no boundary markers\n2 3  0  0\n\n"
              "1 0.5 0 0\n2 0 2 0\n");
    EXPECT_EQ(readFile(base + ".ele"), "# Tet count, verts per tet, attribute count\n0 4 0\n\n");

    const std::string missing = scratchDir("empty") + "/no/such/dir/mesh";
    // Both messages are expected, so a node file that cannot be created must not keep the writer
    // from trying the ele file.
    io = capture([&] { mesh->writeNodeEle(missing, false, true, false); });
    EXPECT_EQ(io.err,
              "Failed to create file: " + missing + ".node\nFailed to create file: " + missing + ".ele\n");
}

TEST(TetGenWriter, ReportsAWriteThatFails) {
    const std::string dir = scratchDir("full");
    // Only the ".ele" name leads to the full device. It opens normally and fails when data reaches
    // it, which for a text this short may be as late as the final flush.
    ASSERT_EQ(runCommand("ln -s /dev/full '" + dir + "/m.ele'"), 0);
    auto mesh = smallMesh();
    Captured io = capture([&] { mesh->writeNodeEle(dir + "/m", false, false, false); });
    // Equality also shows that the node file, which goes to the scratch directory, raised no
    // message.
    EXPECT_EQ(io.err, "Failed to write file: " + dir + "/m.ele\n");
}

TEST(TetGenReader, ReadsTheTetGenGeneratedFixture) {
    TetMesh* raw = nullptr;
    Captured io = capture([&] { raw = TetMesh::createFromNodeElePair(fixture(".node"), fixture(".ele")); });
    // Takes ownership before the first ASSERT, so an early return does not leak the mesh.
    std::unique_ptr<TetMesh> mesh(raw);
    ASSERT_TRUE(mesh) << io.err;
    EXPECT_EQ(io.err, "");
    // The lines are compared letter by letter, including the spelling and the uneven commas, so a
    // change to the reader's messages has to be made here too.
    EXPECT_EQ(linesOf(io.out),
              (std::vector<std::string>{
                  "Imput mesh contains 32 nodes",
                  "xbound = (0.000000, 2.000000, 2.000000), ybound = (0.000000, 1.000000 1.000000), "
                  "zbound = (0.000000, 1.000000, 1.000000)",
                  "Imput mesh contains 44 elements.",
              }));
    ASSERT_EQ(mesh->verts.size(), 32u);
    ASSERT_EQ(mesh->tets.size(), 44u);
    EXPECT_EQ(mesh->bounds.origin, vec3(0, 0, 0));
    EXPECT_EQ(mesh->bounds.size, vec3(2, 1, 1));

    // The region attributes are the materials; each region is one unit cube.
    std::map<int, int> count;
    std::map<int, double> volume;
    for (size_t j = 0; j < mesh->tets.size(); ++j) {
        const Tet* t = mesh->tets[j];
        // A tet's index must equal its place in the list; the loop further down asks the same of
        // the vertices.
        EXPECT_EQ(t->index, int(j));
        EXPECT_NE(t->volume(), 0.0);
        ++count[t->material];
        // Absolute values are summed because tets in TetGen's vertex order come out negative from
        // Tet::volume, as the single tet in the next test does with -1/6.
        volume[t->material] += std::fabs(t->volume());
    }
    EXPECT_EQ(count, (std::map<int, int>{{1, 22}, {2, 22}}));
    EXPECT_NEAR(volume[1], 1.0, 1e-6);
    EXPECT_NEAR(volume[2], 1.0, 1e-6);
    for (size_t k = 0; k < mesh->verts.size(); ++k) EXPECT_EQ(mesh->verts[k]->index, int(k));

    // A conforming mesh: adjacency builds, and its boundary faces cover the 2x1x1 box's surface.
    capture([&] {
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(false);
    });
    double area = 0;
    for (const Face* f : mesh->faces) {
        // A face with a tet on both sides lies inside the mesh. Were the two cubes not joined, the
        // shared square would count twice and the area would be 12 instead of 2 * (2 + 2 + 1) =
        // 10.
        if (f->tets[1] >= 0) continue;
        const vec3& a = mesh->verts[size_t(f->verts[0])]->pos;
        const vec3& b = mesh->verts[size_t(f->verts[1])]->pos;
        const vec3& c = mesh->verts[size_t(f->verts[2])]->pos;
        area += 0.5 * length(cross(b - a, c - a));
    }
    EXPECT_NEAR(area, 10.0, 1e-6);
}

TEST(TetGenReader, SkipsBlankAndCommentLinesOfEveryKind) {
    struct Case {
        const char* name;
        const char* node;
        const char* ele;
    };
    // Every pair describes the same tet with material 7, so one set of checks serves all. In the
    // second-order case ten vertex numbers precede the attribute: the reader must step over the
    // last six and not take the fifth for the material. Columns it does not need, such as node
    // attributes or a third and fourth tet attribute, may hold anything, even a letter.
    const Case cases[] = {
        {"plain", "4 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n", "1 4 1\n1 1 2 3 4 7\n"},
        {"as we write it", "# c\n4 3  0  0\n\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n",
         "# c\n1 4 1\n\n1 1 2 3 4 7\n"},
        {"CR LF line ends", "4 3 0 0\r\n\r\n1 0 0 0\r\n2 1 0 0\r\n3 0 1 0\r\n4 0 0 1\r\n",
         "1 4 1\r\n\r\n1 1 2 3 4 7\r\n"},
        {"comments anywhere",
         "  # blank-indented\n4 3 0 0\n\t# tab-indented\n1 0 0 0\n \t \n2 1 0 0\n#\n3 0 1 0\n"
         "4 0 0 1\n# trailing",
         "\f\v# odd space\n1 4 1\n   \n1 1 2 3 4 7"},
        {"no final line feed", "4 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1", "1 4 1\n1 1 2 3 4 7"},
        {"signs, exponents, extra columns",
         "4 3 2 1\n1 -0 +0 0 9 1\n2 1e0 0 0 9 1\n3 0 +1 0.0 9 1\n4 0 0 1 9 1\n",
         "1 4 1\n1 1 2 3 4 +7 # region\n"},
        {"second-order tets", "5 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 9 9 9\n",
         "1 10 1\n1 1 2 3 4 5 5 5 5 5 5 7\n"},
        {"four attributes: material, parent and two more", "4 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n",
         "1 4 4\n1 1 2 3 4 7 -1 3.5 x\n"},
    };
    const std::string dir = scratchDir("variants");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir + "/m.node", c.node);
        writeText(dir + "/m.ele", c.ele);
        TetMesh* raw = nullptr;
        Captured io = capture([&] { raw = TetMesh::createFromNodeElePair(dir + "/m.node", dir + "/m.ele"); });
        std::unique_ptr<TetMesh> mesh(raw);
        ASSERT_TRUE(mesh) << io.err;
        EXPECT_EQ(io.err, "");
        ASSERT_EQ(mesh->tets.size(), 1u);
        const Tet* t = mesh->tets[0];
        // The material is stored in a byte, so it is cast to print as a number and not as a
        // character when the check fails.
        EXPECT_EQ(int(t->material), 7);
        // In the four-attribute case -1 stands in the file and is taken unchanged; in the others
        // there is no parent column and -1 is the default.
        EXPECT_EQ(t->parent, -1);
        EXPECT_EQ(t->verts[0]->pos, vec3(0, 0, 0));
        EXPECT_EQ(t->verts[1]->pos, vec3(1, 0, 0));
        EXPECT_EQ(t->verts[2]->pos, vec3(0, 1, 0));
        EXPECT_EQ(t->verts[3]->pos, vec3(0, 0, 1));
        // The vertices keep the order of the file. For this order the volume is negative, and the
        // reader is expected to leave it so instead of swapping two vertices.
        EXPECT_NEAR(t->volume(), -1.0 / 6, 1e-15);
    }
}

TEST(TetGenReader, HeaderCountsThatAreLeftOutTakeTheirDefaults) {
    const std::string dir = scratchDir("defaults");
    // With the bare count, three coordinates per node and no attributes are assumed. The ele
    // header below likewise falls back to four vertices per tet and no attributes, hence material
    // 0.
    writeText(dir + "/m.node", "5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 1 1\n");
    writeText(dir + "/m.ele", "2\n1 1 2 3 4\n2 5 3 2 4\n");
    TetMesh* raw = nullptr;
    capture([&] { raw = TetMesh::createFromNodeElePair(dir + "/m.node", dir + "/m.ele"); });
    std::unique_ptr<TetMesh> mesh(raw);
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->tets.size(), 2u);
    EXPECT_EQ(int(mesh->tets[1]->material), 0);
    // Compares pointers: number 5 in the file must lead to the mesh's own fifth vertex, not to a
    // copy of it.
    EXPECT_EQ(mesh->tets[1]->verts[0], mesh->verts[4]);
}

TEST(TetGenReader, BadContentIsOneClearErrorAndNoMesh) {
    const std::string goodNode = "4 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n";
    const std::string goodEle = "1 4 1\n1 1 2 3 4 1\n";
    // Nodes 4, 5 and 6 can each form a tet with the face 1, 2, 3, which the case with three tets
    // on one face needs.
    const std::string sixNodes = "6 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 0 0 -1\n6 1 1 1\n";
    struct Case {
        const char* name;
        std::string node, ele;
        const char* file; // "node" or "ele"
        // Counts every line of the file, blank and comment lines too. When the file ends too early
        // it is the last line present, and 0 for an empty file.
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"empty node file", "", goodEle, "node", 0, "the file ends before the header line"},
        {"only comments", "# a\n\n", goodEle, "node", 2, "the file ends before the header line"},
        {"node count not a number", "four 3 0 0\n", goodEle, "node", 1,
         "\"four\" stands where a count belongs"},
        {"negative node count", "-1 3 0 0\n", goodEle, "node", 1, "impossible node count -1"},
        {"node count beyond int", "3000000000 3 0 0\n", goodEle, "node", 1,
         "impossible node count 3000000000"},
        {"huge node count", "2147483647 3 0 0\n1 0 0 0\n", goodEle, "node", 2,
         "the file ends before node 2 of 2147483647"},
        {"truncated node file", "4 3 0 0\n1 0 0 0\n2 1 0 0\n", goodEle, "node", 3,
         "the file ends before node 3 of 4"},
        {"coordinate not a number", "4 3 0 0\n1 0 0 0\n2 1,5 0 0\n", goodEle, "node", 3,
         "node 2 of 4: \"1,5\" stands"},
        {"NaN coordinate", "4 3 0 0\n1 nan 0 0\n", goodEle, "node", 2, "node 1 of 4: \"nan\" stands"},
        {"coordinate beyond float", "4 3 0 0\n1 1e40 0 0\n", goodEle, "node", 2,
         "node 1 of 4: \"1e40\" stands"},
        {"coordinate beyond float, negative", "4 3 0 0\n1 0 -3.5e38 0\n", goodEle, "node", 2,
         "node 1 of 4: \"-3.5e38\" stands"},
        {"infinite coordinate", "4 3 0 0\n1 0 0 inf\n", goodEle, "node", 2, "node 1 of 4: \"inf\" stands"},
        {"too few coordinates", "4 3 0 0\n1 0 0\n", goodEle, "node", 2, "node 1 of 4: the line ends where"},
        {"carriage returns alone", "4 3 0 0\r1 0 0 0\r2 1 0 0\r3 0 1 0\r4 0 0 1\r", goodEle, "node", 1,
         "the lines end in a carriage return alone"},
        {"empty ele file", goodNode, "", "ele", 0, "the file ends before the header line"},
        {"negative tet count", goodNode, "-3 4 0\n", "ele", 1, "impossible tet count -3"},
        {"tet count beyond int", goodNode, "2147483648 4 0\n", "ele", 1, "impossible tet count 2147483648"},
        {"three vertices per tet", goodNode, "1 3 0\n1 1 2 3\n", "ele", 1,
         "impossible count of vertices per tet 3"},
        {"negative attributes", goodNode, "1 4 -1\n1 1 2 3 4\n", "ele", 1,
         "attribute count -1 cannot be read"},
        {"0-based numbers", goodNode, "1 4 0\n0 0 1 2 3\n", "ele", 2,
         "tet 1 of 1: vertex number 0 is outside 1..4"},
        {"number beyond the nodes", goodNode, "# c\n1 4 0\n1 1 2 3 5\n", "ele", 3,
         "vertex number 5 is outside 1..4"},
        {"edge node beyond the nodes", goodNode, "1 10 0\n1 1 2 3 4 1 2 3 4 9 1\n", "ele", 2,
         "vertex number 9 is outside 1..4"},
        {"negative number", goodNode, "1 4 0\n1 1 -2 3 4\n", "ele", 2, "vertex number -2 is outside 1..4"},
        {"repeated vertex", goodNode, "1 4 0\n1 1 2 2 4\n", "ele", 2, "tet 1 of 1: repeats vertex 2"},
        {"truncated ele file", goodNode, "2 4 1\n1 1 2 3 4 1\n", "ele", 2, "the file ends before tet 2 of 2"},
        {"missing material", goodNode, "1 4 1\n1 1 2 3 4\n", "ele", 2,
         "the line ends where the material belongs"},
        {"missing parent", goodNode, "1 4 2\n1 1 2 3 4 1\n", "ele", 2,
         "the line ends where the parent belongs"},
        {"missing vertex", goodNode, "1 4 0\n1 1 2 3\n", "ele", 2,
         "the line ends where a vertex number belongs"},
        {"real material", goodNode, "1 4 1\n1 1 2 3 4 1.5\n", "ele", 2,
         "\"1.5\" stands where the material belongs"},
        {"material beyond a byte", goodNode, "1 4 1\n1 1 2 3 4 200\n", "ele", 2,
         "material 200 is outside -128..127"},
        // Importers build the adjacency next, which cannot take these.
        {"tet listed twice", goodNode, "2 4 0\n1 1 2 3 4\n2 4 3 2 1\n", "ele", 3, "tet 2 repeats tet 1"},
        {"three tets on one face", sixNodes, "3 4 0\n1 1 2 3 4\n2 1 2 3 5\n\n3 3 2 1 6\n", "ele", 5,
         "tet 3 is a third tet on the face of vertices 1, 2, 3"},
        {"CR LF and a bad number", goodNode, "1 4 0\r\n\r\n1 1 2 3 x\r\n", "ele", 3,
         "\"x\" stands where a vertex"},
    };
    const std::string dir = scratchDir("bad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(dir + "/m.node", c.node);
        writeText(dir + "/m.ele", c.ele);
        TetMesh* mesh = nullptr;
        Captured io =
            capture([&] { mesh = TetMesh::createFromNodeElePair(dir + "/m.node", dir + "/m.ele"); });
        EXPECT_EQ(mesh, nullptr);
        // Frees a mesh that should not have been returned; deleting the expected null pointer does
        // nothing.
        delete mesh;
        const std::vector<std::string> lines = linesOf(io.err);
        // A single line means that reading stops at the first fault and nothing further along adds
        // a message of its own.
        ASSERT_EQ(lines.size(), 1u) << io.err;
        const std::string where = dir + "/m." + c.file + ":" + std::to_string(c.line) + ": ";
        // The message must start with path, line and colon, for example ".../m.ele:3: ", while the
        // wording after it is searched for as a part only.
        EXPECT_EQ(lines[0].substr(0, where.size()), where) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        // GetLineSkipComments prints "failure" when the input runs out, and that word must not
        // reach the console from here, even for the truncated files.
        EXPECT_EQ(io.out.find("failure"), std::string::npos);
    }
}

TEST(TetGenReader, UnopenableFilesReturnNullAndTheProcessGoesOn) {
    const std::string dir = scratchDir("unopenable");
    writeText(dir + "/m.node", "0 3 0 0\n");
    writeText(dir + "/m.ele", "0 4 0\n");
    // The files that do exist are valid, so the missing partner is the only reason to fail. In the
    // third pair a directory stands for the node file, yet the missing ele file decides the
    // message.
    const std::pair<std::string, std::string> pairs[] = {
        {dir + "/none.node", dir + "/m.ele"}, {dir + "/m.node", dir + "/none.ele"}, {dir, dir + "/none.ele"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.first + " " + p.second);
        TetMesh* mesh = nullptr;
        Captured io = capture([&] { mesh = TetMesh::createFromNodeElePair(p.first, p.second); });
        EXPECT_EQ(mesh, nullptr);
        delete mesh;
        EXPECT_EQ(io.err, "node or ele file open failed!\n");
        // Silence on standard output shows that both files are opened before any progress line is
        // printed.
        EXPECT_EQ(io.out, "");
    }
}

TEST(TetGenReader, DirectoryInPlaceOfAFileIsAReadError) {
    const std::string dir = scratchDir("directory");
    writeText(dir + "/m.ele", "0 4 0\n");
    TetMesh* mesh = nullptr;
    // On Linux a directory can be opened for reading as a stream, and the error shows only at the
    // first read. The "open failed" check does not catch this, so the reader has to notice it
    // later.
    Captured io = capture([&] { mesh = TetMesh::createFromNodeElePair(dir, dir + "/m.ele"); });
    EXPECT_EQ(mesh, nullptr);
    delete mesh;
    EXPECT_EQ(linesOf(io.err).size(), 1u) << io.err;
}

TEST(TetGenReader, EmptyNodeFileGivesTheInvertedBox) {
    const std::string dir = scratchDir("zero");
    writeText(dir + "/m.node", "0 3 0 0\n");
    writeText(dir + "/m.ele", "0 4 0\n");
    TetMesh* raw = nullptr;
    capture([&] { raw = TetMesh::createFromNodeElePair(dir + "/m.node", dir + "/m.ele"); });
    std::unique_ptr<TetMesh> mesh(raw);
    ASSERT_TRUE(mesh);
    // Zero nodes are accepted and give a mesh. With no point to narrow them the limits keep their
    // starting values, 1e16 for the lower and -1e16 for the upper, so the size is -1e16 - 1e16 =
    // -2e16 on each axis.
    EXPECT_EQ(mesh->bounds.origin, vec3(1e16, 1e16, 1e16));
    EXPECT_EQ(mesh->bounds.size, vec3(-2e16, -2e16, -2e16));
}

TEST(TetGenFiles, RoundTripShiftsAttributesAndTetGenAcceptsEveryPair) {
    TetMesh* raw = nullptr;
    capture([&] { raw = TetMesh::createFromNodeElePair(fixture(".node"), fixture(".ele")); });
    std::unique_ptr<TetMesh> source(raw);
    ASSERT_TRUE(source);
    // Parents run through -1, 0 and 1, so both a missing parent and parent 0 make the trip; they
    // are written as 0, 1 and 2.
    for (size_t j = 0; j < source->tets.size(); ++j) source->tets[j]->parent = int(j % 3) - 1;

    const std::string dir = scratchDir("roundtrip");
    const bool tetgen = haveProgram("tetgen");
    struct Case {
        const char* base;
        bool materials, parents;
    };
    // A pair with parents alone is not listed: its only attribute column would be read back as the
    // material.
    const Case cases[] = {{"plain", false, false}, {"materials", true, false}, {"both", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        capture([&] { source->writeNodeEle(dir + "/" + c.base, false, c.materials, c.parents); });
        if (tetgen) {
            EXPECT_NE(tetgenCheck(dir, c.base).find("appears to be consistent"), std::string::npos);
        }

        capture([&] {
            raw = TetMesh::createFromNodeElePair(dir + "/" + c.base + ".node", dir + "/" + c.base + ".ele");
        });
        // A new owner for each case; the source mesh has its own and is not touched when raw is
        // overwritten.
        std::unique_ptr<TetMesh> back(raw);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->verts.size(), source->verts.size());
        ASSERT_EQ(back->tets.size(), source->tets.size());
        for (size_t k = 0; k < source->verts.size(); ++k)
            EXPECT_LT(length(back->verts[k]->pos - source->verts[k]->pos), 1e-5);
        for (size_t j = 0; j < source->tets.size(); ++j) {
            const Tet* s = source->tets[j];
            const Tet* b = back->tets[j];
            // Vertices are compared by index because the two meshes hold different objects. The
            // order within the tet must survive as well.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(b->verts[i]->index, s->verts[i]->index);
            // The fixture's materials 1 and 2 come back as 2 and 3. Without the column the
            // reader's default 0 applies, and for parents -1.
            EXPECT_EQ(int(b->material), c.materials ? s->material + 1 : 0);
            EXPECT_EQ(b->parent, c.parents ? s->parent + 1 : -1);
        }
    }
    // Skipping comes last, so the round trip has been checked in full even where TetGen is not
    // there to judge the files.
    if (!tetgen) GTEST_SKIP() << "tetgen is not installed: the pairs were not checked by TetGen";
}

TEST(TetGenFiles, WhatTheWriterWritesTheReaderReadsInSinglePrecision) {
    // Coordinates below float's range come back as the nearest float (0 or a subnormal), large
    // ones within it as themselves; every coordinate is stored as the float nearest to its text.
    const double tiny = 1e-50, subnormal = 1e-40, large = 3e38;
    auto mesh = meshOf({{0, 0, 0}, {1, tiny, 0}, {0, 1, -tiny}, {subnormal, 0, large}, {0.1, -large, 0.3}},
                       {{{0, 1, 2, 3}, 4}, {{4, 1, 2, 3}, 5}});
    mesh->tets[0]->parent = 10;
    mesh->tets[1]->parent = 20;
    const std::string base = scratchDir("extremes") + "/m";
    capture([&] { mesh->writeNodeEle(base, false, true, true); });
    // The text itself still holds 1e-50, so the writer keeps the value and the loss found below
    // happens on reading.
    EXPECT_NE(readFile(base + ".node").find("1e-50"), std::string::npos);
    TetMesh* raw = nullptr;
    Captured io = capture([&] { raw = TetMesh::createFromNodeElePair(base + ".node", base + ".ele"); });
    std::unique_ptr<TetMesh> back(raw);
    ASSERT_TRUE(back) << io.err;
    EXPECT_EQ(io.err, "");
    ASSERT_EQ(back->verts.size(), 5u);
    EXPECT_EQ(back->verts[1]->pos, vec3(1, 0, 0));
    EXPECT_EQ(back->verts[2]->pos, vec3(0, 1, 0));
    // The comparison above cannot see this, because -0 and 0 are equal.
    EXPECT_TRUE(std::signbit(back->verts[2]->pos.z)); // -1e-50 is the float -0
    EXPECT_EQ(back->verts[3]->pos, vec3(double(1e-40f), 0, double(3e38f)));
    // Guards the check before it: if subnormal floats were flushed to zero here, the expected
    // value would be 0 and prove nothing.
    EXPECT_NE(double(1e-40f), 0.0);
    EXPECT_EQ(back->verts[4]->pos, vec3(double(0.1f), double(-3e38f), double(0.3f)));
    // 0.1 has no exact float, so the stored value differs from the double, which shows that the
    // text went through single precision.
    EXPECT_NE(back->verts[4]->pos.x, 0.1); // not the double nearest to 0.1
    ASSERT_EQ(back->tets.size(), 2u);
    EXPECT_EQ(int(back->tets[0]->material), 5);
    // The writer added one to 10, and the reader does not take it off again.
    EXPECT_EQ(back->tets[0]->parent, 11);
    EXPECT_EQ(back->tets[1]->parent, 21);

    // An ".ele" with three attributes: the first is the material, the second the parent.
    std::ofstream(base + ".ele") << "2 4 3\n1 1 2 3 4 2 8 99\n2 5 2 3 4 3 9 99\n";
    capture([&] { raw = TetMesh::createFromNodeElePair(base + ".node", base + ".ele"); });
    // The old mesh stays owned until this line, although raw already points to the new one; reset
    // frees the old and takes over the new. A null result would be caught by the ASSERT that
    // follows.
    back.reset(raw);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->tets.size(), 2u);
    // These attributes did not come from the writer, so they appear exactly as typed, and the
    // third column, 99, is ignored.
    EXPECT_EQ(int(back->tets[0]->material), 2);
    EXPECT_EQ(back->tets[0]->parent, 8);
    EXPECT_EQ(int(back->tets[1]->material), 3);
    EXPECT_EQ(back->tets[1]->parent, 9);
}

TEST(TetGenFiles, TetGenAcceptsAWrittenFiveTetCube) {
    if (!haveProgram("tetgen")) GTEST_SKIP() << "tetgen is not installed";
    // Each tet has a material of its own, written as 1 to 5, so TetGen sees five regions that meet
    // inside the cube.
    const int materials[5] = {0, 1, 2, 3, 4};
    auto mesh = fiveTetCube(materials);
    const std::string dir = scratchDir("cube");
    capture([&] { mesh->writeNodeEle(dir + "/cube", false, true, false); });
    const std::string out = tetgenCheck(dir, "cube");
    EXPECT_NE(out.find("appears to be consistent"), std::string::npos) << out;
    // The count in TetGen's statistics must match, which shows that it read all five tets and
    // neither dropped nor added any.
    EXPECT_NE(out.find("Mesh tetrahedra: 5"), std::string::npos) << out;
}

TEST(GetLineSkipComments, ReturnsDataLinesThenEmptyWithFailure) {
    const std::string path = scratchDir("lines") + "/lines.txt";
    // Mixes lines to be skipped (blanks only, a bare CR LF, indented comments) with data that has
    // odd white space in front or a carriage return behind. The last line has no line feed and
    // must still be returned.
    writeText(path, "  \n# c\n\t# tab\n   # blank-indented\n\r\n\tdata 1\r\n\f\vdata 2\n\n# end\nlast");
    std::ifstream in(path);
    std::vector<std::string> got;
    Captured io = capture([&] {
        // The text holds three data lines, so the fourth call runs into the end of the file.
        for (int i = 0; i < 4; ++i) got.push_back(GetLineSkipComments(in));
    });
    EXPECT_EQ(got, (std::vector<std::string>{"data 1", "data 2", "last", ""}));
    // The word is printed once, by the call that found nothing; reading "last" up to the end of
    // the file does not count as a failure.
    EXPECT_EQ(io.out, "failure\n");
}
