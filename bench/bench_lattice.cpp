// Stages 1 to 4 of the mesher (lattice, adjacency, sampling, alphas) on beads in an n³ volume,
// with the sizing field the mesher itself would compute for it. Reports the time of each stage and
// the peak resident memory of stage 1 and of stages 2 to 4 (VmHWM, reset between them). Stage 1
// is also split at its console lines: the oracle ("MinSF = "), the octree and lattice ("Background
// mesh contains") and the "background" files.
//
// Run from a Release build:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRIVEL_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_lattice && (cd /tmp && <build>/bench/bench_lattice)
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "InverseField.h"
#include "Octree.h"
#include "RivelMesher.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "SizingFieldOracle.h"
#include "Volume.h"

using namespace Rivel;
using namespace RivelBench;

namespace {

// Beads of radius 4 voxels every 16 voxels, off the voxel grid's symmetry planes (as the sizing
// creator's own tests place their balls): the features keep their size, so the lattice grows with
// the volume (8, 64 and 512 beads).
struct BallVolume {
    explicit BallVolume(int n) : samples(size_t(n) * size_t(n) * size_t(n)) {
        const double spacing = 16, r = 4;
        size_t i = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    auto offset = [spacing](double p) {
                        double c = (std::floor(p / spacing) + 0.5) * spacing + 0.25;
                        return p - c;
                    };
                    double dx = offset(x + 0.5), dy = offset(y + 0.5), dz = offset(z + 0.5);
                    samples[i++] = float(r - std::sqrt(dx * dx + dy * dy + dz * dz));
                }
        ball = std::make_unique<ScalarField<float>>(samples.data(), n, n, n);
        rest = std::make_unique<InverseScalarField>(ball.get());
        volume = std::make_unique<Volume>(std::vector<AbstractScalarField*>{ball.get(), rest.get()}, 0, 0, 0);
        Quiet quiet;
        sizing.reset(
            SizingFieldCreator::createSizingFieldFromVolume(volume.get(), 5.0f, 2.0f, 1.0f, 0, true));
        volume->setSizingField(sizing.get());
        // Hand the creator's freed buffers back to the system, so that peaks measure the mesher.
        malloc_trim(0);
    }
    ~BallVolume() {
        if (sizing) delete[] sizing->data();
    }
    std::vector<float> samples;
    std::unique_ptr<ScalarField<float>> ball;
    std::unique_ptr<InverseScalarField> rest;
    std::unique_ptr<Volume> volume;
    std::unique_ptr<ScalarField<float>> sizing;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LatticeStages(benchmark::State& state) {
    const int n = int(state.range(0));
    BallVolume ball(n);
    double t1 = 0, t2 = 0, t3 = 0, t4 = 0, peak1 = 0, peak24 = 0, base = 0;
    double oracle = 0, octreeAndLattice = 0, files = 0;
    size_t tets = 0, verts = 0, leaves = 0;
    for (auto _ : state) {
        Quiet quiet;
        malloc_trim(0);
        base = residentMB();
        resetPeak();
        RivelMesher mesher(ball.volume.get());
        LineClock clock;
        std::streambuf* sink = std::cout.rdbuf(&clock);
        auto start = std::chrono::steady_clock::now();
        TetMesh* mesh = mesher.createBackgroundMesh();
        const auto end = std::chrono::steady_clock::now();
        std::cout.rdbuf(sink);
        t1 = secondsSince(start);
        auto seconds = [](std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
            return std::chrono::duration<double>(b - a).count();
        };
        const auto oracleDone = clock.at("MinSF = ", start);
        const auto latticeDone = clock.at("Background mesh contains", oracleDone);
        oracle = seconds(start, oracleDone);
        octreeAndLattice = seconds(oracleDone, latticeDone);
        files = seconds(clock.at("Saving background mesh to file.", latticeDone), end);
        peak1 = peakMB();
        resetPeak();
        start = std::chrono::steady_clock::now();
        mesher.buildAdjacency();
        t2 = secondsSince(start);
        start = std::chrono::steady_clock::now();
        mesher.sampleVolume();
        t3 = secondsSince(start);
        start = std::chrono::steady_clock::now();
        mesher.computeAlphas();
        t4 = secondsSince(start);
        peak24 = peakMB();
        tets = mesh->tets.size();
        verts = mesh->verts.size();
        leaves = mesher.getTree()->getAllLeaves().size();
        delete mesh;
    }
    state.counters["stage1_s"] = t1;
    state.counters["oracle_s"] = oracle;
    state.counters["octree+lattice_s"] = octreeAndLattice;
    state.counters["files_s"] = files;
    state.counters["adjacency_s"] = t2;
    state.counters["sampling_s"] = t3;
    state.counters["alphas_s"] = t4;
    state.counters["base_MB"] = base;
    state.counters["peak1_MB"] = peak1;
    state.counters["peak2to4_MB"] = peak24;
    state.counters["leaves"] = double(leaves);
    state.counters["tets"] = double(tets);
    state.counters["verts"] = double(verts);
}
BENCHMARK(BM_LatticeStages)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The oracle alone: its cells, their bytes, and what the same tree of OTCells would take.
void BM_Oracle(benchmark::State& state) {
    const int n = int(state.range(0));
    BallVolume ball(n);
    size_t cells = 0;
    double peak = 0, base = 0;
    for (auto _ : state) {
        Quiet quiet;
        malloc_trim(0);
        base = residentMB();
        resetPeak();
        SizingFieldOracle oracle(ball.sizing.get(), ball.volume->bounds());
        cells = oracle.cellCount();
        peak = peakMB();
    }
    state.counters["cells"] = double(cells);
    state.counters["cells_per_voxel"] = double(cells) / double(size_t(n) * size_t(n) * size_t(n));
    state.counters["peak_over_base_MB"] = peak - base;
    // An OTCell plus the allocator's header, per cell.
    state.counters["as_OTCells_MB"] = double(cells) * double(sizeof(OTCell) + 16) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Oracle)->Arg(32)->Arg(64)->Arg(128)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
