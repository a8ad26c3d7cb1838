// Evaluation cost of the voxel field's evaluators. The trilinear valueAt is the mesher's hot path;
// it is measured through the virtual interface (as a volume calls it), directly, and against a
// plain unguarded trilinear loop to show what the index guards cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "ScalarField.h"

using namespace Rivel;

namespace {

// Samples per axis. With the 0.5 scale set below, the grid spans 0 to 32 along each axis.
const int N = 64;

// The input every benchmark here shares. `samples` has to stay declared before `field`: members
// are initialised in declaration order, and the field's constructor is given samples.data().
struct Setup {
    std::vector<float> samples;
    FloatField field;
    std::vector<vec3> points;
    Setup() : samples(size_t(N) * N * N), field(samples.data(), N, N, N) {
        // The fixed seed repeats the same samples and points on each run, so timings can be
        // compared.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> value(0, 1);
        for (float& s : samples) s = value(rng);
        field.setScale(vec3(0.5, 0.5, 0.5));
        // From -1 to 33, one unit past the grid on both sides, so some points also take the
        // evaluators through the border.
        std::uniform_real_distribution<double> coord(-1, N * 0.5 + 1);
        // The count must remain a power of two, because run() wraps its index with a mask.
        for (int i = 0; i < 4096; ++i) points.emplace_back(coord(rng), coord(rng), coord(rng));
    }
};
// Built on the first call. The benchmarks call it ahead of their timed loop, so filling the grid
// is not measured.
Setup& setup() {
    static Setup s;
    return s;
}

// The same interpolation without the empty-grid test, the base-index guard or 64-bit indices.
double unguardedTrilinear(const float* data, int w, int h, int d, double inv, double x, double y, double z) {
    // Sample i sits at (i + 0.5) / inv. With inv = 2, x = 3.3 gives gx = 6.1: base sample 6,
    // fraction 0.1.
    const double gx = x * inv - 0.5, gy = y * inv - 0.5, gz = z * inv - 0.5;
    // floor, not truncation: gx = -0.3 must give base -1 and fraction 0.7, where a plain cast
    // would give 0.
    const int bx = int(std::floor(gx)), by = int(std::floor(gy)), bz = int(std::floor(gz));
    const double fx = gx - std::floor(gx), fy = gy - std::floor(gy), fz = gz - std::floor(gz);
    // Clamping repeats the border sample. Beyond the grid both corners of an axis get the same
    // index, so the value stays constant along it.
    auto c = [](int k, int last) { return k < 0 ? 0 : (k > last ? last : k); };
    const int x0 = c(bx, w - 1), x1 = c(bx + 1, w - 1), y0 = c(by, h - 1), y1 = c(by + 1, h - 1);
    const int z0 = c(bz, d - 1), z1 = c(bz + 1, d - 1);
    // x runs fastest. An int index suffices for 64³ = 262144 samples.
    auto s = [&](int i, int j, int k) { return double(data[i + w * (j + h * k)]); };
    const double X[2] = {1 - fx, fx}, Y[2] = {1 - fy, fy}, Z[2] = {1 - fz, fz};
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1}, zs[2] = {z0, z1};
    double v = 0;
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
            for (int r = 0; r < 2; ++r) v += s(xs[p], ys[q], zs[r]) * ((X[p] * Y[q]) * Z[r]);
    return v;
}

// A template rather than a function pointer, so that the compiler can inline the evaluator into
// the loop.
template <typename F> void run(benchmark::State& state, F f) {
    const auto& pts = setup().points;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(pts[i]));
        // Wraps without a division: 4095 + 1 = 4096, and 4096 & 4095 = 0.
        i = (i + 1) & (pts.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

static void BM_TrilinearVirtual(benchmark::State& state) {
    const AbstractScalarField* f = &setup().field;
    run(state, [f](const vec3& p) { return f->valueAt(p); });
}
static void BM_TrilinearDirect(benchmark::State& state) {
    const FloatField& f = setup().field;
    // The qualified name turns off virtual dispatch, which leaves the evaluation itself to compare
    // with BM_TrilinearVirtual.
    run(state, [&f](const vec3& p) { return f.FloatField::valueAt(p.x, p.y, p.z); });
}
static void BM_TrilinearUnguarded(benchmark::State& state) {
    const float* data = setup().samples.data();
    // 2.0 is the inverse of the 0.5 scale in Setup; the two must change together.
    run(state, [data](const vec3& p) { return unguardedTrilinear(data, N, N, N, 2.0, p.x, p.y, p.z); });
}
static void BM_TrilinearGradient(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.gradientAt(p).x; });
}
static void BM_Tricubic(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.tricubicValueAt(p); });
}
static void BM_CachedTricubic(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.cachedTricubicValueAt(p); });
}
static void BM_CachedTricubicGradient(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.cachedTricubicGradientAt(p).x; });
}
static void BM_KeysConvolution(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.convolutionTricubicValueAt(p); });
}
static void BM_BSplineValue(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.convolutionValueAt(p); });
}
static void BM_BSplineGradient(benchmark::State& state) {
    const FloatField& f = setup().field;
    run(state, [&f](const vec3& p) { return f.convolutionGradientAt(p).x; });
}

BENCHMARK(BM_TrilinearVirtual);
BENCHMARK(BM_TrilinearDirect);
BENCHMARK(BM_TrilinearUnguarded);
BENCHMARK(BM_TrilinearGradient);
BENCHMARK(BM_Tricubic);
BENCHMARK(BM_CachedTricubic);
BENCHMARK(BM_CachedTricubicGradient);
BENCHMARK(BM_KeysConvolution);
BENCHMARK(BM_BSplineValue);
BENCHMARK(BM_BSplineGradient);

BENCHMARK_MAIN();
