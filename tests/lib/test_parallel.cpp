// The thread facility: every index of a range visited once in contiguous chunks, the thread count
// taken from the setter, the environment or the machine, and the same files from a pipeline run
// on one thread as on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Parallel.h"
#include "ParallelCommit.h"
#include "PipelineFixtures.h"

using namespace Rivel;
using RivelTest::AnalyticVolume;
using RivelTest::capture;
using RivelTest::Field;
using RivelTest::readFile;

TEST(Parallel, VisitsEveryIndexOnceInContiguousChunks) {
    struct Case {
        const char* name;
        size_t begin, end;
        int threads;
        size_t minChunk;
    };
    const Case cases[] = {{"empty", 5, 5, 4, 1},         {"one index", 7, 8, 4, 1},
                          {"fewer indices than threads", 0, 3, 8, 1},
                          {"uneven split", 10, 1009, 4, 1}, {"one thread", 0, 100, 1, 1},
                          {"minimum chunk", 0, 100, 16, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> visits(c.end, 0);
        parallelFor(c.begin, c.end, c.threads, [&](size_t i) { ++visits[i]; }, c.minChunk);
        for (size_t i = 0; i < c.end; ++i) EXPECT_EQ(visits[i], i >= c.begin ? 1 : 0) << i;

        Chunks chunks(c.begin, c.end, c.threads, c.minChunk);
        EXPECT_LE(chunks.count, c.threads);
        if (c.end == c.begin) {
            EXPECT_EQ(chunks.count, 0);
            continue;
        }
        EXPECT_EQ(chunks.begin(0), c.begin);
        EXPECT_EQ(chunks.end(chunks.count - 1), c.end);
        for (int k = 0; k < chunks.count; ++k) {
            EXPECT_LT(chunks.begin(k), chunks.end(k));
            if (chunks.count > 1) {
                EXPECT_GE(chunks.end(k) - chunks.begin(k), c.minChunk);
            }
        }
    }
}

TEST(Parallel, ChunksRunOnTheirOwnThreads) {
    std::vector<std::thread::id> ids(4);
    parallelChunks(Chunks(0, 4, 4), [&](size_t b, size_t, int) { ids[b] = std::this_thread::get_id(); });
    EXPECT_EQ(ids[0], std::this_thread::get_id());
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(ids[size_t(a)], ids[size_t(b)]);
}

TEST(Parallel, AnExceptionOfAnyChunkReachesTheCallerAfterEveryChunkHasEnded) {
    // A worker's exception would end the process if it escaped its thread; the caller's one, left
    // to unwind past joinable workers, too. Which chunk throws, on which thread: the caller gets
    // the first by chunk order, and every other chunk has run to its end.
    struct Case {
        const char* name;
        std::vector<int> throwing;
        int expected;
    };
    const Case cases[] = {{"a worker", {2}, 2}, {"the caller's chunk", {0}, 0}, {"several", {3, 1}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ended(4, 0);
        int caught = -1;
        try {
            parallelChunks(Chunks(0, 4, 4), [&](size_t, size_t, int chunk) {
                // The others are still running while one throws.
                std::this_thread::sleep_for(std::chrono::milliseconds(chunk == 0 ? 0 : 20));
                for (int t : c.throwing)
                    if (t == chunk) throw std::runtime_error(std::to_string(chunk));
                ended[size_t(chunk)] = 1;
            });
        } catch (const std::runtime_error& e) {
            caught = std::stoi(e.what());
        }
        EXPECT_EQ(caught, c.expected);
        for (int k = 0; k < 4; ++k) {
            const bool threw = std::find(c.throwing.begin(), c.throwing.end(), k) != c.throwing.end();
            EXPECT_EQ(ended[size_t(k)], threw ? 0 : 1) << k;
        }
    }
    // std::bad_alloc, as a large lattice's arrays throw it, comes through as itself.
    EXPECT_THROW(parallelFor(0, 1000, 4, [](size_t i) {
                     if (i == 999) throw std::bad_alloc();
                 }),
                 std::bad_alloc);
}

TEST(Parallel, ThreadCountFromSetterEnvironmentOrCores) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const char* saved = std::getenv("RIVEL_THREADS");
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* env; // null: unset
        int requested;
        int expected; // 0: the machine's cores
    };
    const Case cases[] = {{nullptr, 0, 0}, {"3", 0, 3},    {"3", 5, 5},  {"0", 0, 0},
                          {"-2", 0, 0},    {"four", 0, 0}, {"4x", 0, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "unset");
        if (c.env)
            setenv("RIVEL_THREADS", c.env, 1);
        else
            unsetenv("RIVEL_THREADS");
        RivelMesher mesher(nullptr);
        mesher.setThreadCount(c.requested);
        EXPECT_EQ(mesher.threadCount(), c.expected ? c.expected : cores);
    }
    if (saved)
        setenv("RIVEL_THREADS", keep.c_str(), 1);
    else
        unsetenv("RIVEL_THREADS");
}

namespace {
// Four materials with curved interfaces that meet in triples and quadruples, on an adaptive
// lattice: every stage has work.
std::vector<Field> fourCurvedMaterials() {
    const vec3 c(8.0123, 7.9877, 8.0311);
    auto bump = [](const vec3& p) { return 0.8 * std::sin(0.7 * p.x) * std::cos(0.5 * p.y); };
    return {[=](const vec3& p) { return std::min(c.z + bump(p) - p.z, c.x - p.x + 0.3 * p.y); },
            [=](const vec3& p) { return std::min(c.z + bump(p) - p.z, p.x - c.x - 0.3 * p.y); },
            [=](const vec3& p) { return std::min(p.z - c.z - bump(p), length(p - c) - 4.5); },
            [=](const vec3& p) { return std::min(p.z - c.z - bump(p), 4.5 - length(p - c)); }};
}

// Every file a run writes, and what it printed, by name.
std::vector<std::pair<std::string, std::string>> runAndWrite(const AnalyticVolume& av, int threads) {
    RivelMesher mesher(av.volume.get());
    mesher.setThreadCount(threads);
    std::unique_ptr<TetMesh> mesh;
    auto printed = capture([&] {
        mesher.createTetMesh(false);
        mesh.reset(mesher.getTetMesh());
        if (!mesh) return;
        // Both runs write the same names, which some files and messages repeat.
        const std::string base = "mesh";
        mesh->writeNodeEle(base, false, true, true);
        mesh->writePly(base, false);
        mesh->writePtsEle(base, false);
        mesh->writeInfo(base, false);
        mesh->writeMatlab(base, false);
    });
    EXPECT_NE(mesh, nullptr);
    std::vector<std::pair<std::string, std::string>> files = {{"stdout", printed.out}, {"stderr", printed.err}};
    // Stage 1 writes its lattice into the working directory under a fixed name.
    for (const char* name : {"background.node", "background.ele"}) files.push_back({name, readFile(name)});
    for (const char* suffix : {".node", ".ele", ".ply", ".pts", ".elem", ".txt", ".info", ".mat"})
        files.push_back({std::string("mesh") + suffix, readFile(std::string("mesh") + suffix)});
    return files;
}
} // namespace

TEST(Parallel, OneThreadWritesTheSameFilesAsFour) {
    AnalyticVolume av(16, fourCurvedMaterials(), [](const vec3& p) {
        return float(1.0 + 0.25 * std::fabs(p.x - 8) + 0.1 * std::fabs(p.z - 8));
    });
    const auto one = runAndWrite(av, 1);
    const auto four = runAndWrite(av, 4);
    ASSERT_EQ(one.size(), four.size());
    for (size_t i = 0; i < one.size(); ++i) {
        SCOPED_TRACE(one[i].first);
        if (one[i].first != "stderr") {
            EXPECT_FALSE(one[i].second.empty());
        }
        const std::string &a = one[i].second, &b = four[i].second;
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        EXPECT_TRUE(a == b) << a.size() << " against " << b.size() << " bytes, first difference at " << at;
    }
}

TEST(Parallel, ComputedResultsAreCommittedInIndexOrderAcrossBlocks) {
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        size_t next = 0;
        bool onCaller = true;
        const std::thread::id caller = std::this_thread::get_id();
        computeThenCommit<size_t>(
            1000, threads, [](size_t i, size_t& r) { r = i * i + 1; },
            [&](size_t i, const size_t& r) {
                EXPECT_EQ(i, next++);
                EXPECT_EQ(r, i * i + 1);
                onCaller = onCaller && std::this_thread::get_id() == caller;
            },
            64);
        EXPECT_EQ(next, 1000u);
        EXPECT_TRUE(onCaller);
    }
}

namespace {
// The lattice after each of the stages that compute in parallel, written out with every point
// named by its place (lattice vertex by index, interface point by its place in the mesh's list),
// so that two meshers can be compared: the interface points in the order they were made, what
// generalization put into every edge, face and tet, and the final tets.
std::vector<std::string> stageRecords(const AnalyticVolume& av, int threads) {
    RivelMesher mesher(av.volume.get());
    mesher.setThreadCount(threads);
    RivelMesherImp& m = *mesher.implementation();
    std::vector<std::string> records;
    capture([&] {
        m.createBackgroundMesh();
        m.buildAdjacency(false);
        m.sampleVolume(false);
        m.computeAlphas(false);
        m.computeInterfaces(false);
    });
    TetMesh& mesh = *m.m_backgroundMesh;
    std::map<const void*, std::string> names;
    for (const Vertex* v : mesh.verts) names[v] = "L" + std::to_string(v->index);
    for (size_t i = 0; i < mesh.interfacePoints.size(); ++i) names[mesh.interfacePoints[i]] = "I" + std::to_string(i);
    auto name = [&](const void* p) { return p ? (names.count(p) ? names[p] : std::string("?")) : std::string("-"); };

    std::ostringstream labels;
    for (const Vertex* v : mesh.verts) labels << int(v->label) << int(v->exterior) << ' ';
    for (auto& entry : mesh.halfEdges) labels << std::hexfloat << entry.second->alphaLength << ' ';
    records.push_back(labels.str());

    std::ostringstream points;
    const int n = av.volume->numberOfMaterials();
    for (const Vertex* p : mesh.interfacePoints) {
        points << std::hexfloat << p->pos.x << ',' << p->pos.y << ',' << p->pos.z << ' ' << int(p->order) << ' '
               << int(p->violating) << ' ' << name(p->closestGeometry) << ' ';
        for (int k = 0; k <= n; ++k) points << int(p->membership[k]);
        points << '\n';
    }
    records.push_back(points.str());

    capture([&] { m.generalizeTets(false); });
    std::ostringstream slots;
    for (auto& entry : mesh.halfEdges) slots << name(entry.second->cut) << ' ';
    for (size_t i = 0; i < mesh.halfFaceCount(); ++i) slots << name(mesh.halfFaces[i].triple) << ' ';
    for (const Tet* t : mesh.tets) slots << name(t->quadruple) << ' ';
    records.push_back(slots.str());

    capture([&] {
        m.snapAndWarpViolations(false);
        m.stencilBackgroundTets(false);
    });
    std::ostringstream tets;
    for (const Tet* t : mesh.tets)
        tets << t->verts[0]->index << ',' << t->verts[1]->index << ',' << t->verts[2]->index << ','
             << t->verts[3]->index << ' ' << int(t->material) << ' ' << t->parent << '\n';
    records.push_back(tets.str());
    return records;
}
} // namespace

TEST(Parallel, StagesMakeTheSamePointsInTheSameOrderOnOneThreadAsOnSeveral) {
    // Coarser than the files' test: the records are long, and uneven chunks are what matter here.
    AnalyticVolume av(16, fourCurvedMaterials(), [](const vec3& p) {
        return float(2.0 + 0.25 * std::fabs(p.x - 8) + 0.1 * std::fabs(p.z - 8));
    });
    const std::vector<std::string> one = stageRecords(av, 1);
    const char* const WHAT[4] = {"labels and alphas", "interface points", "generalized slots", "final tets"};
    for (int threads : {3}) {
        const std::vector<std::string> several = stageRecords(av, threads);
        ASSERT_EQ(one.size(), several.size());
        for (size_t k = 0; k < one.size(); ++k) {
            SCOPED_TRACE(std::string(WHAT[k]) + ", " + std::to_string(threads) + " threads");
            EXPECT_FALSE(one[k].empty());
            EXPECT_TRUE(one[k] == several[k]);
        }
    }
}
