// The sizing field creator: the entry, the constructor's labelling and interface search, and the
// conversion of the graded grid into the returned field.
#include "SizingFieldCreator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <typeinfo>

#include "InverseField.h"
#include "Parallel.h"
#include "SizingFieldFiles.h"

namespace Rivel {

namespace {

// The six face neighbours, always visited in this order: -x, +x, -y, +y, -z, +z.
constexpr int FACE_NEIGHBOURS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

// Sample counts of the unpadded and the padded grid, or a reason to refuse them. The field that is
// returned indexes its samples in int, so the padded grid must stay below INT_MAX samples.
struct GridCounts {
    int w = 0, h = 0, d = 0;
    int paddedW = 0, paddedH = 0, paddedD = 0;
};

// growth: the padded grid's extra samples per axis.
bool countSamples(const Volume* volume, double sampleFactor, int padding, double growth, GridCounts& counts) {
    if (padding < 0) {
        std::cerr << "Sizing field padding " << padding << " is negative; no sizing field created."
                  << std::endl;
        return false;
    }
    const vec3& size = volume->bounds().size;
    const double extent[3] = {size.x * sampleFactor, size.y * sampleFactor, size.z * sampleFactor};
    int* unpadded[3] = {&counts.w, &counts.h, &counts.d};
    int* padded[3] = {&counts.paddedW, &counts.paddedH, &counts.paddedD};
    for (int a = 0; a < 3; ++a) {
        // Written so that NaN fails too.
        if (!(extent[a] >= 1.0)) {
            std::cerr << "Sizing field grid of " << extent[0] << " x " << extent[1] << " x " << extent[2]
                      << " samples has no sample along an axis; no sizing field created." << std::endl;
            return false;
        }
        if (!(extent[a] < double(INT_MAX)) || !(double(int(extent[a])) + growth < double(INT_MAX))) {
            std::cerr << "Sizing field grid of " << extent[0] << " x " << extent[1] << " x " << extent[2]
                      << " samples with padding " << padding << " is too large; no sizing field created."
                      << std::endl;
            return false;
        }
        *unpadded[a] = int(extent[a]);
        *padded[a] = int(*unpadded[a] + growth);
    }
    const size_t plane = size_t(counts.paddedW) * size_t(counts.paddedH);
    if (plane > size_t(INT_MAX) || plane * size_t(counts.paddedD) > size_t(INT_MAX)) {
        std::cerr << "Sizing field grid of " << counts.paddedW << " x " << counts.paddedH << " x "
                  << counts.paddedD << " samples is too large; no sizing field created." << std::endl;
        return false;
    }
    return true;
}

// float(float(c) / f). Out of line: GCC 12 at -O3 vectorises the three coordinates of a point
// together and drops the inner narrowing of two of them, which changes the point.
[[gnu::noinline]] float narrowedQuotient(double c, double f) {
    return float(float(c) / f);
}

// The scale of a grid of any of the element types that fields are built for.
template <typename T, typename... Others> bool gridScale(const AbstractScalarField* field, vec3& scale) {
    if (const auto* grid = dynamic_cast<const ScalarField<T>*>(field)) {
        scale = grid->scale();
        return true;
    }
    if constexpr (sizeof...(Others) > 0) return gridScale<Others...>(field, scale);
    return false;
}

} // namespace

double SizingFieldCreator::voxelSide(const Volume* volume) {
    using Grids = bool (*)(const AbstractScalarField*, vec3&);
    const Grids isGrid = gridScale<float, double, int, char, unsigned char, unsigned int, long, long double>;
    for (const AbstractScalarField* field : volume->m_materials) {
        vec3 scale;
        if (!isGrid(field, scale)) continue;
        const double side = std::min(scale.x, std::min(scale.y, scale.z));
        return side > 0 && std::isfinite(side) ? side : 1.0;
    }
    return 1.0;
}

VoxelMesh::~VoxelMesh() {
    std::cout << "Deallocating VoxelMesh!: " << static_cast<const void*>(this) << std::endl;
}

void VoxelMesh::init(int w, int h, int d) {
    for (int i = 0; i < w; ++i) {
        m_known.emplace_back(size_t(h), std::vector<bool>(size_t(d), false));
        m_values.emplace_back(size_t(h), std::vector<double>(size_t(d), 1e10));
    }
}

ScalarField<float>* VoxelMesh::convertToFloatField(float sampleFactor, const vec3& /*unused*/,
                                                   const vec3& offset, int threads) {
    const size_t w = sizeX(), h = sizeY(), d = sizeZ();
    if (w * h > size_t(INT_MAX) || (w * h) * d > size_t(INT_MAX)) {
        std::cerr << "Sizing field grid of " << w << " x " << h << " x " << d
                  << " samples is too large for a field." << std::endl;
        return nullptr;
    }
    float* samples = new float[w * h * d];
    parallelFor(0, d, resolveThreadCount(threads), [&](size_t z) {
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                samples[x + w * (y + h * z)] = float(m_values[x][y][z] / sampleFactor);
    });

    ScalarField<float>* field = new ScalarField<float>(samples, int(w), int(h), int(d));
    const float s = 1.0f / sampleFactor;
    field->setScale(vec3(s, s, s));
    BoundingBox box;
    box.origin = vec3(-offset.x, -offset.y, -offset.z);
    box.size = vec3(float(w) * s, float(h) * s, float(d) * s);
    field->setBounds(box);

    writeNrrdFloatGrid(
        "sizing_field.nrrd", w, h, d, box.origin, vec3(s, s, s),
        [samples, w, h](size_t x, size_t y, size_t z) { return samples[x + w * (y + h * z)]; });
    return field;
}

ScalarField<float>* SizingFieldCreator::createSizingFieldFromVolume(const Volume* volume, float speed,
                                                                    float sampleFactor, float sizingFactor,
                                                                    int padding, bool adaptiveSurface,
                                                                    int threads) {
    std::cout << "Creating sizing field at " << double(sampleFactor)
              << "x resolution, with Lipschitz=" << 1.0 / double(speed)
              << " and sizingFactor=" << double(sizingFactor) << std::endl;
    SizingFieldCreator creator(volume, speed, sampleFactor, sizingFactor, padding, adaptiveSurface, threads);
    if (creator.m_paddedMesh.sizeX() == 0) return nullptr;
    std::cout << "Sizing Field Creating! Returning it.." << std::endl;
    return creator.m_paddedMesh.convertToFloatField(float(creator.m_sampleFactor), creator.m_padSize,
                                                    creator.m_padOffset, creator.m_threads);
}

SizingFieldCreator::SizingFieldCreator(const Volume* volume, float speed, float sampleFactor,
                                       float sizingFactor, int padding, bool adaptiveSurface, int threads)
    : m_speed(speed), m_sizingFactor(sizingFactor), m_threads(resolveThreadCount(threads)) {
    // The factor and the padding count voxels, so that the grid follows the data whatever its unit.
    const double voxel = voxelSide(volume);
    m_sampleFactor = double(sampleFactor) / voxel;
    m_samplesPerVoxel = double(sampleFactor);
    m_padSize = vec3(2.0 * padding * voxel, 2.0 * padding * voxel, 2.0 * padding * voxel);
    m_padOffset = vec3(padding * voxel, padding * voxel, padding * voxel);
    // In samples, from the count of voxels: a product through the unit could fall short of a whole
    // sample and lose one to truncation.
    const double growth = double(sampleFactor) * (2.0 * padding), offset = double(sampleFactor) * padding;
    m_padGrowthSamples = vec3(growth, growth, growth);
    m_padOffsetSamples = vec3(offset, offset, offset);
    GridCounts counts;
    if (!countSamples(volume, m_sampleFactor, padding, growth, counts)) return;
    const int W = counts.w, H = counts.h, D = counts.d;
    const size_t samples = size_t(W) * size_t(H) * size_t(D);
    auto at = [W, H](int x, int y, int z) {
        return size_t(x) + size_t(W) * (size_t(y) + size_t(H) * size_t(z));
    };

    std::vector<Voxel> labels(samples, Voxel{0});
    std::vector<bool> isBoundary(samples, false);
    std::vector<Triple> boundary;
    m_distanceMesh.init(W, H, D);
    m_featureMesh.init(W, H, D);

    const MaterialReader reader(volume);
    m_reader = &reader;
    labelSamples(reader, W, H, D, labels);

    // The lattice covers the cube on the box's longest side, and the mesher gives every lattice
    // vertex beyond the box the exterior label: on a shorter axis the box's far face is an interface
    // like any other. Its distance from the last sample's centre is exact.
    const double f = m_sampleFactor;
    const vec3& size = volume->bounds().size;
    const double cubeSide = double(float(std::max(size.x, std::max(size.y, size.z))));
    const int samplesAlong[3] = {W, H, D};
    double faceDistance[3];
    for (std::uint64_t a = 0; a < 3; ++a)
        faceDistance[a] = size[a] < cubeSide ? size[a] * f - (samplesAlong[a] - 0.5) : -1.0;

    // A sample is listed once for every neighbour of another label, x outermost, then y, then z;
    // it keeps the smallest search distance over them.
    // Slabs of z search apart; their samples go into the list's order below.
    const Chunks slabs(0, size_t(D), m_threads);
    std::vector<std::vector<InterfaceSample>> perSlab(size_t(slabs.count));
    parallelChunks(slabs, [&](size_t z0, size_t z1, int c) {
        findInterfaceSamples(volume, labels, W, H, D, faceDistance, int(z0), int(z1), perSlab[size_t(c)]);
    });
    std::vector<InterfaceSample> found;
    for (auto& slab : perSlab) {
        found.insert(found.end(), slab.begin(), slab.end());
        std::vector<InterfaceSample>().swap(slab);
    }
    std::sort(found.begin(), found.end(),
              [](const InterfaceSample& a, const InterfaceSample& b) { return a.order < b.order; });
    for (const InterfaceSample& s : found) {
        for (int e = 0; e < s.entries; ++e) boundary.push_back(s.sample);
        isBoundary[at(s.sample.x, s.sample.y, s.sample.z)] = true;
        double& distance =
            m_distanceMesh.m_values[size_t(s.sample.x)][size_t(s.sample.y)][size_t(s.sample.z)];
        if (s.distance < distance) distance = s.distance;
    }
    std::vector<InterfaceSample>().swap(found);

    // The last intermediate file is written while the final march runs.
    BackgroundGridFile file;
    if (adaptiveSurface) {
        // The medial search tells material regions apart by their labels.
        computeAdaptiveSurface(labels, isBoundary, boundary, file);
    } else {
        std::vector<Voxel>().swap(labels);
        for (const Triple& t : boundary) {
            m_featureMesh.m_values[t.x][t.y][t.z] = 1.0;
            m_featureMesh.m_known[t.x][t.y][t.z] = true;
        }
        appendPadding(m_padGrowthSamples, m_padOffsetSamples, boundary);
    }
    m_reader = nullptr;

    std::cout << "\tComputing the sizing field in the interior vertices" << std::endl;
    proceedOn(m_paddedMesh, boundary, m_speed, m_threads);

    if (m_sizingFactor != 1.0)
        parallelFor(
            0, m_paddedMesh.m_values.size(), m_threads,
            [this](size_t x) {
                for (auto& row : m_paddedMesh.m_values[x])
                    for (double& value : row) value *= m_sizingFactor;
            },
            4);
    file.join();
}

void SizingFieldCreator::labelSamples(const MaterialReader& reader, int W, int H, int D,
                                      std::vector<Voxel>& labels) const {
    const double f = m_sampleFactor;
    // Each sample is written once: layers of z apart.
    parallelFor(0, size_t(D), m_threads, [&](size_t layer) {
        const int k = int(layer);
        for (int j = 0; j < H; ++j)
            for (int i = 0; i < W; ++i) {
                const float px = float((i + 0.5) / f), py = float((j + 0.5) / f), pz = float((k + 0.5) / f);
                labels[size_t(i) + size_t(W) * (size_t(j) + size_t(H) * size_t(k))].label =
                    reader.winner(px, py, pz);
            }
    });
}

void SizingFieldCreator::findInterfaceSamples(const Volume* volume, const std::vector<Voxel>& labels, int W,
                                              int H, int D, const double faceDistance[3], int zBegin,
                                              int zEnd, std::vector<InterfaceSample>& found) {
    // The labels are read in their own order, x fastest, so that the six neighbours lie within three
    // planes of them; the caller puts the samples found into the list's order.
    const int samplesAlong[3] = {W, H, D};
    const std::ptrdiff_t stride[3] = {1, std::ptrdiff_t(W), std::ptrdiff_t(W) * std::ptrdiff_t(H)};
    for (int z = zBegin; z < zEnd; ++z)
        for (int y = 0; y < H; ++y) {
            const Voxel* row = labels.data() + size_t(W) * (size_t(y) + size_t(H) * size_t(z));
            for (int x = 0; x < W; ++x) {
                const int label = row[x].label;
                const int at[3] = {x, y, z};
                int searchedLabels[6];
                double searchedDistances[6];
                int searched = 0, entries = 0;
                double smallest = 1e10;
                for (int n = 0; n < 6; ++n) {
                    const int axis = n / 2, step = (n & 1) ? 1 : -1;
                    const int along = at[axis] + step;
                    double d;
                    if (along == samplesAlong[axis] && faceDistance[axis] >= 0) {
                        d = faceDistance[axis];
                    } else {
                        if (along < 0 || along >= samplesAlong[axis]) continue;
                        const int other = row[x + step * stride[axis]].label;
                        if (other == label) continue;
                        int known = 0;
                        while (known < searched && searchedLabels[known] != other) ++known;
                        if (known == searched) {
                            // The search starts from the sample's centre and depends only on the two
                            // labels, so it runs once per other label of a sample.
                            const int nx = x + (axis == 0 ? step : 0), ny = y + (axis == 1 ? step : 0),
                                      nz = z + (axis == 2 ? step : 0);
                            double qx, qy, qz;
                            searchedLabels[searched] = other;
                            searchedDistances[searched++] =
                                Newton(volume, Triple{x, y, z}, Triple{nx, ny, nz}, label, other, qx, qy, qz);
                        }
                        d = searchedDistances[known];
                    }
                    ++entries;
                    if (d < smallest) smallest = d;
                }
                if (entries == 0) continue;
                const std::uint64_t order =
                    (std::uint64_t(x) * std::uint64_t(H) + std::uint64_t(y)) * std::uint64_t(D) +
                    std::uint64_t(z);
                found.push_back(InterfaceSample{order, Triple{x, y, z}, entries, smallest});
            }
        }
}

MaterialReader::MaterialReader(const Volume* volume)
    : m_volume(volume), m_size(volume->bounds().size), m_direct(typeid(*volume) == typeid(Volume)) {
    for (const AbstractScalarField* field : volume->m_materials) {
        Material m{field, nullptr, false, field ? field->bounds().size : vec3()};
        const AbstractScalarField* source = field;
        if (source && typeid(*source) == typeid(InverseScalarField)) {
            source = static_cast<const InverseScalarField*>(source)->m_field;
            m.negated = true;
        }
        // Only a grid of exactly this type reads trilinearly; a class derived from it may not.
        if (source && typeid(*source) == typeid(ScalarField<float>))
            m.grid = static_cast<const ScalarField<float>*>(source);
        else
            m.negated = false;
        m_materials.push_back(m);
    }
}

float SizingFieldCreator::interfaceValue(const Volume* volume, double x, double y, double z, int labelA,
                                         int labelB) const {
    // The coordinates are narrowed before the division, as the labels were sampled in single precision.
    const float px = narrowedQuotient(x, m_sampleFactor);
    const float py = narrowedQuotient(y, m_sampleFactor);
    const float pz = narrowedQuotient(z, m_sampleFactor);
    if (m_reader && m_reader->reads(volume))
        return m_reader->valueAt(px, py, pz, labelA) - m_reader->valueAt(px, py, pz, labelB);
    return volume->valueAt(px, py, pz, labelA) - volume->valueAt(px, py, pz, labelB);
}

double SizingFieldCreator::Newton(const Volume* volume, const Triple& p, const Triple& /*n*/, int labelA,
                                  int labelB, double& x, double& y, double& z) {
    const vec3 start(p.x + 0.5, p.y + 0.5, p.z + 0.5);
    vec3 q = start;
    float F = interfaceValue(volume, q.x, q.y, q.z, labelA, labelB);
    for (int step = 0; step < 20 && std::fabs(double(F)) > 0.001; ++step) {
        // F is the centre value of every difference quotient at q.
        const vec3 g(differenceQuotient(volume, q.x, q.y, q.z, labelA, labelB, 0, F),
                     differenceQuotient(volume, q.x, q.y, q.z, labelA, labelB, 1, F),
                     differenceQuotient(volume, q.x, q.y, q.z, labelA, labelB, 2, F));
        const double lengthSquared = dot(g, g);
        if (std::sqrt(lengthSquared) <= 1e-10) break;
        q = q - g * (double(F) / lengthSquared);
        F = interfaceValue(volume, q.x, q.y, q.z, labelA, labelB);
    }
    x = q.x;
    y = q.y;
    z = q.z;
    return L2(q - start);
}

double SizingFieldCreator::Gradval(const Volume* volume, double x, double y, double z, int labelA, int labelB,
                                   int axis) {
    if (axis < 0 || axis > 2) return 0.0;
    return differenceQuotient(volume, x, y, z, labelA, labelB, axis,
                              interfaceValue(volume, x, y, z, labelA, labelB));
}

double SizingFieldCreator::differenceQuotient(const Volume* volume, double x, double y, double z, int labelA,
                                              int labelB, int axis, float centre) const {
    const double h = 0.001;
    const double e[3] = {axis == 0 ? h : 0.0, axis == 1 ? h : 0.0, axis == 2 ? h : 0.0};
    const float forward = interfaceValue(volume, x + e[0], y + e[1], z + e[2], labelA, labelB);
    const float backward = interfaceValue(volume, x - e[0], y - e[1], z - e[2], labelA, labelB);
    if (forward < backward) return double(forward - centre) / 0.001;
    return double(centre - backward) / 0.001;
}

} // namespace Rivel
