// The adaptive surface: distance to the interface, its ridge (the medial axis), the feature size at
// the interface, and the padding that every road ends with.
#include "SizingFieldCreator.h"

#include "Parallel.h"
#include "SizingFieldFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace Rivel {

namespace {

void startSampleGrid(BackgroundGridFile& file, const std::string& name, const VoxelMesh& grid) {
    file.start(name, grid, vec3(0, 0, 0), vec3(1, 1, 1));
}

// Sample numbers of a W x H x D grid, x fastest, and the neighbours of a sample inside it.
struct SampleGrid {
    int W, H, D;
    std::uint32_t at(int x, int y, int z) const {
        return std::uint32_t(size_t(x) + size_t(W) * (size_t(y) + size_t(H) * size_t(z)));
    }
    void coordinates(std::uint32_t i, int& x, int& y, int& z) const {
        x = int(i % std::uint32_t(W));
        y = int((i / std::uint32_t(W)) % std::uint32_t(H));
        z = int(i / (std::uint32_t(W) * std::uint32_t(H)));
    }
    // Calls visit(nx, ny, nz) for the neighbours of (x, y, z) inside the grid: the six faces, or
    // all 26 around it.
    template <typename Visit> void forNeighbours(int x, int y, int z, bool all, Visit visit) const {
        for (int k = -1; k <= 1; ++k)
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int away = std::abs(i) + std::abs(j) + std::abs(k);
                    if (away == 0 || (!all && away > 1)) continue;
                    const int nx = x + i, ny = y + j, nz = z + k;
                    if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D) continue;
                    visit(nx, ny, nz);
                }
    }
};

} // namespace

void SizingFieldCreator::computeAdaptiveSurface(std::vector<Voxel>& labels,
                                                const std::vector<bool>& isBoundary,
                                                std::vector<Triple>& boundary, BackgroundGridFile& file) {
    const int W = int(m_distanceMesh.sizeX()), H = int(m_distanceMesh.sizeY()),
              D = int(m_distanceMesh.sizeZ());
    auto at = [W, H](int x, int y, int z) {
        return size_t(x) + size_t(W) * (size_t(y) + size_t(H) * size_t(z));
    };
    const auto& dist = m_distanceMesh.m_values;
    std::vector<Triple> medial;

    // Each file is written while the next pass runs; a march writes its grid's values only once
    // the file that reads them is done.
    startSampleGrid(file, "boundary.nrrd", m_distanceMesh);
    std::cout << "\tComputing the distance transform" << std::endl;
    proceedBeside(m_distanceMesh, boundary, 1.0, file, m_threads);
    startSampleGrid(file, "boundary_field.nrrd", m_distanceMesh);

    std::cout << "\tSearching for discontinuity in the distance field" << std::endl;
    // The discontinuity measure, 0 where pass 1 does not look; needed by the two passes only.
    std::vector<double> discontinuity(size_t(W) * size_t(H) * size_t(D), 0.0);
    auto secondDifference = [&dist](int x, int y, int z, int ex, int ey, int ez) {
        return dist[x - ex][y - ey][z - ez] - 2.0 * dist[x][y][z] + dist[x + ex][y + ey][z + ez];
    };
    auto markMedial = [this, &medial](const Triple& t, double value) {
        medial.push_back(t);
        m_featureMesh.m_values[size_t(t.x)][size_t(t.y)][size_t(t.z)] = value;
        m_featureMesh.m_known[size_t(t.x)][size_t(t.y)][size_t(t.z)] = true;
    };
    // A sharp crease of the distance field: the second differences are about 0 on a flat stretch
    // and -2 on a ridge that passes through the sample.
    const double ridgeThreshold = 2.75;

    // Both passes run in slabs of x; each slab lists what it finds, and the lists are replayed in
    // slab order, which is the order of the scan.
    const Chunks pass1(1, size_t(std::max(W - 1, 1)), m_threads);
    std::vector<std::vector<Triple>> ridges(size_t(pass1.count));
    parallelChunks(pass1, [&](size_t x0, size_t x1, int c) {
        for (int x = int(x0); x < int(x1); ++x)
            for (int y = 1; y <= H - 2; ++y)
                for (int z = 1; z <= D - 2; ++z) {
                    if (isBoundary[at(x, y, z)] || dist[x][y][z] < 1.0) continue;
                    const double dx = secondDifference(x, y, z, 1, 0, 0);
                    const double dy = secondDifference(x, y, z, 0, 1, 0);
                    const double dz = secondDifference(x, y, z, 0, 0, 1);
                    const double measure = dx * dx + dy * dy + dz * dz;
                    discontinuity[at(x, y, z)] = measure;
                    if (measure > ridgeThreshold) ridges[size_t(c)].push_back(Triple{x, y, z});
                }
    });
    for (const auto& slab : ridges)
        for (const Triple& t : slab) markMedial(t, 0.0);
    std::vector<std::vector<Triple>>().swap(ridges);

    // A ridge that runs between two samples shows as a pair of moderate measures; the four-point
    // term across the pair finds it. It reads the measures of pass 1 alone: those of the sample
    // itself and of the one ahead of it.
    constexpr int AXIS_STEPS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Chunks pass2(1, size_t(std::max(W - 2, 1)), m_threads);
    std::vector<std::vector<Triple>> pairs(size_t(pass2.count)); // p, then n
    parallelChunks(pass2, [&](size_t x0, size_t x1, int c) {
        for (int x = int(x0); x < int(x1); ++x)
            for (int y = 1; y <= H - 3; ++y)
                for (int z = 1; z <= D - 3; ++z) {
                    if (isBoundary[at(x, y, z)] || dist[x][y][z] < 1.0) continue;
                    const double measure = discontinuity[at(x, y, z)];
                    if (measure < 0.8 || measure > ridgeThreshold) continue;
                    for (int a = 0; a < 3; ++a) {
                        const int ex = AXIS_STEPS[a][0], ey = AXIS_STEPS[a][1], ez = AXIS_STEPS[a][2];
                        const int nx = x + ex, ny = y + ey, nz = z + ez;
                        if (discontinuity[at(nx, ny, nz)] <= 0.5) continue;
                        const double across = dist[x - ex][y - ey][z - ez] -
                                              (dist[x][y][z] + dist[nx][ny][nz]) +
                                              dist[x + 2 * ex][y + 2 * ey][z + 2 * ez];
                        double pairMeasure = 0.0;
                        for (int b = 0; b < 3; ++b) {
                            if (b == a) continue;
                            const double second = secondDifference(x, y, z, AXIS_STEPS[b][0],
                                                                   AXIS_STEPS[b][1], AXIS_STEPS[b][2]);
                            pairMeasure += second * second;
                        }
                        pairMeasure += across * across;
                        if (pairMeasure > ridgeThreshold) {
                            pairs[size_t(c)].push_back(Triple{x, y, z});
                            pairs[size_t(c)].push_back(Triple{nx, ny, nz});
                        }
                    }
                }
    });
    for (const auto& slab : pairs)
        for (const Triple& t : slab) markMedial(t, 0.5);
    std::vector<std::vector<Triple>>().swap(pairs);
    std::vector<double>().swap(discontinuity);
    resolveUnmarkedRegions(labels, isBoundary, medial);
    std::vector<Voxel>().swap(labels);
    startSampleGrid(file, "medial.nrrd", m_featureMesh);

    std::cout << "\tComputing the feature size at the boundary vertices" << std::endl;
    proceedBeside(m_featureMesh, medial, 1.0, file, m_threads);
    appendPadding(m_padGrowthSamples, m_padOffsetSamples, boundary);
    // Read while the final march runs on the padded grid.
    startSampleGrid(file, "feature_field.nrrd", m_featureMesh);
}

void SizingFieldCreator::resolveUnmarkedRegions(const std::vector<Voxel>& labels,
                                                const std::vector<bool>& isBoundary,
                                                std::vector<Triple>& medial) {
    const int W = int(m_distanceMesh.sizeX()), H = int(m_distanceMesh.sizeY()),
              D = int(m_distanceMesh.sizeZ());
    const size_t samples = size_t(W) * size_t(H) * size_t(D);
    const SampleGrid grid{W, H, D};
    auto at = [&grid](int x, int y, int z) { return grid.at(x, y, z); };
    auto coordinates = [&grid](std::uint32_t i, int& x, int& y, int& z) { grid.coordinates(i, x, y, z); };
    const auto& dist = m_distanceMesh.m_values;
    auto markMedial = [this, &medial](int x, int y, int z, double value) {
        medial.push_back(Triple{x, y, z});
        m_featureMesh.m_values[x][y][z] = value;
        m_featureMesh.m_known[x][y][z] = true;
    };
    auto forNeighbours = [&grid](int x, int y, int z, bool all, auto visit) { grid.forNeighbours(x, y, z, all, visit); };

    // Material at most two samples thick: an interface sample without a sample of its own label
    // off the interface anywhere around it. Across such a part the distance field is symmetric and
    // shows no ridge; its interface samples get its thickness, two samples (one for the regions
    // that resolveThinRegions picks), as their feature size.
    std::vector<Triple> thin;
    std::vector<std::uint32_t> thinAt; // [sample]: 1 + the index in `thin`, or 0
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::uint32_t p = at(x, y, z);
                if (!isBoundary[p]) continue;
                bool beside = false;
                forNeighbours(x, y, z, true, [&](int nx, int ny, int nz) {
                    const std::uint32_t n = at(nx, ny, nz);
                    beside = beside || (!isBoundary[n] && labels[n].label == labels[p].label);
                });
                if (beside) continue;
                if (thinAt.empty()) thinAt.assign(samples, 0);
                thin.push_back(Triple{x, y, z});
                thinAt[p] = std::uint32_t(thin.size());
            }
    std::vector<double> thickness(thin.size(), 2.0);
    resolveThinRegions(labels, thin, thinAt, thickness);

    // Material regions: samples of one label joined through faces. A region that holds a medial
    // sample of the two passes keeps what they found.
    std::vector<bool> seen(samples, false);
    std::vector<std::uint32_t> stack;
    // Walks the region of `start`, marking it seen, and calls visit(sample) for each of its samples.
    auto walkRegion = [&](std::uint32_t start, auto visit) {
        seen[start] = true;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::uint32_t p = stack.back();
            stack.pop_back();
            visit(p);
            int x, y, z;
            coordinates(p, x, y, z);
            forNeighbours(x, y, z, false, [&](int nx, int ny, int nz) {
                const std::uint32_t n = at(nx, ny, nz);
                if (seen[n] || labels[n].label != labels[p].label) return;
                seen[n] = true;
                stack.push_back(n);
            });
        }
    };
    for (const Triple& m : medial)
        if (!seen[at(m.x, m.y, m.z)]) walkRegion(at(m.x, m.y, m.z), [](std::uint32_t) {});

    // A region without one, unless it lies wholly on its interface, takes as medial its samples off
    // the interface where its distance peaks: no sample of its label around them lies farther
    // from the interface (the grid's border included). Distances within a hundredth of a sample
    // count as equal, so that a ridge between samples marks the samples on both sides: the
    // interface search stops at a thousandth. Should rounding leave no peak, the region takes its
    // farthest sample.
    const double sameDistance = 0.01;
    // [k]: the offset of neighbour k; the faces first, where most samples have a farther one.
    static constexpr int AROUND[26][3] = {
        {-1, 0, 0},  {1, 0, 0},   {0, -1, 0}, {0, 1, 0},   {0, 0, -1},   {0, 0, 1},   {-1, -1, 0},
        {-1, 1, 0},  {1, -1, 0},  {1, 1, 0},  {-1, 0, -1}, {-1, 0, 1},   {1, 0, -1},  {1, 0, 1},
        {0, -1, -1}, {0, -1, 1},  {0, 1, -1}, {0, 1, 1},   {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1},
        {-1, 1, 1},  {1, -1, -1}, {1, -1, 1}, {1, 1, -1},  {1, 1, 1}};
    auto isPeak = [&](int x, int y, int z) {
        const int label = labels[at(x, y, z)].label;
        const double here = dist[x][y][z];
        for (const auto& d : AROUND) {
            const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
            if (nx < 0 || ny < 0 || nz < 0 || nx >= W || ny >= H || nz >= D) continue;
            if (labels[at(nx, ny, nz)].label == label && dist[nx][ny][nz] > here + sameDistance) return false;
        }
        return true;
    };
    std::vector<std::uint32_t> found;
    for (std::uint32_t start = 0; start < samples; ++start) {
        if (seen[start]) continue;
        bool onInterface = false, offInterface = false;
        std::uint32_t farthest = start;
        double farthestDistance = -1.0;
        found.clear();
        walkRegion(start, [&](std::uint32_t p) {
            if (isBoundary[p]) {
                onInterface = true;
                return;
            }
            offInterface = true;
            int x, y, z;
            coordinates(p, x, y, z);
            const double here = dist[x][y][z];
            if (here > farthestDistance) {
                farthest = p;
                farthestDistance = here;
            }
            if (isPeak(x, y, z)) found.push_back(p);
        });
        if (!onInterface || !offInterface) continue;
        if (found.empty()) found.push_back(farthest);
        for (std::uint32_t p : found) {
            int x, y, z;
            coordinates(p, x, y, z);
            markMedial(x, y, z, 0.0);
        }
    }
    for (size_t k = 0; k < thin.size(); ++k) markMedial(thin[k].x, thin[k].y, thin[k].z, thickness[k]);
}

void SizingFieldCreator::resolveThinRegions(const std::vector<Voxel>& labels, const std::vector<Triple>& thin,
                                            const std::vector<std::uint32_t>& thinAt,
                                            std::vector<double>& thickness) const {
    if (thin.empty() || !m_reader) return;
    const int W = int(m_distanceMesh.sizeX()), H = int(m_distanceMesh.sizeY()),
              D = int(m_distanceMesh.sizeZ());
    const int counts[3] = {W, H, D};
    const SampleGrid grid{W, H, D};
    auto at = [&grid](int x, int y, int z) { return grid.at(x, y, z); };
    // Samples of one label in a row along `axis` through t, up to 3. The grid's border ends a row:
    // beyond it lies the box face, or the lattice's end.
    auto rowThrough = [&](const Triple& t, int axis) {
        const int label = labels[at(t.x, t.y, t.z)].label;
        int row = 1;
        for (int step : {-1, 1})
            for (int k = 1; k <= 2 && row < 3; ++k) {
                int c[3] = {t.x, t.y, t.z};
                c[axis] += step * k;
                if (c[axis] < 0 || c[axis] >= counts[axis] || labels[at(c[0], c[1], c[2])].label != label)
                    break;
                ++row;
            }
        return row;
    };
    // A voxel's volume in sample cells, and the points per cell along an axis that measure it.
    const double voxel = m_samplesPerVoxel * m_samplesPerVoxel * m_samplesPerVoxel;
    const int points = 4;
    const double f = m_sampleFactor;

    // Regions of thin samples alone (joined through faces, one label), each once.
    std::vector<bool> done(thin.size(), false);
    std::vector<std::uint32_t> region, cells;
    std::vector<bool> cellSeen(size_t(W) * size_t(H) * size_t(D), false);
    for (size_t start = 0; start < thin.size(); ++start) {
        if (done[start]) continue;
        done[start] = true;
        region.assign(1, std::uint32_t(start));
        bool whole = true; // every sample of the region is thin
        for (size_t k = 0; k < region.size(); ++k) {
            const Triple& t = thin[region[k]];
            const int label = labels[at(t.x, t.y, t.z)].label;
            grid.forNeighbours(t.x, t.y, t.z, false, [&](int nx, int ny, int nz) {
                if (labels[at(nx, ny, nz)].label != label) return;
                const std::uint32_t n = thinAt[at(nx, ny, nz)];
                if (n == 0) {
                    whole = false;
                    return;
                }
                if (done[n - 1]) return;
                done[n - 1] = true;
                region.push_back(n - 1);
            });
        }
        // A region with samples off its interface holds lattice vertices away from it.
        if (!whole) continue;
        // The lattice of the thin value warps every vertex of the region onto its interface when
        // the material is one sample thick at half its samples or more (a sheet), or when the
        // region is a grain, two samples across at most along every axis.
        size_t oneThickSamples = 0;
        int lo[3] = {W, H, D}, hi[3] = {-1, -1, -1};
        for (std::uint32_t k : region) {
            const Triple& t = thin[k];
            const int c[3] = {t.x, t.y, t.z};
            bool one = false;
            for (int axis = 0; axis < 3; ++axis) {
                one = one || rowThrough(t, axis) == 1;
                lo[axis] = std::min(lo[axis], c[axis]);
                hi[axis] = std::max(hi[axis], c[axis]);
            }
            oneThickSamples += one;
        }
        const bool oneThick = 2 * oneThickSamples >= region.size();
        const bool grain = hi[0] - lo[0] < 2 && hi[1] - lo[1] < 2 && hi[2] - lo[2] < 2;
        if (!oneThick && !grain) continue;
        // Such a region gets the finer value only when it holds more than a voxel's volume: its
        // label measured on points across its samples' cells and their face neighbours. Smaller
        // slivers where materials meet need not be kept, and a voxel of its own, bounded by voxel
        // faces (a checkerboard's), keeps the lattice vertex at its centre.
        cells.clear();
        for (std::uint32_t k : region) {
            const Triple& t = thin[k];
            auto take = [&](int cx, int cy, int cz) {
                if (cellSeen[at(cx, cy, cz)]) return;
                cellSeen[at(cx, cy, cz)] = true;
                cells.push_back(at(cx, cy, cz));
            };
            take(t.x, t.y, t.z);
            grid.forNeighbours(t.x, t.y, t.z, false, take);
        }
        const int label = labels[at(thin[region[0]].x, thin[region[0]].y, thin[region[0]].z)].label;
        const double needed = voxel * points * points * points;
        double held = 0;
        for (std::uint32_t c : cells) {
            cellSeen[c] = false;
            if (held > needed) continue;
            int cx, cy, cz;
            grid.coordinates(c, cx, cy, cz);
            for (int k = 0; k < points; ++k)
                for (int j = 0; j < points; ++j)
                    for (int i = 0; i < points; ++i) {
                        const float px = float((cx + (i + 0.5) / points) / f),
                                    py = float((cy + (j + 0.5) / points) / f),
                                    pz = float((cz + (k + 0.5) / points) / f);
                        if (m_reader->winner(px, py, pz) == label) ++held;
                    }
        }
        if (held <= needed) continue;
        for (std::uint32_t k : region) thickness[k] = 1.0;
    }
}

void SizingFieldCreator::appendPadding(const vec3& growth, const vec3& offset, std::vector<Triple>& list) {
    const int W = int(m_featureMesh.sizeX()), H = int(m_featureMesh.sizeY()), D = int(m_featureMesh.sizeZ());
    const int paddedW = int(W + growth.x), paddedH = int(H + growth.y), paddedD = int(D + growth.z);
    m_paddedMesh.init(paddedW, paddedH, paddedD);
    // Slices of x apart: each padded row, flags included, is one slice's alone.
    parallelFor(
        0, size_t(std::max(W, 0)), m_threads,
        [&](size_t si) {
            const int i = int(si);
            for (int j = 0; j < H; ++j)
                for (int k = 0; k < D; ++k) {
                    const int pi = int(offset.x + i), pj = int(offset.y + j), pk = int(offset.z + k);
                    // Only a negative growth or offset can put a sample outside; it is left out.
                    if (pi < 0 || pj < 0 || pk < 0 || pi >= paddedW || pj >= paddedH || pk >= paddedD)
                        continue;
                    m_paddedMesh.m_values[pi][pj][pk] = m_featureMesh.m_values[i][j][k];
                    m_paddedMesh.m_known[pi][pj][pk] = m_featureMesh.m_known[i][j][k];
                }
        },
        4);
    for (Triple& t : list) {
        t.x = int(t.x + offset.x);
        t.y = int(t.y + offset.y);
        t.z = int(t.z + offset.z);
    }
}

} // namespace Rivel
