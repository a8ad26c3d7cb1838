// Cost of the sizing field creator on sphere volumes of 32, 64 and 128 voxels a side, with the
// mesher's settings (speed 5, sample factor 2, padding 0, adaptive surface) and with sample factor 1.
// The phases are timed from the creator's own console lines, which it flushes as each phase starts;
// the labelling alone is timed by repeating its evaluations. Heap use is counted by this program's
// operator new, so the peak is that of the call alone, per run, and per pass between its lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "InverseField.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "Volume.h"

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};

// Every block carries its size in front, so that delete can count it.
constexpr size_t HEADER = alignof(std::max_align_t);

void* countedAlloc(size_t size) {
    void* block = std::malloc(size + HEADER);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = size;
    const size_t now = liveBytes += size;
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + HEADER;
}

void countedFree(void* p) {
    if (!p) return;
    void* block = static_cast<char*>(p) - HEADER;
    liveBytes -= *static_cast<size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(size_t size) {
    return countedAlloc(size);
}
void* operator new[](size_t size) {
    return countedAlloc(size);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    countedFree(p);
}

namespace {

using Clock = std::chrono::steady_clock;

// Puts the sphere's centre on a sample of both the factor-1 and the factor-2 grid's ridge search: on a
// sample corner the ridge runs between samples on all three axes, which both medial passes miss.
const double CENTRE_SHIFT = 0.25;

// Swallows the console and notes when each line began to be written, and the heap's peak over
// the stretch before it (since the previous line began).
class PeakLineClock : public RivelBench::LineClock {
public:
    std::vector<size_t> peaksBefore; // [line]: the peak of the stretch that ended when it began
    size_t peakAfterLast = 0;        // set by finish()

    // Closes the last stretch.
    void finish() { peakAfterLast = peakBytes.exchange(liveBytes.load()); }

protected:
    void lineBegins() override { m_peak = peakBytes.exchange(liveBytes.load()); }
    void lineEnded() override { peaksBefore.push_back(m_peak); }

private:
    size_t m_peak = 0;
};

// A voxel sphere as the application imports it: one float grid (signed distance, positive inside)
// and its negation as the second material.
struct SphereVolume {
    SphereVolume(int n, double centreShift)
        : samples(size_t(n) * n * n), field(samples.data(), n, n, n), outside(&field) {
        const double c = 0.5 * n + centreShift, r = 0.35 * n;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const double dx = x + 0.5 - c, dy = y + 0.5 - c, dz = z + 0.5 - c;
                    samples[size_t(x) + size_t(n) * (size_t(y) + size_t(n) * size_t(z))] =
                        float(r - std::sqrt(dx * dx + dy * dy + dz * dz));
                }
        volume = std::make_unique<Rivel::Volume>(std::vector<Rivel::AbstractScalarField*>{&field, &outside},
                                                 0, 0, 0);
    }
    std::vector<float> samples;
    Rivel::ScalarField<float> field;
    Rivel::InverseScalarField outside;
    std::unique_ptr<Rivel::Volume> volume;
};

// The labelling's evaluations alone: every material at every sample centre.
double labellingSeconds(const Rivel::Volume& volume, double f) {
    const Rivel::vec3 size = volume.bounds().size;
    const int W = int(size.x * f), H = int(size.y * f), D = int(size.z * f);
    const auto start = Clock::now();
    int labels = 0;
    for (int k = 0; k < D; ++k)
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                const float x = float((i + 0.5) / f), y = float((j + 0.5) / f), z = float((k + 0.5) / f);
                labels += volume.valueAt(x, y, z, 1) > volume.valueAt(x, y, z, 0);
            }
    benchmark::DoNotOptimize(labels);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_SizingField(benchmark::State& state) {
    const int n = int(state.range(0));
    const double f = double(state.range(1));
    SphereVolume sphere(n, CENTRE_SHIFT);
    std::map<std::string, double> phase;
    size_t peak = 0, fieldBytes = 0;
    double smallest = 0;

    for (auto _ : state) {
        PeakLineClock clock;
        std::streambuf* console = std::cout.rdbuf(&clock);
        const size_t before = liveBytes.load();
        peakBytes = before;
        const auto start = Clock::now();
        Rivel::ScalarField<float>* result = Rivel::SizingFieldCreator::createSizingFieldFromVolume(
            sphere.volume.get(), 5.0f, float(f), 1.0f, 0, true);
        const auto end = Clock::now();
        std::cout.rdbuf(console);
        clock.finish();
        fieldBytes = liveBytes.load() - before;
        peak = 0;
        auto above = [before](size_t p) { return p > before ? p - before : size_t(0); };
        for (size_t p : clock.peaksBefore) peak = std::max(peak, above(p));
        peak = std::max(peak, above(clock.peakAfterLast));

        // The first line that starts with `prefix`.
        auto lineIndex = [&clock](const std::string& prefix) {
            for (size_t i = 0; i < clock.lines.size(); ++i)
                if (clock.lines[i].first.rfind(prefix, 0) == 0) return i;
            std::cerr << "No console line starts with '" << prefix << "'" << std::endl;
            std::exit(1);
        };
        // When it began to be written.
        auto t = [&clock, &lineIndex](const std::string& prefix) {
            return clock.lines[lineIndex(prefix)].second;
        };
        // The heap's peak, above what was live before the call, from one line to another.
        auto peakBetween = [&](const std::string& from, const std::string& to) {
            size_t p = 0;
            for (size_t i = lineIndex(from) + 1; i <= lineIndex(to); ++i)
                p = std::max(p, clock.peaksBefore[i]);
            return double(p - before) / (1024.0 * 1024.0);
        };
        const auto interfacesDone = t("Writing file 'boundary.nrrd'");
        const double fileSeconds =
            seconds(interfacesDone, t("\tComputing the distance transform")) +
            seconds(t("Writing file 'boundary_field.nrrd'"),
                    t("\tSearching for discontinuity in the distance field")) +
            seconds(t("Writing file 'medial.nrrd'"),
                    t("\tComputing the feature size at the boundary vertices")) +
            seconds(t("Writing file 'feature_field.nrrd'"),
                    t("\tComputing the sizing field in the interior vertices")) +
            seconds(t("Writing file 'sizing_field.nrrd'"), t("Deallocating VoxelMesh!: "));
        phase["labels+interfaces_s"] = seconds(start, interfacesDone);
        phase["distance_s"] =
            seconds(t("\tComputing the distance transform"), t("Writing file 'boundary_field.nrrd'"));
        phase["medial_s"] = seconds(t("\tSearching for discontinuity in the distance field"),
                                    t("Writing file 'medial.nrrd'"));
        phase["feature+padding_s"] = seconds(t("\tComputing the feature size at the boundary vertices"),
                                             t("Writing file 'feature_field.nrrd'"));
        phase["grading_s"] = seconds(t("\tComputing the sizing field in the interior vertices"),
                                     t("Sizing Field Creating! Returning it.."));
        phase["convert_s"] =
            seconds(t("Sizing Field Creating! Returning it.."), t("Writing file 'sizing_field.nrrd'"));
        phase["files_s"] = fileSeconds;
        phase["teardown_s"] = seconds(t("Deallocating VoxelMesh!: "), end);
        phase["peak_distance_MiB"] =
            peakBetween("\tComputing the distance transform", "Writing file 'boundary_field.nrrd'");
        phase["peak_medial_MiB"] =
            peakBetween("\tSearching for discontinuity in the distance field", "Writing file 'medial.nrrd'");
        phase["peak_feature+padding_MiB"] = peakBetween(
            "\tComputing the feature size at the boundary vertices", "Writing file 'feature_field.nrrd'");
        phase["peak_grading_MiB"] = peakBetween("\tComputing the sizing field in the interior vertices",
                                                "Sizing Field Creating! Returning it..");

        if (result) {
            float* samples = result->data();
            const Rivel::BoundingBox box = result->dataBounds();
            smallest = *std::min_element(samples, samples + size_t(box.size.x * box.size.y * box.size.z));
            delete result;
            delete[] samples;
        }
    }

    const double samples = std::pow(double(int(n * f)), 3);
    phase["labels_s"] = labellingSeconds(*sphere.volume, f);
    for (const auto& [name, value] : phase) state.counters[name] = value;
    state.counters["samples"] = samples;
    // About the radius (0.35 n) when the medial axis was found, 1e10/f when it was not.
    state.counters["min_size"] = smallest;
    state.counters["peak_MiB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["peak_B/sample"] = double(peak) / samples;
    state.counters["result_B/sample"] = double(fieldBytes) / samples;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_SizingField)
    ->ArgNames({"voxels", "factor"})
    ->Args({32, 1})
    ->Args({64, 1})
    ->Args({128, 1})
    ->Args({32, 2})
    ->Args({64, 2})
    ->Args({128, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The creator writes fixed file names into the working directory.
    char dir[] = "/tmp/rivel_bench_sizing_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        std::cerr << "Cannot make a scratch directory for the sizing benchmark." << std::endl;
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name :
         {"boundary.nrrd", "boundary_field.nrrd", "medial.nrrd", "feature_field.nrrd", "sizing_field.nrrd"})
        unlink(name);
    rmdir(dir);
    return 0;
}
