// The whole mesher, stage by stage, on beads in an n³ voxel volume (n = 32, 64, 128): 2 materials
// (beads and the rest) or 4 (every bead split into three sectors); and on the brain atlas of
// tests/data (51 x 62 x 54 voxels, 9 materials) at full resolution with the sizing field the mesher
// computes, once with voxels of side 1 and once of 1.25 x 1.25 x 2.5. Reports for each of the eight
// stages (and the sizing field, when the mesher computes it) its seconds and its peak resident
// memory (VmHWM, reset as the stage begins), and over the whole road the peak, the bytes of that
// peak per input voxel and per output tet, the lattice and output tets, the smallest size the
// oracle found and the output tets per second. Every volume runs on 1, 2, 4 and all threads (the
// last argument; 0 is the mesher's default). Each run also prints that table, stage by stage with
// its bytes per voxel and per output tet, on standard error.
//
// Run from a Release build (the atlas needs Teem to read its files; its runs take gigabytes, so run
// them one at a time on a shared machine):
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRIVEL_BUILD_BENCH=ON
//   cmake --build build/bench --target bench_pipeline && (cd /tmp && <build>/bench/bench_pipeline)
//   (cd /tmp && flock /tmp/rivel-bigmem.lock <build>/bench/bench_pipeline --benchmark_filter=Atlas)
#include <benchmark/benchmark.h>
#ifdef RIVEL_BENCH_HAVE_TEEM
#include <teem/nrrd.h>
#endif

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The brain atlas's nine indicator files, read through Teem as float grids, with the voxel scale
// the benchmark gives them (the files' own 2 mm spacing is not used).
struct AtlasVolume {
    AtlasVolume(const vec3& scale) {
#ifdef RIVEL_BENCH_HAVE_TEEM
        static const char* const FILES[9] = {"m00_label0",  "m01_label1",  "m02_label3",
                                             "m03_label4",  "m04_label5",  "m05_label23",
                                             "m06_label24", "m07_label25", "m08_label26"};
        std::vector<AbstractScalarField*> list;
        for (const char* name : FILES) {
            const std::string path = std::string(RIVEL_BENCH_DATA_DIR) + "/jhu-white-matter-2mm/jhuwm_" + name + ".nrrd";
            Nrrd* file = nrrdNew();
            Nrrd* asFloat = nrrdNew();
            if (nrrdLoad(file, path.c_str(), nullptr) || nrrdConvert(asFloat, file, nrrdTypeFloat)) {
                char* why = biffGetDone(NRRD);
                error = path + ": " + why;
                free(why);
                nrrdNuke(file);
                nrrdNuke(asFloat);
                return;
            }
            const int n[3] = {int(file->axis[0].size), int(file->axis[1].size), int(file->axis[2].size)};
            const size_t count = size_t(n[0]) * size_t(n[1]) * size_t(n[2]);
            const float* data = static_cast<const float*>(asFloat->data);
            samples.emplace_back(data, data + count);
            nrrdNuke(file);
            nrrdNuke(asFloat);
            fields.push_back(std::make_unique<ScalarField<float>>(samples.back().data(), n[0], n[1], n[2]));
            fields.back()->setScale(scale);
            list.push_back(fields.back().get());
            voxels = count;
        }
        volume = std::make_unique<Volume>(list, 0, 0, 0);
#else
        (void)scale;
        error = "built without Teem, which reads the atlas files";
#endif
    }
    ~AtlasVolume() {
        if (volume && volume->getSizingField()) {
            auto* computed = static_cast<ScalarField<float>*>(volume->getSizingField());
            delete[] computed->data();
            delete computed;
        }
    }
    std::string error;
    size_t voxels = 0;
    std::vector<std::vector<float>> samples;
    std::vector<std::unique_ptr<ScalarField<float>>> fields;
    std::unique_ptr<Volume> volume;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int STAGES = 9;
const char* const STAGE_NAMES[STAGES] = {"sizing",     "lattice",  "adjacency", "sampling", "alphas",
                                         "interfaces", "generalize", "snapwarp", "stencil"};

// The eight stages one after another, quietly, each timed and its peak taken; with `sizing` null
// the sizing field is first computed as stage 1 would (and timed apart).
void runPipeline(benchmark::State& state, Volume* volume, AbstractScalarField* sizing, size_t voxels,
                 std::string label, int threads) {
    double seconds[STAGES] = {}, stagePeak[STAGES] = {};
    double total = 0, peak = 0, base = 0, minSize = 0;
    size_t tets = 0, latticeTets = 0;
    int usedThreads = 1;
    for (auto _ : state) {
        volume->setSizingField(sizing);
        Quiet quiet(true);
        malloc_trim(0);
        base = statusMB("VmRSS");
        peak = base;
        RivelMesher mesher(volume);
        mesher.setThreadCount(threads);
        usedThreads = mesher.threadCount();
        RivelMesherImp& m = *mesher.implementation();
        auto stage = [&](int k, const std::function<void()>& run) {
            resetPeak();
            auto t = std::chrono::steady_clock::now();
            run();
            seconds[k] = secondsSince(t);
            stagePeak[k] = statusMB("VmHWM");
            peak = std::max(peak, stagePeak[k]);
        };
        if (!sizing) stage(0, [&] { volume->setSizingField(m.createSizingField()); });
        stage(1, [&] { m.createBackgroundMesh(); });
        latticeTets = m.m_backgroundMesh ? m.m_backgroundMesh->tets.size() : 0;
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
        tets = m.m_stencilsDone ? m.m_backgroundMesh->tets.size() : 0;
    }
    const int first = sizing ? 1 : 0;
    label += ", " + std::to_string(usedThreads) + (usedThreads == 1 ? " thread" : " threads");
    const double MB = 1024.0 * 1024.0;
    for (int k = first; k < STAGES; ++k) {
        state.counters[std::string(STAGE_NAMES[k]) + "_s"] = seconds[k];
        state.counters[std::string(STAGE_NAMES[k]) + "_MB"] = stagePeak[k];
    }
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
    state.counters["B_per_voxel"] = peak * MB / double(voxels);
    state.counters["B_per_tet"] = tets ? peak * MB / double(tets) : 0;
    state.counters["lattice_tets"] = double(latticeTets);
    state.counters["min_size"] = minSize;
    state.counters["tets"] = double(tets);
    state.counters["tets_per_s"] = double(tets) / total;
    state.counters["threads"] = usedThreads;

    std::fprintf(stderr, "\n%s: %zu voxels, %zu lattice tets, %zu output tets, %.1f s, peak %.0f MB\n",
                 label.c_str(), voxels, latticeTets, tets, total, peak);
    std::fprintf(stderr, "  %-11s %9s %9s %11s %9s\n", "stage", "seconds", "peak MB", "B/voxel", "B/tet");
    for (int k = first; k < STAGES; ++k)
        std::fprintf(stderr, "  %-11s %9.3f %9.0f %11.0f %9.0f\n", STAGE_NAMES[k], seconds[k], stagePeak[k],
                     stagePeak[k] * MB / double(voxels), tets ? stagePeak[k] * MB / double(tets) : 0.0);
}

// The thread counts of every run: 0 stands for the mesher's default, the machine's cores (or
// RIVEL_THREADS when set).
const std::vector<int64_t> THREAD_COUNTS = {1, 2, 4, 0};

void runBeads(benchmark::State& state, bool computeSizing) {
    const int n = int(state.range(0));
    const int materials = int(state.range(1));
    const int threads = int(state.range(2));
    BeadVolume beads(n, materials);
    const std::string label = std::string(computeSizing ? "beads, computed sizing" : "beads") +
                              ", n " + std::to_string(n) + ", " + std::to_string(materials) + " materials";
    runPipeline(state, beads.volume.get(), computeSizing ? nullptr : beads.sizing.get(), size_t(n) * n * n,
                label, threads);
}

// The stages on a supplied sizing field: 2 voxels at the interfaces, growing by half the distance
// from them up to 16 (about the lattice that the computed field gives the 2-material beads).
void BM_Pipeline(benchmark::State& state) {
    runBeads(state, false);
}
BENCHMARK(BM_Pipeline)
    ->ArgsProduct({{32, 64, 128}, {2, 4}, THREAD_COUNTS})
    ->ArgNames({"n", "materials", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// As the one-call entry function meshes a volume without sizing field: the mesher computes it.
void BM_PipelineComputedSizing(benchmark::State& state) {
    runBeads(state, true);
}
BENCHMARK(BM_PipelineComputedSizing)
    ->ArgsProduct({{32, 64, 128}, {2}, THREAD_COUNTS})
    ->ArgNames({"n", "materials", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The default road on real data: the atlas with the sizing field the mesher computes. Spacing 0:
// voxels of side 1; 1: voxels of 1.25 x 1.25 x 2.5, as a scan's anisotropic spacing gives them.
void BM_PipelineAtlas(benchmark::State& state) {
    const bool anisotropic = state.range(0) == 1;
    const int threads = int(state.range(1));
    AtlasVolume atlas(anisotropic ? vec3(1.25, 1.25, 2.5) : vec3(1, 1, 1));
    if (!atlas.error.empty()) {
        state.SkipWithError(atlas.error.c_str());
        return;
    }
    runPipeline(state, atlas.volume.get(), nullptr, atlas.voxels,
                anisotropic ? "atlas, voxels 1.25 x 1.25 x 2.5" : "atlas, voxels of side 1", threads);
}
BENCHMARK(BM_PipelineAtlas)
    ->ArgsProduct({{0, 1}, THREAD_COUNTS})
    ->ArgNames({"spacing", "threads"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
