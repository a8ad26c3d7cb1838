// The whole mesher, stage by stage, on beads in an n³ voxel volume (n = 32, 64, 128): 2 materials
// (beads and the rest) or 4 (every bead split into three sectors). Reports the time of each of the
// eight stages (and of the sizing field, when the mesher computes it), the whole pipeline, the peak
// resident memory over it (VmHWM, reset first), the lattice and output tets, the smallest size the
// oracle found and the output tets per second of the whole pipeline.
//
// Run from a Release build:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRIVEL_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_pipeline && (cd /tmp && <build>/bench/bench_pipeline)
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "RivelMesherImp.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "Volume.h"

using namespace Rivel;
using namespace RivelBench;

namespace {

// Beads of radius 4 voxels every 16 voxels, off the grid's symmetry planes, so that the lattice
// grows with the volume (8, 64 and 512 beads). With 4 materials every bead is split into three
// sectors around its z axis: three materials meet along the axis and four at the poles.
struct BeadVolume {
    BeadVolume(int n, int materials) {
        const size_t count = size_t(n) * size_t(n) * size_t(n);
        const int sectors = materials - 1;
        samples.assign(size_t(materials), std::vector<float>(count));
        sizingSamples.resize(count);
        const double spacing = 16, r = 4, pi = 3.14159265358979323846;
        auto offset = [spacing](double p) { return p - ((std::floor(p / spacing) + 0.5) * spacing + 0.25); };
        size_t i = 0;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x, ++i) {
                    double dx = offset(x + 0.5), dy = offset(y + 0.5), dz = offset(z + 0.5);
                    double inside = r - std::sqrt(dx * dx + dy * dy + dz * dz);
                    samples[0][i] = float(-inside);
                    // Each sector's score is the offset's component along its direction; the best
                    // score wins, the others fall behind by their shortfall.
                    double score[3] = {0, 0, 0};
                    double best = -1e300;
                    for (int f = 0; f < sectors; ++f) {
                        double a = 2 * pi * f / sectors;
                        score[f] = sectors == 1 ? 0 : dx * std::cos(a) + dy * std::sin(a);
                        best = std::max(best, score[f]);
                    }
                    for (int f = 0; f < sectors; ++f)
                        samples[size_t(f + 1)][i] = float(inside + score[f] - best);
                    // Distance to the nearest interface: the bead's surface, or inside it a sector
                    // boundary (half-planes halfway between the sector directions).
                    double d = std::fabs(inside);
                    if (sectors > 1 && inside > 0) {
                        double rho = std::sqrt(dx * dx + dy * dy), sector = 2 * pi / sectors;
                        double phi = std::atan2(dy, dx) + 0.5 * sector;
                        double fromBoundary = std::fabs(phi - sector * std::round(phi / sector));
                        d = std::min(d, rho * std::sin(std::min(fromBoundary, 0.5 * pi)));
                    }
                    sizingSamples[i] = float(std::min(16.0, 2.0 + 0.5 * d));
                }
        std::vector<AbstractScalarField*> list;
        for (auto& s : samples) {
            fields.push_back(std::make_unique<ScalarField<float>>(s.data(), n, n, n));
            list.push_back(fields.back().get());
        }
        volume = std::make_unique<Volume>(list, 0, 0, 0);
        sizing = std::make_unique<ScalarField<float>>(sizingSamples.data(), n, n, n);
    }
    ~BeadVolume() {
        // A field the mesher computed is the caller's, samples included.
        if (volume->getSizingField() && volume->getSizingField() != sizing.get()) {
            auto* computed = static_cast<ScalarField<float>*>(volume->getSizingField());
            delete[] computed->data();
            delete computed;
        }
    }
    std::vector<std::vector<float>> samples;
    std::vector<float> sizingSamples;
    std::unique_ptr<ScalarField<float>> sizing;
    std::vector<std::unique_ptr<ScalarField<float>>> fields;
    std::unique_ptr<Volume> volume;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The eight stages one after another, quietly, each timed; with `computeSizing` the sizing field
// is first computed as stage 1 would (and timed apart), else the bead volume's own is used.
void runPipeline(benchmark::State& state, bool computeSizing) {
    const int n = int(state.range(0));
    const int materials = int(state.range(1));
    static const char* const NAMES[9] = {"sizing_s",     "lattice_s",  "adjacency_s",
                                         "sampling_s",   "alphas_s",   "interfaces_s",
                                         "generalize_s", "snapwarp_s", "stencil_s"};
    double seconds[9] = {};
    double total = 0, peak = 0, base = 0, minSize = 0;
    size_t tets = 0, latticeTets = 0;
    for (auto _ : state) {
        BeadVolume beads(n, materials);
        Quiet quiet(true);
        malloc_trim(0);
        base = statusMB("VmRSS");
        resetPeak();
        RivelMesher mesher(beads.volume.get());
        RivelMesherImp& m = *mesher.implementation();
        auto stage = [&](int k, const std::function<void()>& run) {
            auto t = std::chrono::steady_clock::now();
            run();
            seconds[k] = secondsSince(t);
        };
        stage(0, [&] {
            beads.volume->setSizingField(computeSizing ? m.createSizingField() : beads.sizing.get());
        });
        stage(1, [&] { m.createBackgroundMesh(); });
        latticeTets = m.m_backgroundMesh->tets.size();
        // The smallest size the oracle found, from its console line.
        const std::string console = quiet.sink.str();
        const size_t at = console.find("MinSF = ");
        minSize = at == std::string::npos ? 0 : std::stod(console.substr(at + 8));
        stage(2, [&] { m.buildAdjacency(false); });
        stage(3, [&] { m.sampleVolume(false); });
        stage(4, [&] { m.computeAlphas(false); });
        stage(5, [&] { m.computeInterfaces(false); });
        stage(6, [&] { m.generalizeTets(false); });
        stage(7, [&] { m.snapAndWarpViolations(false); });
        stage(8, [&] { m.stencilBackgroundTets(false); });
        total = 0;
        for (double t : seconds) total += t;
        state.SetIterationTime(total);
        peak = statusMB("VmHWM");
        tets = m.m_stencilsDone ? m.m_backgroundMesh->tets.size() : 0;
    }
    for (int k = computeSizing ? 0 : 1; k < 9; ++k) state.counters[NAMES[k]] = seconds[k];
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
    state.counters["lattice_tets"] = double(latticeTets);
    state.counters["min_size"] = minSize;
    state.counters["tets"] = double(tets);
    state.counters["tets_per_s"] = double(tets) / total;
}

// The stages on a supplied sizing field: 2 voxels at the interfaces, growing by half the distance
// from them up to 16 (about the lattice that the computed field gives the 2-material beads).
void BM_Pipeline(benchmark::State& state) {
    runPipeline(state, false);
}
BENCHMARK(BM_Pipeline)
    ->ArgsProduct({{32, 64, 128}, {2, 4}})
    ->ArgNames({"n", "materials"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// As the one-call entry function meshes a volume without sizing field: the mesher computes it.
void BM_PipelineComputedSizing(benchmark::State& state) {
    runPipeline(state, true);
}
BENCHMARK(BM_PipelineComputedSizing)
    ->ArgsProduct({{32, 64, 128}, {2}})
    ->ArgNames({"n", "materials"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
