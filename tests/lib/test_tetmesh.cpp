#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "Allocations.h"
#include "Capture.h"
#include "TetMesh.h"

using namespace Rivel;
using RivelTest::capture;
using RivelTest::linesOf;

namespace {

Vertex* vertexAt(double x, double y, double z) {
    Vertex* v = new Vertex();
    v->pos = vec3(x, y, z);
    return v;
}

// A mesh read from a TetGen pair by a minimal parser of the test's own, so adjacency is checked
// against the files tetgen wrote and not against our reader.
TetMesh* readTetgen(const std::string& base) {
    std::ifstream node(base + ".node"), ele(base + ".ele");
    int n, dim, attrs, marks;
    node >> n >> dim >> attrs >> marks;
    std::vector<Vertex*> vs;
    for (int i = 0; i < n; ++i) {
        int id;
        double x, y, z;
        node >> id >> x >> y >> z;
        vs.push_back(vertexAt(x, y, z));
    }
    // Vertices keep their file order, as a reader numbers them.
    TetMesh* mesh = new TetMesh();
    for (Vertex* v : vs) {
        v->index = int(mesh->verts.size());
        mesh->verts.push_back(v);
    }
    int m, corners, eattrs;
    ele >> m >> corners >> eattrs;
    for (int i = 0; i < m; ++i) {
        int id, a, b, c, d;
        ele >> id >> a >> b >> c >> d;
        mesh->createTet(vs[a - 1], vs[b - 1], vs[c - 1], vs[d - 1], 0);
    }
    return mesh;
}

std::vector<std::vector<int>> readRows(const std::string& file, int columns) {
    std::ifstream in(file);
    int count, rest;
    in >> count >> rest;
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < count; ++i) {
        std::vector<int> row(size_t(columns) + 1);
        for (int& x : row) in >> x;
        std::getline(in, line);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(TetMesh, CreateTetNumbersVerticesOnFirstUse) {
    TetMesh mesh;
    Vertex *a = vertexAt(1, 1, 1), *b = vertexAt(2, 1, 1), *c = vertexAt(1, 2, 1), *d = vertexAt(1, 1, 2),
           *e = vertexAt(3, 3, 3);
    Tet* t0 = mesh.createTet(a, b, c, d, 0);
    EXPECT_EQ(t0->index, 0);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(d->index, 3);
    EXPECT_EQ(a->tets, std::vector<Tet*>{t0});
    EXPECT_EQ(mesh.bounds.origin, vec3(0, 0, 0));
    EXPECT_EQ(mesh.bounds.size, vec3(2, 2, 2));
    Tet* t1 = mesh.createTet(e, b, c, d, 3);
    EXPECT_EQ(t1->index, 1);
    EXPECT_EQ(e->index, 4);
    EXPECT_EQ(mesh.verts.size(), 5u);
    EXPECT_EQ(t1->material, 3);
    EXPECT_EQ(t1->parent, -1);
}

TEST(TetMesh, CreateTetReportsBadVertices) {
    TetMesh mesh;
    Vertex *a = vertexAt(0, 0, 0), *b = vertexAt(1, 0, 0), *c = vertexAt(0, 1, 0);
    Tet* t = nullptr;
    auto out = capture([&] { t = mesh.createTet(a, a, b, c, 0); });
    EXPECT_EQ(out.out, "PROBLEM! Creating NULL Tet\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(mesh.verts.size(), 3u);
    EXPECT_EQ(a->tets.size(), 2u);

    TetMesh other;
    Vertex* d = vertexAt(0, 0, 1);
    out = capture([&] { t = other.createTet(d, nullptr, b, c, 0); });
    EXPECT_EQ(out.out, "PROBLEM! Creating NULL Tet\n");
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(other.tets.empty());
    EXPECT_TRUE(other.verts.empty());
    EXPECT_TRUE(d->tets.empty());
    delete d;
}

TEST(TetMesh, VolumeBoundsAndParents) {
    TetMesh mesh;
    Vertex *a = vertexAt(1, 0, 0), *b = vertexAt(0, 1, 0), *c = vertexAt(0, 0, 1), *d = vertexAt(0, 0, 0);
    Tet* t = mesh.createTet(a, b, c, d, 0);
    EXPECT_DOUBLE_EQ(t->volume(), 1.0 / 6);
    std::swap(t->verts[0], t->verts[1]);
    EXPECT_DOUBLE_EQ(t->volume(), -1.0 / 6);
    // A snapped vertex counts at its root's position.
    Vertex far;
    far.pos = vec3(6, 6, 6);
    d->parent = &far;
    mesh.computeBounds();
    EXPECT_EQ(mesh.bounds.size, vec3(6, 6, 6));
    d->parent = nullptr;
    for (Vertex* v : mesh.verts) v->pos = v->pos + vec3(5, 5, 5);
    mesh.computeBounds();
    EXPECT_EQ(mesh.bounds.origin, vec3(0, 0, 0));
    EXPECT_EQ(mesh.bounds.size, vec3(6, 6, 6));
}

TEST(TetMesh, DestructorReportsOnce) {
    auto out = capture([] {
        TetMesh* mesh = new TetMesh();
        mesh->createTet(vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0), vertexAt(0, 0, 1), 0);
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(false);
        mesh->constructBottomUpIncidences(false);
        delete mesh;
    });
    auto lines = linesOf(out.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TetMesh Going out of scope"), 1);
}

TEST(TetMesh, RecordDefaults) {
    Face f;
    for (int i : {f.faceIndex[0], f.faceIndex[1], f.tets[0], f.tets[1], f.verts[0], f.verts[1], f.verts[2]})
        EXPECT_EQ(i, -1);
    EXPECT_EQ(f.normal, vec3(0, 0, 0));
    Tet t;
    EXPECT_EQ(t.material, -1);
    EXPECT_EQ(t.parent, -1);
    for (Tet* n : t.tets) EXPECT_EQ(n, nullptr);
    Vertex interfacePoint(3);
    ASSERT_NE(interfacePoint.membership, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(interfacePoint.membership[i], 0);
    EXPECT_EQ(interfacePoint.index, -1);
    EXPECT_EQ(interfacePoint.order, 0);
}

// A half-edge's or half-face's mate and evaluated flag share a word; neither may disturb the
// other, also when one record's is assigned from another's.
template <class Record> void expectMateAndFlagApart() {
    Record r[3];
    EXPECT_EQ(static_cast<Record*>(r[0].mate), nullptr);
    EXPECT_EQ(r[0].evaluated, 0);
    r[0].mate = &r[1];
    r[0].evaluated = 1;
    EXPECT_EQ(r[0].mate, &r[1]);
    EXPECT_EQ(r[0].evaluated, 1);
    r[0].evaluated = 2; // a 1-bit field keeps the lowest bit
    EXPECT_EQ(r[0].evaluated, 0);
    EXPECT_EQ(r[0].mate, &r[1]);
    r[0].evaluated = 1;
    r[0].mate = nullptr;
    EXPECT_FALSE(r[0].mate);
    EXPECT_EQ(r[0].evaluated, 1);

    r[1].mate = &r[2];
    r[2].evaluated = 1;
    r[2].mate = r[1].mate;           // the pointer comes over, r[2]'s flag stays
    r[1].evaluated = r[0].evaluated; // the flag comes over, r[1]'s mate stays
    EXPECT_EQ(r[2].mate, &r[2]);
    EXPECT_EQ(r[2].evaluated, 1);
    EXPECT_EQ(r[1].mate, &r[2]);
    EXPECT_EQ(r[1].evaluated, 1);
    EXPECT_EQ(r[1].mate->mate, &r[2]);
}

TEST(TetMesh, MateAndEvaluatedFlagAreSetApart) {
    {
        SCOPED_TRACE("half-face");
        expectMateAndFlagApart<HalfFace>();
    }
    {
        SCOPED_TRACE("half-edge");
        expectMateAndFlagApart<HalfEdge>();
    }
}

// ---- adjacency

class OneTet : public ::testing::Test {
protected:
    void SetUp() override {
        capture([&] {
            mesh.createTet(vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0), vertexAt(0, 0, 1), 0);
        });
    }
    TetMesh mesh;
};

TEST_F(OneTet, FaceRecordsAndNormals) {
    auto out = capture([&] { mesh.constructFaces(); });
    EXPECT_EQ(out.out, "Faces with 1 adjacent tet  : 4\nFaces with 2 adjacent tets : 0\n"
                       "Faces with 3+ adjacent tets: 0\nTetMesh IS VALID!\n");
    ASSERT_EQ(mesh.faces.size(), 4u);
    const int verts[4][3] = {{1, 2, 3}, {2, 3, 0}, {3, 0, 1}, {0, 1, 2}};
    const double s = 1 / std::sqrt(3.0);
    const vec3 normals[4] = {vec3(s, s, s), vec3(-1, 0, 0), vec3(0, -1, 0), vec3(0, 0, -1)};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Face* f = mesh.faces[k];
        EXPECT_EQ(f->tets[0], 0);
        EXPECT_EQ(f->tets[1], -1);
        EXPECT_EQ(f->faceIndex[0], k);
        EXPECT_EQ(f->faceIndex[1], -1);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(f->verts[j], verts[k][j]);
        EXPECT_NEAR(L2(f->normal - normals[k]), 0, 1e-15);
        EXPECT_EQ(mesh.tets[0]->faces[k], f);
    }
}

TEST_F(OneTet, HalfEdgesAndOutgoingOrder) {
    capture([&] { mesh.constructFaces(); });
    auto out = capture([&] { mesh.constructBottomUpIncidences(false); });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(mesh.halfEdges.size(), 12u);
    for (auto& entry : mesh.halfEdges) {
        EXPECT_EQ(entry.second->halfFaces.size(), 1u);
        EXPECT_EQ(entry.second->mate->mate, entry.second);
        EXPECT_EQ(entry.second->vertex->index, entry.first.second);
        EXPECT_FLOAT_EQ(entry.second->alpha, 0.2f);
    }
    const int outgoing[4][3] = {{2, 3, 1}, {2, 3, 0}, {1, 3, 0}, {2, 1, 0}};
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        ASSERT_EQ(mesh.verts[v]->halfEdges.size(), 3u);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(mesh.verts[v]->halfEdges[j]->vertex->index, outgoing[v][j]);
    }
    out = capture([&] { mesh.constructBottomUpIncidences(false); });
    EXPECT_EQ(out.out, "freeing existing halfFaces to recompute them\n");
    for (Vertex* v : mesh.verts) EXPECT_EQ(v->halfEdges.size(), 3u);
    EXPECT_EQ(mesh.halfEdgeForVerts(mesh.verts[0], mesh.verts[1]),
              mesh.halfEdgeForVerts(mesh.verts[0], mesh.verts[1]));
    EXPECT_NE(mesh.halfEdgeForVerts(mesh.verts[0], mesh.verts[1]),
              mesh.halfEdgeForVerts(mesh.verts[1], mesh.verts[0]));
}

TEST(Adjacency, TwoTetsShareAFace) {
    TetMesh mesh;
    Vertex *A = vertexAt(0, 0, 0), *B = vertexAt(1, 0, 0), *C = vertexAt(0, 1, 0), *D = vertexAt(0, 0, 1),
           *E = vertexAt(1, 1, 1);
    capture([&] {
        mesh.createTet(A, B, C, D, 0);
        mesh.createTet(E, B, C, D, 0);
    });
    auto out = capture([&] {
        mesh.constructFaces();
        mesh.constructBottomUpIncidences(true);
    });
    // A and E lie on either side of B, C, D: listed alike, the two tets are turned against each
    // other, and the mesh is conforming but not valid.
    EXPECT_EQ(out.out, "Faces with 1 adjacent tet  : 6\nFaces with 2 adjacent tets : 2\n"
                       "Faces with 3+ adjacent tets: 0\nFlat or inverted tets      : 1\n"
                       "constructing bottom up incidences\n");
    ASSERT_EQ(mesh.faces.size(), 7u);
    const Face* shared = mesh.faces[0];
    EXPECT_EQ(shared->tets[0], 0);
    EXPECT_EQ(shared->tets[1], 1);
    EXPECT_EQ(shared->faceIndex[0], 0);
    EXPECT_EQ(shared->faceIndex[1], 0);
    const int tail[3][3] = {{2, 3, 4}, {3, 4, 1}, {4, 1, 2}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(mesh.faces[4 + k]->verts[j], tail[k][j]);
    EXPECT_EQ(mesh.tets[0]->tets[0], mesh.tets[1]);
    EXPECT_EQ(mesh.tets[1]->tets[0], mesh.tets[0]);
    EXPECT_EQ(mesh.halfFaceOf(mesh.tets[0], 0)->mate, mesh.halfFaceOf(mesh.tets[1], 0));
    EXPECT_EQ(mesh.halfEdges.size(), 2u * 9u);
}

TEST(Adjacency, DisconnectedTetsAreReported) {
    TetMesh mesh;
    capture([&] {
        mesh.createTet(vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0), vertexAt(0, 0, 1), 0);
        mesh.createTet(vertexAt(5, 0, 0), vertexAt(6, 0, 0), vertexAt(5, 1, 0), vertexAt(5, 0, 1), 0);
        mesh.constructFaces();
    });
    auto out = capture([&] { mesh.constructBottomUpIncidences(false); });
    EXPECT_EQ(out.err, "Found disconnected face! f=4\nFound disconnected face! f=5\n"
                       "Found disconnected face! f=6\nFound disconnected face! f=7\n");
    EXPECT_EQ(mesh.halfFaceOf(mesh.tets[1], 0)->halfEdges[0], nullptr);
}

TEST(Adjacency, EmptyMeshBuildsEmptyStructures) {
    TetMesh mesh;
    auto out = capture([&] {
        mesh.constructFaces();
        mesh.constructBottomUpIncidences(false);
    });
    EXPECT_EQ(out.out, "Faces with 1 adjacent tet  : 0\nFaces with 2 adjacent tets : 0\n"
                       "Faces with 3+ adjacent tets: 0\nTetMesh IS VALID!\n");
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_TRUE(mesh.halfEdges.empty());
    EXPECT_EQ(mesh.halfFaceCount(), 0u);
}

TEST(Adjacency, MatchesWhatTetgenWrote) {
    const std::string base = RivelTest::dataDir() + "/tetgen-cube/cube.1";
    TetMesh* mesh = readTetgen(base);
    ASSERT_EQ(mesh->tets.size(), 153u);
    auto out = capture([&] {
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(true);
    });
    EXPECT_EQ(out.err, "");
    auto faces = readRows(base + ".face", 4);
    auto neigh = readRows(base + ".neigh", 4);
    auto edges = readRows(base + ".edge", 3);
    EXPECT_EQ(mesh->faces.size(), faces.size());
    EXPECT_EQ(mesh->halfEdges.size(), 2 * edges.size());
    for (size_t t = 0; t < neigh.size(); ++t)
        for (int i = 0; i < 4; ++i) {
            Tet* n = mesh->tets[t]->tets[i];
            EXPECT_EQ(n ? n->index + 1 : -1, neigh[t][size_t(i) + 1]) << "tet " << t << " slot " << i;
        }
    // Every face set tetgen listed is one of ours.
    std::set<std::set<int>> ours;
    for (Face* f : mesh->faces) ours.insert({f->verts[0] + 1, f->verts[1] + 1, f->verts[2] + 1});
    for (auto& row : faces) EXPECT_TRUE(ours.count({row[1], row[2], row[3]}));
    // Boundary faces have one tet, and their normals point out of the cube's tets.
    for (Face* f : mesh->faces) {
        const Tet* t = mesh->tets[f->tets[0]];
        vec3 q = t->verts[f->faceIndex[0]]->pos;
        vec3 p = mesh->verts[f->verts[0]]->pos;
        EXPECT_LT(dot(q - p, f->normal), 0);
        EXPECT_NEAR(L2(f->normal), 1.0, 1e-12);
    }
    delete mesh;
}

// constructFaces takes its face counts from the neighbour pass; they are those that isValid counts
// from the face keys, and the half-edge table lists every directed edge once, in key order, with
// the half-faces that run along it.
TEST(Adjacency, FaceCountsAndHalfEdgeTableAgreeWithTheKeys) {
    std::unique_ptr<TetMesh> mesh(readTetgen(RivelTest::dataDir() + "/tetgen-cube/cube.1"));
    const std::string report = capture([&] { mesh->isValid(); }).out;
    EXPECT_EQ(capture([&] { mesh->constructFaces(); }).out, report);
    capture([&] { mesh->constructBottomUpIncidences(false); });
    std::pair<int, int> last(-1, -1);
    size_t listed = 0;
    for (const auto& [key, e] : mesh->halfEdges) {
        EXPECT_LT(last, key);
        last = key;
        EXPECT_EQ(e->vertex->index, key.second);
        EXPECT_EQ(e->mate->vertex->index, key.first);
        EXPECT_EQ(mesh->halfEdges.find({key.second, key.first}), e->mate);
        for (HalfFace* f : e->halfFaces) {
            EXPECT_TRUE(f->halfEdges[0] == e || f->halfEdges[1] == e || f->halfEdges[2] == e);
            ++listed;
        }
    }
    EXPECT_EQ(listed, 3 * mesh->halfFaceCount());
    EXPECT_EQ(mesh->halfEdges.find({0, 0}), nullptr);
}

TEST(Adjacency, RebuildsFreeEveryBuildThatNoInterfacePointLinksInto) {
    if (!RivelTest::Allocations::available())
        GTEST_SKIP() << "needs the sanitizer build's allocator statistics";
    std::unique_ptr<TetMesh> mesh(readTetgen(RivelTest::dataDir() + "/tetgen-cube/cube.1"));
    auto build = [&mesh] {
        capture([&mesh] {
            mesh->constructFaces();
            mesh->constructBottomUpIncidences(false);
        });
    };
    auto liveNow = [] { return static_cast<long long>(RivelTest::Allocations::liveBytes()); };
    build();
    const long long first = liveNow();
    // An imported mesh: nothing links into its half-faces and half-edges, so five rebuilds leave
    // the heap as one build left it.
    for (int i = 1; i <= 5; ++i) {
        build();
        EXPECT_LT(std::llabs(liveNow() - first), 1024) << "rebuild " << i;
    }

    // A point made on the current build (as the mesher's interface points are made on the
    // lattice's) links into it: that build stays, readable, and only later builds are freed.
    Vertex* point = new Vertex();
    point->order = 1;
    point->conformedEdge = mesh->halfEdges.begin()->second;
    point->conformedFace = mesh->halfFaceOf(mesh->tets[0], 0);
    mesh->interfacePoints.push_back(point); // the mesh frees it
    const long long withPoint = liveNow();
    build();
    const long long kept = liveNow() - withPoint;
    EXPECT_GT(kept, 153 * 4 * long(sizeof(HalfFace))); // the earlier build is still there
    for (int i = 2; i <= 5; ++i) {
        build();
        EXPECT_LT(std::llabs(liveNow() - withPoint - kept), 1024) << "rebuild " << i;
    }
    EXPECT_NE(point->conformedEdge->vertex, nullptr);
    EXPECT_NE(point->conformedFace->halfEdges[0], nullptr);
}

// ---- process exits on broken meshes

namespace {
void threeTetsOnOneFace() {
    TetMesh mesh;
    Vertex *A = vertexAt(0, 0, 0), *B = vertexAt(1, 0, 0), *C = vertexAt(0, 1, 0), *D = vertexAt(0, 0, 1),
           *E = vertexAt(1, 1, 1), *G = vertexAt(-1, -1, -1);
    // Each tet told apart in the report by its parent and by the order of its first vertex.
    E->order = 1;
    G->order = 2;
    mesh.createTet(A, B, C, D, 0)->parent = 11;
    mesh.createTet(E, B, C, D, 0)->parent = 22;
    mesh.createTet(G, B, C, D, 0)->parent = 33;
    mesh.constructFaces();
}

void repeatedVertex() {
    TetMesh mesh;
    Vertex *A = vertexAt(0, 0, 0), *B = vertexAt(1, 0, 0), *C = vertexAt(0, 1, 0);
    mesh.createTet(A, A, B, C, 0);
    mesh.constructFaces();
}

// A second tet whose four slots all hold corners of the first one's face.
void fourSlotsOnOneFace() {
    TetMesh mesh;
    Vertex *A = vertexAt(0, 0, 0), *B = vertexAt(1, 0, 0), *C = vertexAt(0, 1, 0), *D = vertexAt(0, 0, 1);
    mesh.createTet(A, B, C, D, 0);
    mesh.createTet(B, B, C, D, 0);
    mesh.constructFaces();
}

// Runs `build` in a child process; returns its exit code and what it wrote to standard output.
int runChild(void (*build)(), std::string& text) {
    std::fflush(nullptr);
    std::string path = RivelTest::scratchDir("child") + "/out.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(path.c_str(), "w", stdout)) _exit(99);
        build();
        _exit(42);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    text = RivelTest::readFile(path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(AdjacencyDeathTest, ExitsWithTheirCodes) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Three tets on one face is a broken mesh and is reported as a failure.
    EXPECT_EXIT(threeTetsOnOneFace(), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(repeatedVertex(), ::testing::ExitedWithCode(-7 & 0xff), "");
    EXPECT_EXIT(fourSlotsOnOneFace(), ::testing::ExitedWithCode(9), "");
}

TEST(Adjacency, ReportsOfBrokenMeshes) {
    std::string text;
    EXPECT_EQ(runChild(threeTetsOnOneFace, text), 1);
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Faces with 1 adjacent tet  : 9");
    EXPECT_EQ(lines[2], "Faces with 3+ adjacent tets: 3");
    EXPECT_EQ(lines[3], "Flat or inverted tets      : 1"); // one of the three is turned the other way
    EXPECT_EQ(lines[4], "overwriting a tet!! Aborting.");
    EXPECT_EQ(lines[5], "The three tets that share this face are: ");
    // Tet1 is the tet being matched (the third), Tet2 the one it shares the face with (the first),
    // Tet3 the one that already held that face (the second).
    EXPECT_EQ(lines[6].rfind("Tet1 (", 0), 0u);
    EXPECT_NE(lines[6].find("): {v1(2), v2(0), v3(0), v4(0)}  parent = 33"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7].rfind("Tet2 (", 0), 0u);
    EXPECT_NE(lines[7].find("): {v1(0), v2(0), v3(0), v4(0)} parent = 11"), std::string::npos) << lines[7];
    EXPECT_EQ(lines[8].rfind("Tet3 (", 0), 0u);
    EXPECT_NE(lines[8].find("): v1(1), v2(0), v3(0), v4(0)} parent = 22"), std::string::npos) << lines[8];

    EXPECT_EQ(runChild(repeatedVertex, text), 249);
    lines = linesOf(text);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "PROBLEM! Creating NULL Tet");
    EXPECT_EQ(lines[1], "Faces with 1 adjacent tet  : 2");
    EXPECT_EQ(lines[2], "Faces with 2 adjacent tets : 2");
    EXPECT_EQ(lines[4], "Flat or inverted tets      : 1"); // in place of the valid line
    EXPECT_EQ(lines[5], "Degenerate Tet found while building adjacency. Terminating.");

    EXPECT_EQ(runChild(fourSlotsOnOneFace, text), 9);
    lines = linesOf(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "HUGE PROBLEM building adjacency. Two tets share all four faces!!");
}
