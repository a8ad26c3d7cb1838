// Writing and reading the mesh files of a lattice-sized mesh: n³ cubes of five tets each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TetMesh.h"

using namespace Rivel;

namespace {

// Builds (n + 1)³ vertices and 5n³ tets: 40000 tets for n = 20, 320000 for n = 40.
std::unique_ptr<TetMesh> cubeGrid(int n) {
    const int side = n + 1;
    std::vector<Vertex*> verts;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                Vertex* v = new Vertex();
                v->pos = vec3(x * 0.1, y * 0.1, z * 0.1);
                // Taken before the push, so the index equals the vertex's position in `verts`.
                v->index = int(verts.size());
                verts.push_back(v);
            }
    auto mesh = std::make_unique<TetMesh>(verts, std::vector<Tet*>());
    // Must follow the order of the loops above, x fastest.
    auto at = [&](int x, int y, int z) { return verts[size_t((z * side + y) * side + x)]; };
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                Vertex* c[8];
                // Bits 0, 1 and 2 of k step along x, y and z: corner 5 (binary 101) is (x + 1, y,
                // z + 1).
                for (int k = 0; k < 8; ++k) c[k] = at(x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1));
                // Four tets cut off corners 1, 2, 4 and 7; the last, on 0, 3, 5 and 6, fills the
                // middle. All five list their corners with the same orientation, which a
                // reordering could flip.
                mesh->createTet(c[1], c[0], c[3], c[5], 0);
                mesh->createTet(c[3], c[0], c[2], c[6], 1);
                mesh->createTet(c[5], c[0], c[6], c[4], 2);
                mesh->createTet(c[6], c[3], c[5], c[7], 3);
                mesh->createTet(c[3], c[0], c[6], c[5], 4);
            }
    return mesh;
}

void BM_WriteNodeEle(benchmark::State& state) {
    auto mesh = cubeGrid(int(state.range(0)));
    for (auto _ : state) mesh->writeNodeEle("bench_meshfiles", false, true, false);
    state.counters["tets"] = double(mesh->tets.size());
}
BENCHMARK(BM_WriteNodeEle)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_ReadNodeEle(benchmark::State& state) {
    auto mesh = cubeGrid(int(state.range(0)));
    // Written once outside the loop: only reading is timed, and the files match this run's size
    // whichever benchmark ran before.
    mesh->writeNodeEle("bench_meshfiles", false, true, false);
    // Pushes out console text buffered so far, so that it isn't written during the timed loop.
    std::fflush(stdout);
    for (auto _ : state) {
        // Freed at the end of each pass, so the time includes destroying the mesh and memory does
        // not pile up.
        std::unique_ptr<TetMesh> back(
            TetMesh::createFromNodeElePair("bench_meshfiles.node", "bench_meshfiles.ele"));
        benchmark::DoNotOptimize(back.get());
    }
    state.counters["tets"] = double(mesh->tets.size());
}
BENCHMARK(BM_ReadNodeEle)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_WriteMatlab(benchmark::State& state) {
    auto mesh = cubeGrid(int(state.range(0)));
    for (auto _ : state) mesh->writeMatlab("bench_meshfiles", false);
}
BENCHMARK(BM_WriteMatlab)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_ComputeAngles(benchmark::State& state) {
    auto mesh = cubeGrid(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(mesh->computeAngles());
}
BENCHMARK(BM_ComputeAngles)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
