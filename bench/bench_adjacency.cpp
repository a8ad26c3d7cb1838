// Adjacency construction (constructFaces, then constructBottomUpIncidences) on a Freudenthal grid:
// n³ cubes, each split into six tets around its main diagonal. Reports time per tet and the peak
// resident memory the build adds, per tet.
//
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRIVEL_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_adjacency && build/bench/bench/bench_adjacency
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "TetMesh.h"

using namespace Rivel;
using namespace RivelBench;

namespace {

TetMesh* freudenthalGrid(int n) {
    TetMesh* mesh = new TetMesh();
    auto id = [n](int i, int j, int k) { return (size_t(k) * (n + 1) + size_t(j)) * (n + 1) + size_t(i); };
    std::vector<Vertex*> v(size_t(n + 1) * (n + 1) * (n + 1));
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                Vertex* x = new Vertex();
                x->pos = vec3(i, j, k);
                v[id(i, j, k)] = x;
            }
    // The six paths from corner 000 to 111 along the axes.
    const int paths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (const auto& p : paths) {
                    int c[3] = {i, j, k};
                    Vertex* corner[4];
                    corner[0] = v[id(c[0], c[1], c[2])];
                    for (int s = 0; s < 3; ++s) {
                        ++c[p[s]];
                        corner[s + 1] = v[id(c[0], c[1], c[2])];
                    }
                    mesh->createTet(corner[0], corner[1], corner[2], corner[3], 0);
                }
    return mesh;
}

void BM_Adjacency(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        TetMesh* mesh = freudenthalGrid(n);
        resetPeak();
        double before = peakMB();
        auto start = std::chrono::steady_clock::now();
        {
            Quiet quiet;
            mesh->constructFaces();
            mesh->constructBottomUpIncidences(false);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["tets"] = double(mesh->tets.size());
        state.counters["us_per_tet"] = 1e6 * seconds / double(mesh->tets.size());
        state.counters["bytes_per_tet"] = (peakMB() - before) * 1024 * 1024 / double(mesh->tets.size());
        Quiet quiet;
        delete mesh;
    }
}
BENCHMARK(BM_Adjacency)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
