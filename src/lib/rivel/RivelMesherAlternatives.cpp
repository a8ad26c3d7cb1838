// Alternatives to stage 4's alphas and stage 5's triple, reached by no stage: violation lengths
// from the heights of the lattice tets, and a triple from the matrix of the corner materials.
#include <cmath>
#include <iostream>

#include "InterfacePoints.h"
#include "Matrix3x3.h"
#include "Plane.h"
#include "RivelMesherImp.h"

namespace Rivel {

void RivelMesherImp::computeAlphasAlt(bool) {
    if (!m_backgroundMesh) return;
    for (Tet* t : m_backgroundMesh->tets) {
        for (int k = 0; k < 4; ++k) {
            // A, then the three vertices of the face opposite it.
            Vertex* V[4] = {t->verts[k], t->verts[faceCorner(k, 0)], t->verts[faceCorner(k, 1)],
                            t->verts[faceCorner(k, 2)]};
            const vec3 PA = V[0]->rootPos();
            const vec3 PB = V[1]->rootPos();
            const vec3 n = Plane::throughPoints(PB, V[2]->rootPos(), V[3]->rootPos()).n;
            const vec3 foot = PA - dot(n, PA - PB) * n;
            // A degenerate face gives a not-a-number L, which no comparison below accepts.
            const float L = float(length(foot - PA) * alpha_init);

            // Every vertex is offered L against what it carried before this rotation wrote anything.
            bool offered[4];
            for (int i = 0; i < 4; ++i)
                offered[i] = !V[i]->halfEdges.empty() && V[i]->halfEdges[0]->alphaLength > L;
            for (int i = 0; i < 4; ++i) {
                if (!offered[i]) continue;
                const vec3& from = V[i]->rootPos();
                for (HalfEdge* r : V[i]->halfEdges) {
                    r->alphaLength = L;
                    // A lattice edge never has zero length; should one, its fraction stays as it was
                    // rather than becoming infinite.
                    const double edgeLength = length(r->vertex->rootPos() - from);
                    if (edgeLength > 0) r->alpha = float(double(L) / edgeLength);
                }
            }
        }
    }
}

void RivelMesherImp::computeTripleForFace2(HalfFace* f) {
    f->evaluated = 1;
    if (f->mate) f->mate->evaluated = 1;
    if (!f->halfEdges[0]->cut || !f->halfEdges[1]->cut || !f->halfEdges[2]->cut) return;

    Vertex* K[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, K, e);
    const vec3 P[3] = {K[0]->rootPos(), K[1]->rootPos(), K[2]->rootPos()};
    const int n = m_inputVolume->numberOfMaterials();

    int exteriorCorner = -1;
    for (int i = 0; i < 3 && exteriorCorner < 0; ++i)
        if (K[i]->exterior || K[i]->label >= n) exteriorCorner = i;

    vec3 position;
    if (exteriorCorner >= 0) {
        // The exterior label names no field: the midpoint of the two cuts at that corner, where
        // stage 5 puts such a triple.
        const int i = exteriorCorner;
        position = 0.5 * (e[(i + 1) % 3]->cut->rootPos() + e[(i + 2) % 3]->cut->rootPos());
    } else {
        // Row i holds the three corner materials at corner i. With barycentric weights w the
        // interpolated value of material j is (M^T w)_j, so the materials are equal where
        // M^T w is a multiple of (1, 1, 1).
        Matrix3x3 M;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) M(i, j) = double(m_inputVolume->valueAt(P[i], K[j]->label));
        vec3 w = M.inverse().transpose() * vec3(1, 1, 1);
        w = w / L1(w);
        if (isFinite(w)) {
            position = w.x * P[0] + w.y * P[1] + w.z * P[2];
            if (w.x < 0 || w.y < 0 || w.z < 0)
                std::cout << "Triple location suggests topology is wrong" << std::endl;
        } else {
            // A singular matrix has no such point (or a line of them): the mean of the face's cuts
            // stands in, as in stage 5.
            position = (e[0]->cut->rootPos() + e[1]->cut->rootPos() + e[2]->cut->rootPos()) / 3.0;
        }
        vec3 forced = position;
        force_point_in_triangle(P[0], P[1], P[2], forced);
        if (isFinite(forced)) position = forced;
    }

    Vertex* triple = newInterfacePoint();
    triple->pos = position;
    for (int i = 0; i < 3; ++i)
        if (K[i]->label <= n) triple->membership[K[i]->label] = 1;
    triple->root()->order = ORDER_TRIPLE;
    triple->violating = 0;
    triple->closestGeometry = nullptr;
    f->triple = triple;
    if (f->mate) f->mate->triple = triple;
    checkIfTripleViolatesVertices(f);
}

} // namespace Rivel
