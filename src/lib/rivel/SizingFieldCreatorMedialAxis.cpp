// The adaptive surface: distance to the interface, its ridge (the medial axis), the feature size at
// the interface, and the padding that every road ends with.
#include "SizingFieldCreator.h"

#include <iostream>

namespace Rivel {

namespace {

void writeSampleGrid(const std::string& name, const VoxelMesh& grid) {
    writeNrrdVoxelMesh(name, grid, vec3(0, 0, 0), vec3(1, 1, 1));
}

} // namespace

void SizingFieldCreator::computeAdaptiveSurface(const std::vector<bool>& isBoundary,
                                                std::vector<Triple>& boundary) {
    const int W = int(m_distanceMesh.sizeX()), H = int(m_distanceMesh.sizeY()),
              D = int(m_distanceMesh.sizeZ());
    auto at = [W, H](int x, int y, int z) {
        return size_t(x) + size_t(W) * (size_t(y) + size_t(H) * size_t(z));
    };
    const auto& dist = m_distanceMesh.m_values;
    std::vector<Triple> medial;

    writeSampleGrid("boundary.nrrd", m_distanceMesh);
    std::cout << "\tComputing the distance transform" << std::endl;
    proceed(m_distanceMesh, boundary, 1.0, 0.0);
    writeSampleGrid("boundary_field.nrrd", m_distanceMesh);

    std::cout << "\tSearching for discontinuity in the distance field" << std::endl;
    // The discontinuity measure, 0 where pass 1 does not look; needed by the two passes only.
    std::vector<double> discontinuity(size_t(W) * size_t(H) * size_t(D), 0.0);
    auto secondDifference = [&dist](int x, int y, int z, int ex, int ey, int ez) {
        return dist[x - ex][y - ey][z - ez] - 2.0 * dist[x][y][z] + dist[x + ex][y + ey][z + ez];
    };
    auto markMedial = [this, &medial](int x, int y, int z, double value) {
        medial.push_back(Triple{x, y, z});
        m_featureMesh.m_values[x][y][z] = value;
        m_featureMesh.m_known[x][y][z] = true;
    };
    // A sharp crease of the distance field: the second differences are about 0 on a flat stretch
    // and -2 on a ridge that passes through the sample.
    const double ridgeThreshold = 2.75;

    for (int x = 1; x <= W - 2; ++x)
        for (int y = 1; y <= H - 2; ++y)
            for (int z = 1; z <= D - 2; ++z) {
                if (isBoundary[at(x, y, z)] || dist[x][y][z] < 1.0) continue;
                const double dx = secondDifference(x, y, z, 1, 0, 0);
                const double dy = secondDifference(x, y, z, 0, 1, 0);
                const double dz = secondDifference(x, y, z, 0, 0, 1);
                const double measure = dx * dx + dy * dy + dz * dz;
                discontinuity[at(x, y, z)] = measure;
                if (measure > ridgeThreshold) markMedial(x, y, z, 0.0);
            }

    // A ridge that runs between two samples shows as a pair of moderate measures; the four-point
    // term across the pair finds it.
    constexpr int AXIS_STEPS[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int x = 1; x <= W - 3; ++x)
        for (int y = 1; y <= H - 3; ++y)
            for (int z = 1; z <= D - 3; ++z) {
                if (isBoundary[at(x, y, z)] || dist[x][y][z] < 1.0) continue;
                const double measure = discontinuity[at(x, y, z)];
                if (measure < 0.8 || measure > ridgeThreshold) continue;
                for (int a = 0; a < 3; ++a) {
                    const int ex = AXIS_STEPS[a][0], ey = AXIS_STEPS[a][1], ez = AXIS_STEPS[a][2];
                    const int nx = x + ex, ny = y + ey, nz = z + ez;
                    if (discontinuity[at(nx, ny, nz)] <= 0.5) continue;
                    const double across = dist[x - ex][y - ey][z - ez] - (dist[x][y][z] + dist[nx][ny][nz]) +
                                          dist[x + 2 * ex][y + 2 * ey][z + 2 * ez];
                    double pairMeasure = 0.0;
                    for (int b = 0; b < 3; ++b) {
                        if (b == a) continue;
                        const double second =
                            secondDifference(x, y, z, AXIS_STEPS[b][0], AXIS_STEPS[b][1], AXIS_STEPS[b][2]);
                        pairMeasure += second * second;
                    }
                    pairMeasure += across * across;
                    discontinuity[at(x, y, z)] = pairMeasure;
                    if (pairMeasure > ridgeThreshold) {
                        markMedial(x, y, z, 0.5);
                        markMedial(nx, ny, nz, 0.5);
                    }
                }
            }
    std::vector<double>().swap(discontinuity);
    writeSampleGrid("medial.nrrd", m_featureMesh);

    std::cout << "\tComputing the feature size at the boundary vertices" << std::endl;
    proceed(m_featureMesh, medial, 1.0, 0.0);
    appendPadding(m_sampleFactor * m_padSize, m_sampleFactor * m_padOffset, boundary);
    writeSampleGrid("feature_field.nrrd", m_featureMesh);
}

void SizingFieldCreator::appendPadding(const vec3& growth, const vec3& offset, std::vector<Triple>& list) {
    const int W = int(m_featureMesh.sizeX()), H = int(m_featureMesh.sizeY()), D = int(m_featureMesh.sizeZ());
    const int paddedW = int(W + growth.x), paddedH = int(H + growth.y), paddedD = int(D + growth.z);
    m_paddedMesh.init(paddedW, paddedH, paddedD);
    for (int i = 0; i < W; ++i)
        for (int j = 0; j < H; ++j)
            for (int k = 0; k < D; ++k) {
                const int pi = int(offset.x + i), pj = int(offset.y + j), pk = int(offset.z + k);
                // Only a negative growth or offset can put a sample outside; it is left out.
                if (pi < 0 || pj < 0 || pk < 0 || pi >= paddedW || pj >= paddedH || pk >= paddedD) continue;
                m_paddedMesh.m_values[pi][pj][pk] = m_featureMesh.m_values[i][j][k];
                m_paddedMesh.m_known[pi][pj][pk] = m_featureMesh.m_known[i][j][k];
            }
    for (Triple& t : list) {
        t.x = int(t.x + offset.x);
        t.y = int(t.y + offset.y);
        t.z = int(t.z + offset.z);
    }
}

} // namespace Rivel
