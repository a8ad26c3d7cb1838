// Stages 2 to 4 of the mesher: adjacency of the lattice, material labels at its vertices, and the
// violation alphas of its edges.
#include <iostream>
#include <vector>

#include "Parallel.h"
#include "RivelMesherImp.h"

namespace Rivel {

const double alpha_init = double(0.4f);

void RivelMesherImp::buildAdjacency(bool verbose) {
    if (!stageInputsReady(2)) return;
    // Adjacency and the stages after it take most of the memory: a lattice whose tets would not
    // fit goes no further.
    if (!meshFits()) return;
    if (verbose) std::cout << "Building Adjacency..." << std::flush;
    // The stencil stage's face build on the same mesh takes the count from here too.
    m_backgroundMesh->setThreadCount(m_threadCount);
    m_backgroundMesh->constructFaces();
    m_backgroundMesh->constructBottomUpIncidences(verbose);
    m_adjacencyBuilt = true;
    if (verbose) std::cout << " done." << std::endl;
}

void RivelMesherImp::sampleVolume(bool verbose) {
    if (!stageInputsReady(3)) return;
    if (verbose) std::cout << "Sampling Volume..." << std::flush;
    const BoundingBox& box = m_inputVolume->bounds();
    const int exteriorLabel = m_inputVolume->numberOfMaterials();
    const std::vector<Vertex*>& verts = m_backgroundMesh->verts;
    parallelFor(0, verts.size(), threadCount(), [&](size_t i) {
        Vertex* v = verts[i];
        const vec3& p = v->rootPos();
        v->label = std::uint8_t(m_inputVolume->maxAt(p));
        if (box.contains(p)) {
            v->exterior = 0;
        } else {
            // The lattice's cube reaches past the volume's shorter sides.
            v->exterior = 1;
            v->label = std::uint8_t(exteriorLabel);
        }
    }, 1024);
    m_samplingDone = true;
    if (verbose) std::cout << " done." << std::endl;
}

int RivelMesherImp::dominantMaterial(const Tet* tet) const {
    const int first = tet->verts[0]->label;
    bool agree = true;
    for (const Vertex* v : tet->verts) agree = agree && v->label == first;
    if (agree) return first;
    // A tet whose interface points all snapped onto its vertices: its vertices may lie on the
    // interface, or on a thin material's far side. Eleven points inside it vote: the centroid, and
    // points toward each vertex and each edge.
    static const double WEIGHTS[11][4] = {
        {0.25, 0.25, 0.25, 0.25},     {0.625, 0.125, 0.125, 0.125}, {0.125, 0.625, 0.125, 0.125},
        {0.125, 0.125, 0.625, 0.125}, {0.125, 0.125, 0.125, 0.625}, {0.375, 0.375, 0.125, 0.125},
        {0.375, 0.125, 0.375, 0.125}, {0.375, 0.125, 0.125, 0.375}, {0.125, 0.375, 0.375, 0.125},
        {0.125, 0.375, 0.125, 0.375}, {0.125, 0.125, 0.375, 0.375}};
    const BoundingBox& box = m_inputVolume->bounds();
    const int exteriorLabel = m_inputVolume->numberOfMaterials();
    std::vector<int> votes(size_t(exteriorLabel) + 1, 0);
    for (const auto& w : WEIGHTS) {
        vec3 p = vec3::zero;
        for (int k = 0; k < 4; ++k) p = p + w[k] * tet->verts[k]->rootPos();
        ++votes[size_t(box.contains(p) ? m_inputVolume->maxAt(p) : exteriorLabel)];
    }
    // A tie keeps the first vertex's label when it is among the best, else the lowest.
    int best = first;
    for (int m = 0; m <= exteriorLabel; ++m)
        if (votes[size_t(m)] > votes[size_t(best)]) best = m;
    return best;
}

void RivelMesherImp::computeAlphas(bool verbose) {
    if (!stageInputsReady(4)) return;
    if (verbose) std::cout << "Computing Violation Alphas..." << std::flush;
    m_alphasComputed = true;
    const auto first = m_backgroundMesh->halfEdges.begin();
    parallelFor(0, m_backgroundMesh->halfEdges.size(), threadCount(), [&](size_t i) {
        HalfEdge* e = (first + std::ptrdiff_t(i))->second;
        e->alpha = float(alpha_init);
        const vec3& to = e->vertex->rootPos();
        const vec3& from = e->mate->vertex->rootPos();
        e->alphaLength = float(double(e->alpha) * length(to - from));
    }, 1024);
    if (verbose) std::cout << " done." << std::endl;
}

} // namespace Rivel
