#pragma once
#include <vector>

#include "TetMesh.h"
#include "Volume.h"
#include "vec3.h"

namespace Rivel {

class Octree;
class RivelMesherImp;

// The key order of the mesher's position maps: coordinates within a relative 1e-8 of each other
// are one coordinate, and positions compare by x, then y, then z.
struct vec3order {
    static constexpr double eps = 1e-8;
    // The tolerance scales with the larger signed value; every position the mesher stores is
    // non-negative.
    static bool same(double p, double q) { return (p > q ? p - q : q - p) <= (p > q ? p : q) * eps; }
    bool operator()(const vec3& a, const vec3& b) const {
        if (!same(a.x, b.x)) return a.x < b.x;
        if (!same(a.y, b.y)) return a.y < b.y;
        if (!same(a.z, b.z)) return a.z < b.z;
        return false;
    }
};

// Violation fraction given to every lattice half-edge: the single-precision 0.4.
extern const double alpha_init;
// Whether setWarpForPosition records warps.
extern const bool GRID_WARPING;
// Whether the tets joining the centres of two same-level leaves are split at their shared face.
extern const bool SPLIT_ACROSS_CELLS;

// The mesher of one volume. It runs the pipeline in eight stages on one mesh, the background
// lattice, which stage 8 cuts into the result.
//
// Ownership: the mesher never owns the volume. It owns the background mesh only until it hands it
// out (getBackgroundMesh, getTetMesh, the result of createBackgroundMesh) or is given it
// (setBackgroundMesh); from then on the mesh belongs to the caller and the mesher never deletes
// it: a rebuild, setVolume, cleanup or setBackgroundMesh then only forgets it. A mesh it never
// handed out it deletes itself, at the latest when it is destroyed.
//
// Each stage checks that the stages it needs have run on the current mesh and otherwise refuses
// with a line on standard error. Stage 1 clears the flags of stages 2 to 8, setVolume and cleanup
// clear all of them.
class RivelMesher {
public:
    // The mesher dock's topology choices; no stage consults the mode.
    enum TopologyMode { NoTopology = 0, OctreeSubdivision = 1, TopologicalKerving = 2 };

    explicit RivelMesher(const Volume* volume);
    ~RivelMesher();
    RivelMesher(const RivelMesher&) = delete;
    RivelMesher& operator=(const RivelMesher&) = delete;

    // All eight stages in order, without their stage messages whatever `verbose` says; it stops
    // at the first stage that does not complete.
    void createTetMesh(bool verbose);

    // Stage 1. Returns the new background mesh, which the caller then holds.
    TetMesh* createBackgroundMesh();
    void buildAdjacency();    // stage 2
    void sampleVolume();      // stage 3
    void computeAlphas();     // stage 4
    void computeInterfaces(); // stage 5
    void generalizeTets();    // stage 6
    void snapsAndWarp();      // stage 7
    void stencilTets();       // stage 8

    bool backgroundMeshCreated() const;
    bool adjacencyBuilt() const;
    bool samplingDone() const;
    bool alphasComputed() const;
    bool interfacesComputed() const;
    bool generalized() const;
    bool snapsAndWarpsDone() const;
    bool stencilsDone() const;
    bool completed() const;

    // Hands the mesh out: from here on the caller owns it.
    TetMesh* getBackgroundMesh() const;
    // Null until stage 8 has run, then the same mesh as getBackgroundMesh (also handed out).
    TetMesh* getTetMesh() const;
    const Volume* getVolume() const;
    // The lattice octree of the last build; owned by the mesher.
    Octree* getTree() const;

    // Forget (or delete, if never handed out) the mesh and clear every flag; then mesh `volume`.
    void setVolume(const Volume* volume);
    void cleanup();
    void setTopologyMode(TopologyMode mode);
    // Threads for the stages that work per element; 0 (the default) takes the RIVEL_THREADS
    // environment variable, or else the machine's cores. The mesh is the same for every count.
    void setThreadCount(int count);
    // The number of threads the stages use now.
    int threadCount() const;
    // The caller keeps ownership of `mesh`.
    void setBackgroundMesh(TetMesh* mesh);

    // The private implementation, for the library's own stage code and its tests.
    RivelMesherImp* implementation() const { return m_imp; }

private:
    RivelMesherImp* m_imp; // owned
};

} // namespace Rivel

// Segments (consecutive point pairs) where the topological interface computation found a fit it
// could not use; the mesh view draws them.
extern std::vector<Rivel::vec3> badEdges;
