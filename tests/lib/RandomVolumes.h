#pragma once
// Seeded random volumes and what the mesh of each must be. A case is a handful of parameters (box,
// materials, pattern, noise, ties, an absent material, the sizing field) drawn from a seed; the
// volume is drawn from the case's own seed, so that a case can be written as one line, read back
// and shrunk parameter by parameter while it still fails. Free of the test framework: the CI test
// and the long benchmark run share it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "MeshReport.h"
#include "Rivel.h"
#include "ScalarField.h"
#include "Volume.h"

namespace RivelTest {

// splitmix64: the same stream on every platform, unlike the standard distributions.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // In [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // In [lo, hi], both ends included.
    int integer(int lo, int hi) { return lo + int(next() % std::uint64_t(hi - lo + 1)); }
    bool chance(double p) { return uniform() < p; }
    template <typename T> const T& pick(const std::vector<T>& items) {
        return items[size_t(integer(0, int(items.size()) - 1))];
    }

private:
    std::uint64_t m_state;
};

// How the materials are laid out.
enum class Pattern {
    Constant,       // one material everywhere
    Blobs,          // balls, some touching, in a background material
    SmoothedLabels, // a random label per voxel, blurred
    Sheets,         // thin slabs, possibly crossing, in a background material
    Octants,        // the eight octants around a point, alternating materials that touch at corners
    Checkerboard,   // cubic blocks of one to four voxels
};
// Where the sizing field comes from.
enum class Sizing {
    Computed, // none supplied: the mesher computes it
    Constant, // one value everywhere
    Random,   // an independent value per voxel
    Hostile,  // random, with zero, negative, tiny, infinite and NaN samples among them
};

// The names a case's line uses.
template <typename E> struct Named {
    E value;
    const char* name;
};
inline constexpr Named<Pattern> PATTERN_NAMES[] = {
    {Pattern::Constant, "constant"}, {Pattern::Blobs, "blobs"},     {Pattern::SmoothedLabels, "smoothed"},
    {Pattern::Sheets, "sheets"},     {Pattern::Octants, "octants"}, {Pattern::Checkerboard, "checkerboard"}};
inline constexpr Named<Sizing> SIZING_NAMES[] = {{Sizing::Computed, "computed"},
                                                 {Sizing::Constant, "constant"},
                                                 {Sizing::Random, "random"},
                                                 {Sizing::Hostile, "hostile"}};

template <typename E, size_t N> const char* nameIn(const Named<E> (&table)[N], E value) {
    for (const Named<E>& n : table)
        if (n.value == value) return n.name;
    return "?";
}
// False when the name is not in the table.
template <typename E, size_t N> bool valueIn(const Named<E> (&table)[N], const std::string& name, E& value) {
    for (const Named<E>& n : table)
        if (name == n.name) {
            value = n.value;
            return true;
        }
    return false;
}
inline const char* nameOf(Pattern p) {
    return nameIn(PATTERN_NAMES, p);
}
inline const char* nameOf(Sizing s) {
    return nameIn(SIZING_NAMES, s);
}

// The ranges a run draws its cases from.
struct CaseLimits {
    int maxSide = 40;
    int maxMaterials = 6;
    double minSize = 0.5; // smallest supplied sizing value, in voxels
    double maxSize = 8;
    bool hostileSizing = true;
    // Hostile sizes include 1e-30, which asks for refinement to the octree's last level.
    bool tinySizes = true;
};

struct RandomCase {
    std::uint64_t seed = 1; // of the volume's content
    int size[3] = {8, 8, 8};
    int materials = 2;
    Pattern pattern = Pattern::Blobs;
    double noise = 0;    // fraction of voxels given a random material
    bool ties = false;   // material 1 copies material 0 over the lower half in x: exact ties
    bool absent = false; // the last material never wins anywhere
    Sizing sizing = Sizing::Computed;
    double sizingValue = 2; // the constant, or the random field's smallest value, in voxels
    bool tinySizes = true;  // hostile sizes may be tiny

    long voxels() const { return long(size[0]) * size[1] * size[2]; }

    // One line that parse() reads back.
    std::string describe() const {
        std::ostringstream s;
        s << "seed=" << seed << " size=" << size[0] << "x" << size[1] << "x" << size[2]
          << " materials=" << materials << " pattern=" << nameOf(pattern) << " noise=" << noise
          << " ties=" << ties << " absent=" << absent << " sizing=" << nameOf(sizing)
          << " value=" << sizingValue << " tiny=" << tinySizes;
        return s.str();
    }

    static bool parse(const std::string& line, RandomCase& c) {
        std::istringstream in(line);
        std::string item;
        while (in >> item) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) return false;
            const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
            if (key == "seed") {
                c.seed = std::stoull(value);
            } else if (key == "size") {
                if (std::sscanf(value.c_str(), "%dx%dx%d", &c.size[0], &c.size[1], &c.size[2]) != 3)
                    return false;
            } else if (key == "materials") {
                c.materials = std::stoi(value);
            } else if (key == "pattern") {
                if (!valueIn(PATTERN_NAMES, value, c.pattern)) return false;
            } else if (key == "noise") {
                c.noise = std::stod(value);
            } else if (key == "ties") {
                c.ties = value == "1";
            } else if (key == "absent") {
                c.absent = value == "1";
            } else if (key == "sizing") {
                if (!valueIn(SIZING_NAMES, value, c.sizing)) return false;
            } else if (key == "value") {
                c.sizingValue = std::stod(value);
            } else if (key == "tiny") {
                c.tinySizes = value == "1";
            } else {
                return false;
            }
        }
        return c.size[0] >= 1 && c.size[1] >= 1 && c.size[2] >= 1 && c.materials >= 1;
    }

    // The case of a run's seed: boxes from 1 voxel to the limit, often thin or non-cubic.
    static RandomCase draw(std::uint64_t runSeed, const CaseLimits& limits) {
        SeededRandom r(runSeed * 0x2545f4914f6cdd1dull + 12345);
        RandomCase c;
        c.seed = r.next() >> 16;
        const int side = r.integer(1, limits.maxSide);
        for (int& s : c.size) s = side;
        const double shape = r.uniform();
        if (shape < 0.3) {
            for (int& s : c.size) s = r.integer(1, limits.maxSide); // non-cubic
        } else if (shape < 0.5) {
            c.size[r.integer(0, 2)] = r.integer(1, 3); // thin
        }
        c.materials = r.integer(2, limits.maxMaterials);
        c.pattern = r.pick(std::vector<Pattern>{Pattern::Constant, Pattern::Blobs, Pattern::Blobs,
                                                Pattern::SmoothedLabels, Pattern::Sheets, Pattern::Sheets,
                                                Pattern::Octants, Pattern::Checkerboard});
        c.noise = r.pick(std::vector<double>{0, 0, 0, 0.01, 0.05, 0.2});
        c.ties = r.chance(0.15);
        c.absent = r.chance(0.15);
        std::vector<Sizing> sizings{Sizing::Computed, Sizing::Computed, Sizing::Computed, Sizing::Constant,
                                    Sizing::Random};
        if (limits.hostileSizing) sizings.push_back(Sizing::Hostile);
        c.sizing = r.pick(sizings);
        c.sizingValue = r.uniform(limits.minSize, limits.maxSize);
        c.tinySizes = limits.tinySizes;
        return c;
    }
};

// The volume of a case: one float grid per material over the box, sampled at voxel centres as an
// imported NRRD volume is, and the supplied sizing grid if any.
class RandomVolume {
public:
    explicit RandomVolume(const RandomCase& c) : m_case(c) {
        const int nx = c.size[0], ny = c.size[1], nz = c.size[2];
        const size_t n = size_t(c.voxels());
        const int M = std::max(1, c.materials);
        m_samples.assign(size_t(M), std::vector<float>(n, 0.0f));
        SeededRandom r(c.seed);
        fill(r);

        // Noise: single voxels of a random material.
        if (c.noise > 0)
            for (size_t i = 0; i < n; ++i)
                if (r.chance(c.noise)) setOneHot(i, r.integer(0, M - 1));
        // Ties: where material 1 copies material 0, material 0 wins (the lower index).
        if (c.ties && M >= 2)
            for (int k = 0; k < nz; ++k)
                for (int j = 0; j < ny; ++j)
                    for (int i = 0; i < nx / 2 + 1 && i < nx; ++i) {
                        const size_t v = index(i, j, k);
                        m_samples[1][v] = m_samples[0][v];
                    }
        // Absent: below every other material everywhere.
        if (c.absent && M >= 2)
            for (size_t i = 0; i < n; ++i) {
                float lowest = std::numeric_limits<float>::max();
                for (int m = 0; m + 1 < M; ++m) lowest = std::min(lowest, m_samples[size_t(m)][i]);
                m_samples[size_t(M - 1)][i] = lowest - 1.0f;
            }

        std::vector<Rivel::AbstractScalarField*> list;
        for (auto& s : m_samples) {
            m_fields.push_back(std::make_unique<Rivel::ScalarField<float>>(s.data(), nx, ny, nz));
            list.push_back(m_fields.back().get());
        }
        m_volume = std::make_unique<Rivel::Volume>(list, 0, 0, 0);
        makeSizing(r);
    }
    ~RandomVolume() {
        // A field that the mesher computed is the caller's, samples included.
        Rivel::AbstractScalarField* s = m_volume->getSizingField();
        if (s && s != m_sizing.get()) {
            auto* computed = static_cast<Rivel::ScalarField<float>*>(s);
            delete[] computed->data();
            delete computed;
        }
    }
    RandomVolume(const RandomVolume&) = delete;
    RandomVolume& operator=(const RandomVolume&) = delete;

    Rivel::Volume& volume() { return *m_volume; }
    // The cube that the lattice, and so the mesh, covers: the box's longest side.
    Rivel::BoundingBox cube() const {
        const double side = std::max({m_case.size[0], m_case.size[1], m_case.size[2]});
        return Rivel::BoundingBox(Rivel::vec3(0, 0, 0), Rivel::vec3(side, side, side));
    }

    // What each material owns of the continuous volume (the material of largest value, the lowest
    // index on a tie), measured on `perAxis`^3 points per voxel: in all, and in its regions of at
    // least a voxel (points of one material joined through faces). The exterior label, last, is the
    // cube beyond the box.
    struct Reference {
        std::vector<double> total, inRegionsOfAVoxel;
    };
    Reference referenceVolumes(int perAxis = 4) const {
        const int M = int(m_samples.size());
        const int nx = m_case.size[0] * perAxis, ny = m_case.size[1] * perAxis, nz = m_case.size[2] * perAxis;
        const size_t points = size_t(nx) * size_t(ny) * size_t(nz);
        const double cell = 1.0 / perAxis, weight = cell * cell * cell;
        std::vector<std::uint8_t> label(points);
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const Rivel::vec3 p((i + 0.5) * cell, (j + 0.5) * cell, (k + 0.5) * cell);
                    label[size_t(i) + size_t(nx) * (size_t(j) + size_t(ny) * size_t(k))] =
                        std::uint8_t(m_volume->maxAt(p));
                }
        Reference r{std::vector<double>(size_t(M) + 1, 0.0), std::vector<double>(size_t(M) + 1, 0.0)};
        std::vector<bool> seen(points, false);
        std::vector<size_t> stack;
        for (size_t start = 0; start < points; ++start) {
            if (seen[start]) continue;
            seen[start] = true;
            stack.push_back(start);
            size_t count = 0;
            while (!stack.empty()) {
                const size_t p = stack.back();
                stack.pop_back();
                ++count;
                const int i = int(p % size_t(nx)), j = int((p / size_t(nx)) % size_t(ny)),
                          k = int(p / (size_t(nx) * size_t(ny)));
                const int steps[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
                for (const auto& d : steps) {
                    const int a = i + d[0], b = j + d[1], c = k + d[2];
                    if (a < 0 || b < 0 || c < 0 || a >= nx || b >= ny || c >= nz) continue;
                    const size_t q = size_t(a) + size_t(nx) * (size_t(b) + size_t(ny) * size_t(c));
                    if (seen[q] || label[q] != label[p]) continue;
                    seen[q] = true;
                    stack.push_back(q);
                }
            }
            const double volume = double(count) * weight;
            r.total[label[start]] += volume;
            if (volume >= 1.0) r.inRegionsOfAVoxel[label[start]] += volume;
        }
        const Rivel::BoundingBox c = cube();
        r.total[size_t(M)] = r.inRegionsOfAVoxel[size_t(M)] =
            c.size.x * c.size.y * c.size.z - double(m_case.voxels());
        return r;
    }

private:
    size_t index(int i, int j, int k) const {
        return size_t(i) + size_t(m_case.size[0]) * (size_t(j) + size_t(m_case.size[1]) * size_t(k));
    }
    Rivel::vec3 centre(int i, int j, int k) const { return Rivel::vec3(i + 0.5, j + 0.5, k + 0.5); }
    void setOneHot(size_t v, int material) {
        for (size_t m = 0; m < m_samples.size(); ++m) m_samples[m][v] = m == size_t(material) ? 1.0f : 0.0f;
    }
    template <typename F> void forEachVoxel(F f) {
        for (int k = 0; k < m_case.size[2]; ++k)
            for (int j = 0; j < m_case.size[1]; ++j)
                for (int i = 0; i < m_case.size[0]; ++i) f(i, j, k, index(i, j, k));
    }
    // A material other than the background (0), or 0 when there is only one.
    int foreground(SeededRandom& r) const {
        return m_samples.size() < 2 ? 0 : r.integer(1, int(m_samples.size()) - 1);
    }
    Rivel::vec3 pointInBox(SeededRandom& r, double margin) const {
        return Rivel::vec3(r.uniform(-margin, m_case.size[0] + margin),
                           r.uniform(-margin, m_case.size[1] + margin),
                           r.uniform(-margin, m_case.size[2] + margin));
    }

    void fill(SeededRandom& r) {
        const int M = int(m_samples.size());
        const double largest = std::max({m_case.size[0], m_case.size[1], m_case.size[2]});
        switch (m_case.pattern) {
        case Pattern::Constant: {
            const int m = r.integer(0, M - 1);
            forEachVoxel([&](int, int, int, size_t v) { setOneHot(v, m); });
            break;
        }
        case Pattern::Blobs: {
            // The background's value is 0; a material's is its largest r - distance.
            for (size_t m = 1; m < m_samples.size(); ++m)
                std::fill(m_samples[m].begin(), m_samples[m].end(), -1e3f);
            struct Ball {
                Rivel::vec3 c;
                double radius;
                int material;
            };
            std::vector<Ball> balls;
            const int count = r.integer(1, 6);
            for (int b = 0; b < count; ++b) {
                Ball ball{pointInBox(r, 0.5), r.uniform(0.5, std::max(1.0, 0.4 * largest)), foreground(r)};
                // Every other ball touches the one before it.
                if (!balls.empty() && r.chance(0.5)) {
                    const Ball& last = balls.back();
                    Rivel::vec3 d = ball.c - last.c;
                    if (Rivel::length(d) < 1e-6) d = Rivel::vec3(1, 0, 0);
                    ball.c = last.c + Rivel::normalize(d) * (last.radius + ball.radius);
                }
                // Some centres sit exactly on a voxel corner or centre: symmetric shapes.
                const double snap = r.uniform();
                if (snap < 0.2)
                    ball.c = Rivel::vec3(std::round(ball.c.x), std::round(ball.c.y), std::round(ball.c.z));
                else if (snap < 0.4)
                    ball.c = Rivel::vec3(std::floor(ball.c.x) + 0.5, std::floor(ball.c.y) + 0.5,
                                         std::floor(ball.c.z) + 0.5);
                balls.push_back(ball);
            }
            forEachVoxel([&](int i, int j, int k, size_t v) {
                for (const Ball& b : balls) {
                    const float value = float(b.radius - Rivel::length(centre(i, j, k) - b.c));
                    float& s = m_samples[size_t(b.material)][v];
                    s = std::max(s, value);
                }
            });
            break;
        }
        case Pattern::SmoothedLabels: {
            forEachVoxel([&](int, int, int, size_t v) { setOneHot(v, r.integer(0, M - 1)); });
            const int passes = r.integer(1, 3);
            for (int p = 0; p < passes; ++p)
                for (auto& s : m_samples) s = blurred(s);
            break;
        }
        case Pattern::Sheets: {
            for (size_t m = 1; m < m_samples.size(); ++m)
                std::fill(m_samples[m].begin(), m_samples[m].end(), -1e3f);
            const int count = r.integer(1, 3);
            for (int s = 0; s < count; ++s) {
                Rivel::vec3 n(r.uniform(-1, 1), r.uniform(-1, 1), r.uniform(-1, 1));
                if (r.chance(0.5) || Rivel::length(n) < 1e-3) {
                    n = Rivel::vec3(0, 0, 0);
                    const int axis = r.integer(0, 2);
                    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = 1;
                }
                n = Rivel::normalize(n);
                const double offset = Rivel::dot(n, pointInBox(r, 0));
                // Half a voxel to two voxels thick; an axis-aligned sheet one voxel thick may sit
                // exactly on voxel faces.
                double half = r.pick(std::vector<double>{0.5, 0.5, 0.75, 1.0, 1.5, 2.0});
                const double centreOffset = r.chance(0.5) ? std::round(offset) : offset;
                const int material = foreground(r);
                forEachVoxel([&](int i, int j, int k, size_t v) {
                    const float value =
                        float(half - std::fabs(Rivel::dot(n, centre(i, j, k)) - centreOffset));
                    float& x = m_samples[size_t(material)][v];
                    x = std::max(x, value);
                });
            }
            break;
        }
        case Pattern::Octants: {
            Rivel::vec3 o = pointInBox(r, 0);
            if (r.chance(0.5)) o = Rivel::vec3(std::round(o.x), std::round(o.y), std::round(o.z));
            forEachVoxel([&](int i, int j, int k, size_t v) {
                const Rivel::vec3 p = centre(i, j, k);
                const int octant = (p.x > o.x) + 2 * (p.y > o.y) + 4 * (p.z > o.z);
                // Two materials alternate like a checkerboard of octants, which touch only along
                // edges and at the centre.
                const int parity = (p.x > o.x) ^ (p.y > o.y) ^ (p.z > o.z);
                setOneHot(v, M == 2 ? parity : octant % M);
            });
            break;
        }
        case Pattern::Checkerboard: {
            const int block = r.integer(1, 4);
            forEachVoxel([&](int i, int j, int k, size_t v) {
                setOneHot(v, (i / block + j / block + k / block) % M);
            });
            break;
        }
        }
    }

    // A 3 x 3 x 3 box blur, the grid's border clamped.
    std::vector<float> blurred(const std::vector<float>& s) const {
        std::vector<float> out(s.size());
        const int nx = m_case.size[0], ny = m_case.size[1], nz = m_case.size[2];
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    float sum = 0;
                    for (int c = -1; c <= 1; ++c)
                        for (int b = -1; b <= 1; ++b)
                            for (int a = -1; a <= 1; ++a)
                                sum += s[index(std::clamp(i + a, 0, nx - 1), std::clamp(j + b, 0, ny - 1),
                                               std::clamp(k + c, 0, nz - 1))];
                    out[index(i, j, k)] = sum / 27.0f;
                }
        return out;
    }

    void makeSizing(SeededRandom& r) {
        if (m_case.sizing == Sizing::Computed) return;
        const size_t n = size_t(m_case.voxels());
        const double lo = m_case.sizingValue;
        m_sizingSamples.assign(n, float(lo));
        if (m_case.sizing != Sizing::Constant)
            for (float& s : m_sizingSamples) s = float(r.uniform(lo, std::max(lo, 8.0)));
        if (m_case.sizing == Sizing::Hostile) {
            std::vector<float> hostile{0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN()};
            if (m_case.tinySizes) hostile.push_back(1e-30f);
            for (float& s : m_sizingSamples)
                if (r.chance(0.05)) s = r.pick(hostile);
            m_sizingSamples[r.integer(0, int(n) - 1)] = r.pick(hostile);
        }
        m_sizing = std::make_unique<Rivel::ScalarField<float>>(m_sizingSamples.data(), m_case.size[0],
                                                               m_case.size[1], m_case.size[2]);
        m_volume->setSizingField(m_sizing.get());
    }

    RandomCase m_case;
    std::vector<std::vector<float>> m_samples;
    std::vector<std::unique_ptr<Rivel::ScalarField<float>>> m_fields;
    std::unique_ptr<Rivel::Volume> m_volume;
    std::vector<float> m_sizingSamples;
    std::unique_ptr<Rivel::ScalarField<float>> m_sizing;
};

// What went wrong with one case's mesh, by class, with a measure of how badly (for ranking).
struct CaseFindings {
    std::map<std::string, double> failures;
    MeshReport report;
    // Per label, exterior last: all it owns of the continuous volume, and what lies in its regions
    // of a voxel or more.
    std::vector<double> reference, resolvable;
    bool meshed = false;
    // The mesher refused a lattice beyond its memory.
    bool refused = false;
};

// The invariants of a mesh of a random volume. The material checks count only what a material owns
// in regions of at least `minimumVoxels` voxels of the continuous volume, and only on the computed
// sizing field: a supplied one may ask for elements larger than a material.
struct Invariants {
    bool materialsPresent = true;
    double minimumVoxels = 1.0;
    double lostBelow = 0.01; // a material keeping less than this share of its volume is lost
    // Materials of at least 8 voxels whose volume is off by more than this share; 0: not checked.
    double volumeTolerance = 0;
    // Every tet positive, and no face whose two tets lie on the same side of it.
    bool positiveTets = false;
};

inline CaseFindings meshAndCheck(const RandomCase& c, const Invariants& inv,
                                 std::unique_ptr<Rivel::TetMesh>* keep = nullptr) {
    CaseFindings f;
    RandomVolume rv(c);
    std::ostringstream errors;
    std::streambuf* console = std::cerr.rdbuf(errors.rdbuf());
    std::unique_ptr<Rivel::TetMesh> mesh(Rivel::createMeshFromVolume(&rv.volume(), false));
    std::cerr.rdbuf(console);
    if (!mesh) {
        // Sizes far below a voxel (one that the grid's border stretches over a region), or a large
        // volume full of features, ask for more lattice than the memory holds: the mesher says so
        // and stops.
        f.refused =
            errors.str().find("Cannot create background mesh: its lattice would have") != std::string::npos ||
            errors.str().find("Cannot mesh the background lattice: its ") != std::string::npos;
        if (!f.refused) f.failures["no mesh"] = 1;
        return f;
    }
    f.meshed = true;
    const Rivel::BoundingBox cube = rv.cube();
    const double cubeVolume = cube.size.x * cube.size.y * cube.size.z;
    try {
        f.report = inspectMesh(*mesh, cube);
    } catch (const std::bad_alloc&) {
        // The check holds every tet face at once: a mesh that the mesher made within the memory
        // it had can leave too little for it. That says nothing of the mesh.
        f.failures["unchecked (no memory left for the check)"] = double(mesh->tets.size());
        return f;
    }
    const MeshReport& r = f.report;
    if (r.overfullFaces + r.openFaces + r.listFaults > 0)
        f.failures["open or overfull faces"] = double(r.overfullFaces + r.openFaces + r.listFaults);
    if (r.nonFiniteCorners > 0) f.failures["non-finite vertex"] = double(r.nonFiniteCorners);
    if (!(std::fabs(r.volume - cubeVolume) <= 1e-9 * cubeVolume))
        f.failures["volumes do not add up to the cube"] = std::fabs(r.volume - cubeVolume) / cubeVolume;
    if (inv.positiveTets && r.nonPositive > 0) f.failures["non-positive tet"] = -r.minVolume;
    if (inv.positiveTets && r.foldedFaces > 0) f.failures["folded face"] = double(r.foldedFaces);
    if ((inv.materialsPresent || inv.volumeTolerance > 0) && c.sizing == Sizing::Computed) {
        const RandomVolume::Reference reference = rv.referenceVolumes();
        f.reference = reference.total;
        f.resolvable = reference.inRegionsOfAVoxel;
        double lost = 0, off = 0;
        for (size_t m = 0; m + 1 < f.reference.size(); ++m) {
            if (f.reference[m] <= 0) continue;
            const auto found = r.materialVolume.find(int(m));
            const double meshed = found == r.materialVolume.end() ? 0.0 : found->second;
            // Only regions of a voxel or more must be kept; smaller ones may fall between the samples.
            if (inv.materialsPresent && f.resolvable[m] >= inv.minimumVoxels &&
                meshed < inv.lostBelow * f.resolvable[m])
                lost = std::max(lost, f.resolvable[m]);
            // A material that lies mostly in such regions keeps about its volume.
            if (inv.volumeTolerance > 0 && f.resolvable[m] >= 8 && f.resolvable[m] >= 0.9 * f.reference[m] &&
                std::fabs(meshed / f.reference[m] - 1) > inv.volumeTolerance)
                off = std::max(off, std::fabs(meshed / f.reference[m] - 1));
        }
        if (lost > 0) f.failures["lost material"] = lost;
        if (off > 0) f.failures["material volume off"] = off;
    }
    if (keep) *keep = std::move(mesh);
    return f;
}

} // namespace RivelTest
