/*
 * Checks the text exports of TetMesh: points, elements and materials from writePtsEle, and the
 * summary from writeInfo. Each test builds a mesh, runs a writer inside capture and compares both
 * the console messages and the file contents exactly. Some run under a comma locale, to show that
 * the number format does not follow the application's settings.
 */
#include <gtest/gtest.h>

#include "Capture.h"
#include "MeshFixtures.h"
#include "TetMesh.h"

using namespace Rivel;
using namespace RivelTest;

namespace {

// Ten vertices; tet 0 uses indices 0, 5, 2, 9; vertex 9 is snapped onto vertex 1.
std::unique_ptr<TetMesh> tenVertexMesh() {
    std::vector<vec3> points;
    for (int k = 0; k < 10; ++k) points.push_back(vec3(k, 0.5, 0));
    // Values picked for the number format: six significant digits turn 0.1234567 into 0.123457,
    // and -2e-7 prints in exponent form.
    points[1] = vec3(1234.5, 0.1234567, -2e-7);
    // A decoy position. Vertex 9 must be written where its parent is, so 99 must not appear in the
    // file.
    points[9] = vec3(99, 99, 99);
    auto mesh = meshOf(points, {{{0, 5, 2, 9}, 2}, {{1, 2, 3, 4}, -1}, {{4, 3, 2, 1}, 0}});
    mesh->verts[9]->parent = mesh->verts[1];
    return mesh;
}

} // namespace

TEST(PtsEle, GoldenFilesInAnyLocale) {
    auto mesh = tenVertexMesh();
    const std::string base = scratchDir("golden") + "/m";
    CommaLocale comma;
    Captured io = capture([&] { mesh->writePtsEle(base, true); });
    EXPECT_EQ(io.out, "Writing mesh pts file: " + base + ".pts\nWriting mesh elem file: " + base +
                          ".elem\nWriting mesh material file: " + base + ".txt\n");
    EXPECT_EQ(io.err, "");
    // The tenth line repeats the second: a snapped vertex keeps its own line, so the numbering
    // stays intact, but shows its parent's position.
    EXPECT_EQ(readFile(base + ".pts"), "0 0.5 0\n"
                                       "1234.5 0.123457 -2e-07\n"
                                       "2 0.5 0\n3 0.5 0\n4 0.5 0\n5 0.5 0\n6 0.5 0\n7 0.5 0\n8 0.5 0\n"
                                       "1234.5 0.123457 -2e-07\n");
    // Indices are written from 1, so tet 0, 5, 2, 9 becomes 1 6 3 10. The snapped vertex is still
    // named by its own number, not by its parent's.
    EXPECT_EQ(readFile(base + ".elem"), "1 6 3 10\n2 3 4 5\n5 4 3 2\n");
    // Materials are shifted up by one as well: 2, -1, 0 become 3, 0, 1.
    EXPECT_EQ(readFile(base + ".txt"), "3\n0\n1\n");
}

TEST(PtsEle, QuietRunStillNamesTheMaterialFileAndAnEmptyMeshGivesEmptyFiles) {
    TetMesh mesh;
    const std::string base = scratchDir("empty") + "/m";
    Captured io = capture([&] { mesh.writePtsEle(base, false); });
    // The flag silences the messages for the points and elements files, but not the one for the
    // material file.
    EXPECT_EQ(io.out, "Writing mesh material file: " + base + ".txt\n");
    for (const char* suffix : {".pts", ".elem", ".txt"}) {
        SCOPED_TRACE(suffix);
        // Existence is tested on its own, because empty text is also the expected content.
        EXPECT_EQ(runCommand("test -f '" + base + suffix + "'"), 0);
        EXPECT_EQ(readFile(base + suffix), "");
    }
}

TEST(Info, GoldenReportWithEightDigits) {
    // A count above 999 would reveal digit grouping taken from the locale.
    std::vector<vec3> points(1234);
    auto mesh = meshOf(points, {});
    mesh->min_angle = 45.123456789;
    mesh->max_angle = 150;
    mesh->time = 2.5;
    const std::string base = scratchDir("info") + "/m";
    CommaLocale comma; // no "45,123457" and no "1.234"
    Captured io = capture([&] { mesh->writeInfo(base, true); });
    EXPECT_EQ(io.out, "Writing settings file: " + base + ".info\n");
    // Eight significant digits round 45.123456789 to 45.123457, and whole values print without a
    // decimal point.
    EXPECT_EQ(readFile(base + ".info"), "min_angle = 45.123457\n"
                                        "max_angle = 150\n"
                                        "tet_count = 0\n"
                                        "vtx_count = 1234\n"
                                        "mesh time = 2.5s\n");

    TetMesh empty;
    // Without tets there is nothing to narrow the range, so the minimum stays at 180 and the
    // maximum at 0.
    empty.computeAngles();
    capture([&] { empty.writeInfo(base, false); });
    EXPECT_EQ(readFile(base + ".info"),
              "min_angle = 180\nmax_angle = 0\ntet_count = 0\nvtx_count = 0\nmesh time = 0s\n");
}

TEST(PtsEleAndInfo, UncreatableFilesAreReported) {
    auto mesh = tenVertexMesh();
    const std::string base = scratchDir("uncreatable") + "/no/dir/m";
    Captured io = capture([&] {
        mesh->writePtsEle(base, false);
        mesh->writeInfo(base, false);
    });
    // One failure does not stop the next attempt: all three files of writePtsEle are tried and
    // reported in turn, then the info file.
    EXPECT_EQ(io.err, "Failed to create file: " + base + ".pts\nFailed to create file: " + base +
                          ".elem\nFailed to create file: " + base + ".txt\nFailed to create file: " + base +
                          ".info\n");
}
