// Second-order fast marching on a VoxelMesh: every distance and grading pass of the creator.
#include "SizingFieldCreator.h"

#include <cmath>
#include <iostream>
#include <queue>
#include <vector>

namespace Rivel {

namespace {

// Which samples are seeds: one flag per sample, x fastest. A flag grid answers in one read where a
// tree of the seeds would take a dozen dependent reads on every second-order update.
class SeedMask {
public:
    SeedMask(size_t w, size_t h, size_t d) : m_w(w), m_h(h), m_flags(w * h * d, false) {}
    void insert(const Triple& t) { m_flags[index(t.x, t.y, t.z)] = true; }
    bool contains(int x, int y, int z) const { return m_flags[index(x, y, z)]; }

private:
    size_t index(int x, int y, int z) const { return size_t(x) + m_w * (size_t(y) + m_h * size_t(z)); }
    size_t m_w, m_h;
    std::vector<bool> m_flags;
};

// The six face neighbours, always visited in this order: -x, +x, -y, +y, -z, +z.
constexpr int FACE_NEIGHBOURS[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};

class Marcher {
public:
    Marcher(VoxelMesh& grid, const SeedMask& seeds, double speed)
        : m_grid(grid), m_seeds(seeds), m_speed(speed), m_w(int(grid.sizeX())), m_h(int(grid.sizeY())),
          m_d(int(grid.sizeZ())) {}

    bool inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < m_w && y < m_h && z < m_d;
    }
    bool known(int x, int y, int z) const { return inside(x, y, z) && m_grid.m_known[x][y][z]; }
    double value(int x, int y, int z) const { return m_grid.m_values[x][y][z]; }

    // The larger root of sum weight * (u - T)^2 = (1/speed)^2 over the axes with a known side.
    double update(int x, int y, int z) const {
        double u = solve(x, y, z, false);
        if (std::isnan(u)) u = solve(x, y, z, true);
        if (std::isnan(u)) {
            std::cout << "Problem with proceed" << std::endl;
            // A NaN would break the heap order; the one-axis value from the smallest neighbour keeps it.
            u = oneAxisValue(x, y, z);
        }
        return u;
    }

private:
    // The upwind side of one axis: +1, -1, or 0 when neither neighbour is known. On equal values
    // the negative side is taken.
    int upwindSide(int x, int y, int z, int ex, int ey, int ez) const {
        const bool minusKnown = known(x - ex, y - ey, z - ez);
        const bool plusKnown = known(x + ex, y + ey, z + ez);
        if (plusKnown && (!minusKnown || value(x - ex, y - ey, z - ez) > value(x + ex, y + ey, z + ez)))
            return 1;
        return minusKnown ? -1 : 0;
    }

    double solve(int x, int y, int z, bool firstOrderOnly) const {
        double a = 0.0, b = 0.0, c = -1.0 / (m_speed * m_speed);
        for (int axis = 0; axis < 3; ++axis) {
            const int* e = FACE_NEIGHBOURS[2 * axis + 1];
            const int side = upwindSide(x, y, z, e[0], e[1], e[2]);
            if (side == 0) continue;
            const int x1 = x + side * e[0], y1 = y + side * e[1], z1 = z + side * e[2];
            const int x2 = x1 + side * e[0], y2 = y1 + side * e[1], z2 = z1 + side * e[2];
            const double t1 = value(x1, y1, z1);
            // Next to a seed the first-order term is kept: a seed's value is not a marched one.
            if (!firstOrderOnly && known(x2, y2, z2) && value(x2, y2, z2) < t1 &&
                !m_seeds.contains(x1, y1, z1)) {
                const double t = (4.0 * t1 - value(x2, y2, z2)) * (1.0 / 3.0);
                a += 2.25;
                b += -4.5 * t;
                c += 2.25 * t * t;
            } else {
                a += 1.0;
                b += -2.0 * t1;
                c += t1 * t1;
            }
        }
        return (std::sqrt(b * b - 4.0 * a * c) - b) / (2.0 * a);
    }

    double oneAxisValue(int x, int y, int z) const {
        double smallest = HUGE_VAL;
        for (int axis = 0; axis < 3; ++axis) {
            const int* e = FACE_NEIGHBOURS[2 * axis + 1];
            const int side = upwindSide(x, y, z, e[0], e[1], e[2]);
            if (side == 0) continue;
            const double t1 = value(x + side * e[0], y + side * e[1], z + side * e[2]);
            if (t1 < smallest) smallest = t1;
        }
        return smallest + 1.0 / m_speed;
    }

    VoxelMesh& m_grid;
    const SeedMask& m_seeds;
    double m_speed;
    int m_w, m_h, m_d;
};

} // namespace

void SizingFieldCreator::proceed(VoxelMesh& grid, std::vector<Triple>& seeds, double speed,
                                 double /*unused*/) {
    for (auto& slice : grid.m_known)
        for (auto& row : slice) row.assign(row.size(), false);

    SeedMask seedSet(grid.sizeX(), grid.sizeY(), grid.sizeZ());
    std::priority_queue<QueueIndex, std::vector<QueueIndex>, CompareDist> queue;
    for (const Triple& s : seeds) {
        seedSet.insert(s);
        queue.push(QueueIndex{s.x, s.y, s.z, grid.m_values[s.x][s.y][s.z]});
    }

    const Marcher marcher(grid, seedSet, speed);
    while (!queue.empty()) {
        const QueueIndex e = queue.top();
        if (grid.m_known[e.x][e.y][e.z]) {
            queue.pop();
            continue;
        }
        grid.m_known[e.x][e.y][e.z] = true;
        grid.m_values[e.x][e.y][e.z] = e.dist;
        for (const auto& step : FACE_NEIGHBOURS) {
            const int nx = e.x + step[0], ny = e.y + step[1], nz = e.z + step[2];
            if (!marcher.inside(nx, ny, nz) || grid.m_known[nx][ny][nz]) continue;
            queue.push(QueueIndex{nx, ny, nz, marcher.update(nx, ny, nz)});
        }
        // The smallest entry leaves now: e, unless a neighbour just queued below e.dist, whose entry
        // then goes instead while e's is discarded as known when it surfaces again.
        queue.pop();
    }
}

} // namespace Rivel
