// Cost of the sizing field creator on sphere volumes of 32, 64 and 128 voxels a side, with the
// mesher's settings (speed 5, sample factor 2, padding 0, adaptive surface) and with sample factor 1,
// and on the brain atlas of tests/data (51 x 62 x 54 voxels, 9 materials) with voxels of side 1 and
// of 1.25 x 1.25 x 2.5. The phases are timed from the creator's own console lines, which it flushes
// as each phase starts; the labelling alone is timed by repeating its evaluations. Heap use is
// counted by this program's operator new, so the peak is that of the call alone, per run, and per
// pass between its lines. Each run prints on standard error a fingerprint of the returned field and
// of every file written, to compare the output of two builds.
//
// The atlas's sample factor is given in thousandths: 2000 is the mesher's 2 samples per voxel side;
// 1600 gives the same grid of the 1.25 mm atlas from a build whose factor counts samples per unit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <sstream>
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

// Every block carries its size in front, so that delete can count it; aligned blocks too (the
// marching queue's and the marcher's arrays are aligned).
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

// Aligned blocks keep their size just before the returned pointer too; the block itself starts
// `head` bytes earlier, a multiple of the alignment.
size_t alignedHead(size_t alignment) {
    return ((HEADER + alignment - 1) / alignment) * alignment;
}

void* countedAlignedAlloc(size_t size, std::align_val_t align) {
    const size_t alignment = size_t(align), head = alignedHead(alignment);
    void* block = std::aligned_alloc(alignment, ((size + head + alignment - 1) / alignment) * alignment);
    if (!block) throw std::bad_alloc();
    char* p = static_cast<char*>(block) + head;
    *reinterpret_cast<size_t*>(p - sizeof(size_t)) = size;
    const size_t now = liveBytes += size;
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void countedAlignedFree(void* p, std::align_val_t align) {
    if (!p) return;
    char* c = static_cast<char*>(p);
    liveBytes -= *reinterpret_cast<size_t*>(c - sizeof(size_t));
    std::free(c - alignedHead(size_t(align)));
}

} // namespace

void* operator new(size_t size, std::align_val_t align) {
    return countedAlignedAlloc(size, align);
}
void* operator new[](size_t size, std::align_val_t align) {
    return countedAlignedAlloc(size, align);
}
void operator delete(void* p, std::align_val_t align) noexcept {
    countedAlignedFree(p, align);
}
void operator delete[](void* p, std::align_val_t align) noexcept {
    countedAlignedFree(p, align);
}
void operator delete(void* p, size_t, std::align_val_t align) noexcept {
    countedAlignedFree(p, align);
}
void operator delete[](void* p, size_t, std::align_val_t align) noexcept {
    countedAlignedFree(p, align);
}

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

// The nine indicator files of the atlas: gzip-encoded little-endian floats after an attached
// header, read with zlib from where the header ends.
struct AtlasVolume {
    explicit AtlasVolume(const Rivel::vec3& spacing) {
        static const char* const LABELS[9] = {"m00_label0",  "m01_label1",  "m02_label3",
                                              "m03_label4",  "m04_label5",  "m05_label23",
                                              "m06_label24", "m07_label25", "m08_label26"};
        std::vector<Rivel::AbstractScalarField*> list;
        for (const char* label : LABELS) {
            const std::string path =
                std::string(RIVEL_BENCH_DATA_DIR) + "/jhu-white-matter-2mm/jhuwm_" + label + ".nrrd";
            int n[3] = {0, 0, 0};
            samples.emplace_back();
            if (!load(path, n, samples.back())) {
                std::cerr << "Cannot read " << path << std::endl;
                std::exit(1);
            }
            grids.push_back(
                std::make_unique<Rivel::ScalarField<float>>(samples.back().data(), n[0], n[1], n[2]));
            grids.back()->setScale(spacing);
            list.push_back(grids.back().get());
            voxels = samples.back().size();
        }
        Rivel::vec3 size(0, 0, 0);
        volume = std::make_unique<Rivel::Volume>(list, size);
    }

    static bool load(const std::string& path, int n[3], std::vector<float>& out) {
        std::ifstream file(path, std::ios::binary);
        std::string line;
        std::streamoff dataStart = 0;
        while (std::getline(file, line)) {
            dataStart += std::streamoff(line.size() + 1);
            if (line.empty()) break;
            if (line.rfind("sizes: ", 0) == 0) std::istringstream(line.substr(7)) >> n[0] >> n[1] >> n[2];
        }
        out.resize(size_t(n[0]) * size_t(n[1]) * size_t(n[2]));
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || out.empty() || lseek(fd, dataStart, SEEK_SET) != dataStart) return false;
        gzFile gz = gzdopen(fd, "rb");
        const int bytes = int(out.size() * sizeof(float));
        const bool read = gz && gzread(gz, out.data(), unsigned(bytes)) == bytes;
        if (gz) gzclose(gz);
        return read;
    }

    size_t voxels = 0;
    std::vector<std::vector<float>> samples;
    std::vector<std::unique_ptr<Rivel::ScalarField<float>>> grids;
    std::unique_ptr<Rivel::Volume> volume;
};

// FNV-1a over bytes.
std::uint64_t fingerprint(const void* bytes, size_t count, std::uint64_t hash = 1469598103934665603ull) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    return hash;
}

const char* const FILES[5] = {"boundary.nrrd", "boundary_field.nrrd", "medial.nrrd", "feature_field.nrrd",
                              "sizing_field.nrrd"};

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

// One call of the creator on `volume` per iteration, its phases and peaks as counters.
void runCreator(benchmark::State& state, const Rivel::Volume& volume, double f, const std::string& label) {
    std::map<std::string, double> phase;
    double samples = 0;
    size_t peak = 0, fieldBytes = 0;
    double smallest = 0;

    for (auto _ : state) {
        PeakLineClock clock;
        std::streambuf* console = std::cout.rdbuf(&clock);
        const size_t before = liveBytes.load();
        peakBytes = before;
        const auto start = Clock::now();
        Rivel::ScalarField<float>* result =
            Rivel::SizingFieldCreator::createSizingFieldFromVolume(&volume, 5.0f, float(f), 1.0f, 0, true);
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
            float* values = result->data();
            const Rivel::BoundingBox box = result->dataBounds();
            const size_t count = size_t(box.size.x * box.size.y * box.size.z);
            samples = double(count);
            smallest = *std::min_element(values, values + count);
            std::ostringstream line;
            line << "fingerprint " << label << ": field " << std::hex
                 << fingerprint(values, count * sizeof(float));
            for (const char* name : FILES) {
                std::ifstream file(name, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
                line << ", " << name << " " << fingerprint(bytes.data(), bytes.size());
            }
            std::cerr << line.str() << std::endl;
            delete result;
            delete[] values;
        }
    }

    phase["labels_s"] = labellingSeconds(volume, f);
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

void BM_SizingField(benchmark::State& state) {
    const int n = int(state.range(0));
    const double f = double(state.range(1));
    SphereVolume sphere(n, CENTRE_SHIFT);
    runCreator(state, *sphere.volume, f, "sphere " + std::to_string(n) + " factor " + std::to_string(int(f)));
}

void BM_SizingFieldAtlas(benchmark::State& state) {
    const bool coarse = state.range(0) != 0;
    const double f = double(state.range(1)) / 1000.0;
    AtlasVolume atlas(coarse ? Rivel::vec3(1.25, 1.25, 2.5) : Rivel::vec3(1, 1, 1));
    runCreator(state, *atlas.volume, f,
               std::string("atlas ") + (coarse ? "1.25x1.25x2.5" : "1x1x1") + " factor " + std::to_string(f));
}

} // namespace

BENCHMARK(BM_SizingFieldAtlas)
    ->ArgNames({"coarse", "factor_milli"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({1, 1600})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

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
