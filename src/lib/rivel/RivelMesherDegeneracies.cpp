// Degeneracies of snap and warp: a snap can leave a face with two of its cuts on one lattice vertex,
// a tet with three triples there, a quadruple on an edge's cut or a face's triple. Such points are
// merged too, around a vertex (after every warp and every snap onto a visited vertex) or around an
// edge; and the per-edge and per-face work of phases 2 and 3, which merge triples that violate an
// edge into its cut and quadruples that violate a face into its triple.
#include <cstdint>
#include <vector>

#include "InterfacePoints.h"
#include "Parallel.h"
#include "RivelMesherImp.h"

namespace Rivel {

namespace {

bool faceHasVertex(const HalfFace* f, const Vertex* v) {
    for (const HalfEdge* h : f->halfEdges)
        if (h && h->vertex == v) return true;
    return false;
}

} // namespace

// ---- pinned quadruples

void RivelMesherImp::mergeQuadrupleIntoFace(Tet* t, HalfFace* f) {
    // Then, by what the triple has become: a lattice vertex resolves there, a cut takes the
    // quadruple along its edge with the triples there, a triple needs nothing more.
    if (!f->triple) return;
    for (HalfEdge* h : f->halfEdges) journalCover(h);
    snapQuadrupleForTetToTriple(t, f->triple);
    Vertex* r = rootOf(t->quadruple);
    if (r->order == ORDER_LATTICE_VERTEX) {
        resolveDegeneraciesAroundVertex(r);
    } else if (r->order == ORDER_CUT) {
        for (HalfEdge* h : f->halfEdges) {
            if (!h || rootOf(h->cut) != r) continue;
            snapQuadrupleForTetToEdge(t, h);
            resolveDegeneraciesAroundEdge(h);
        }
    }
}

void RivelMesherImp::mergeQuadrupleIntoEdge(Tet* t, HalfEdge* e) {
    journalCover(e);
    snapQuadrupleForTetToEdge(t, e);
    if (rootOrder(e->cut) != ORDER_LATTICE_VERTEX)
        resolveDegeneraciesAroundEdge(e);
    else
        resolveDegeneraciesAroundVertex(e->cut->root());
}

// ---- around a vertex

bool RivelMesherImp::mayResolveAround(Vertex* v) {
    // The sweeps' snap conditions over every half-face at v and every tet at v, a superset of
    // the sweeps' lists: when none holds here, no sweep would snap anything.
    Vertex* rv = v->root();
    auto cutToTake = [v](const HalfEdge* h) { return h && isCut(h->cut) && hasEnd(h, v); };
    for (HalfEdge* e : v->halfEdges) {
        if (!e) continue;
        for (HalfFace* f : e->halfFaces) {
            Vertex* rT = rootOf(f->triple);
            if (!rT) continue;
            int onV = 0;
            for (HalfEdge* h : f->halfEdges) {
                if (rT == rv && cutToTake(h)) return true;
                if (h && rootOf(h->cut) == rv) ++onV;
            }
            if (rT->order == ORDER_TRIPLE && onV == 2) return true;
        }
    }
    Vertex* verts[4];
    HalfEdge* edges[6];
    HalfFace* faces[4];
    for (Tet* t : v->tets) {
        Vertex* rQ = t ? rootOf(t->quadruple) : nullptr;
        if (!rQ) continue;
        m_backgroundMesh->getAdjacencyListsForTet(t, verts, edges, faces);
        int onV = 0;
        for (HalfFace* g : faces) {
            if (rootOf(g->triple) == rv) ++onV;
            if (rQ == rv && isTriple(g->triple) && faceHasVertex(g, v)) return true;
        }
        if (rQ->order == ORDER_QUADRUPLE && onV == 3) return true;
        if (rQ == rv)
            for (HalfEdge* h : edges)
                if (cutToTake(h)) return true;
    }
    return false;
}

void RivelMesherImp::markStarsHoldingPoints(bool withViolations) {
    TetMesh& mesh = *m_backgroundMesh;
    // Per tet (in parallel, each writing its own byte): bit 4 when it holds a point of its slot's
    // kind, bit k when a violating point in its slots names its vertex k; a point that violates a
    // vertex lies in a tet of that vertex. Then the vertices' marks, tet by tet.
    constexpr std::uint8_t HOLDS = 1u << 4;
    std::vector<std::uint8_t> bits(mesh.tets.size());
    parallelFor(
        0, mesh.tets.size(), threadCount(),
        [&](size_t i) {
            Tet* t = mesh.tets[i];
            if (!t) return;
            Vertex* points[15];
            mesh.getRightHandedVertexList(t, points);
            bool holds = isQuadruple(points[14]);
            for (int slot = 4; slot < 10 && !holds; ++slot) holds = isCut(points[slot]);
            for (int slot = 10; slot < 14 && !holds; ++slot) holds = isTriple(points[slot]);
            std::uint8_t b = holds ? HOLDS : 0;
            if (withViolations)
                for (int slot = 4; slot < 15; ++slot) {
                    const Vertex* p = points[slot];
                    if (!p || !p->violating || !p->closestGeometry) continue;
                    for (int k = 0; k < 4; ++k)
                        if (p->closestGeometry == t->verts[k]) b |= std::uint8_t(1u << k);
                }
            bits[i] = b;
        },
        4096);
    m_starHoldsPoint.assign(mesh.verts.size(), 0);
    if (withViolations) m_mayBeViolated.assign(mesh.verts.size(), 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        if (!bits[i]) continue;
        const Tet* t = mesh.tets[i];
        for (int k = 0; k < 4; ++k) {
            const Vertex* v = t->verts[k];
            if (!v || v->index < 0 || size_t(v->index) >= m_starHoldsPoint.size()) continue;
            if (bits[i] & HOLDS) m_starHoldsPoint[size_t(v->index)] = 1;
            if (bits[i] & (1u << k)) m_mayBeViolated[size_t(v->index)] = 1;
        }
    }
}

bool RivelMesherImp::indexedLatticeVertex(const Vertex* v, const std::vector<std::uint8_t>& marks) const {
    return v->index >= 0 && size_t(v->index) < marks.size() && m_backgroundMesh->verts[size_t(v->index)] == v;
}

bool RivelMesherImp::mayBeViolated(const Vertex* v) const {
    return !indexedLatticeVertex(v, m_mayBeViolated) || m_mayBeViolated[size_t(v->index)] != 0;
}

void RivelMesherImp::noteViolation(const Vertex* violated) {
    if (violated && indexedLatticeVertex(violated, m_mayBeViolated)) m_mayBeViolated[size_t(violated->index)] = 1;
}

bool RivelMesherImp::starMayHoldPoint(const Vertex* v) const {
    return !indexedLatticeVertex(v, m_starHoldsPoint) || m_starHoldsPoint[size_t(v->index)] != 0;
}

void RivelMesherImp::resolveDegeneraciesAroundVertex(Vertex* v) {
    if (!v || !m_backgroundMesh) return;
    TetMesh& mesh = *m_backgroundMesh;
    // The sweeps reach a fixed point that only a snap can disturb (nothing moves in phases 2 and
    // 3): with no snap since v's last resolution there is nothing to do.
    std::uint64_t* resolvedAt = nullptr;
    if (v->index >= 0 && size_t(v->index) < m_resolvedAtSnap.size() && mesh.verts[size_t(v->index)] == v)
        resolvedAt = &m_resolvedAtSnap[size_t(v->index)];
    if (resolvedAt && *resolvedAt == m_snapCount) return;
    Vertex* rv = v->root();
    if (!starMayHoldPoint(v) || !mayResolveAround(v)) {
        noteResolved(resolvedAt);
        return;
    }
    // Snaps never change which faces and tets touch v, so the lists are taken once.
    const std::vector<HalfFace*> faces = mesh.facesAroundVertex(v);
    const std::vector<Tet*> tets = mesh.tetsAroundVertex(v);
    Vertex* verts[4];
    HalfEdge* edges[6];
    HalfFace* tetFaces[4];

    // A cut on an edge from an exterior v that lies on the edge's interior end is left to that end.
    auto cutToTake = [v](HalfEdge* h) {
        return h && isCut(h->cut) && hasEnd(h, v) && !liesOnInteriorEnd(h, v);
    };
    // Every snap makes a root of order 1 to 3 into v, which no test below accepts again; a snap
    // that changes nothing does not count, so the sweeps end.
    bool changed = true;
    while (changed) {
        changed = false;
        for (Tet* t : tets) {
            if (!t || rootOf(t->quadruple) != rv) continue;
            mesh.getAdjacencyListsForTet(t, verts, edges, tetFaces);
            for (HalfEdge* h : edges)
                if (cutToTake(h)) changed |= snapCutForEdgeToVertex(h, v);
            for (HalfFace* g : tetFaces)
                if (isTriple(g->triple) && faceHasVertex(g, v)) changed |= snapTripleForFaceToVertex(g, v);
        }
        for (HalfFace* f : faces) {
            if (rootOf(f->triple) != rv) continue;
            for (HalfEdge* h : f->halfEdges)
                if (cutToTake(h)) changed |= snapCutForEdgeToVertex(h, v);
        }
        for (HalfFace* f : faces) {
            if (!isTriple(f->triple)) continue;
            int onV = 0;
            for (HalfEdge* h : f->halfEdges)
                if (h && h->cut && rootOf(h->cut) == rv) ++onV;
            if (onV == 2) changed |= snapTripleForFaceToVertex(f, v);
        }
        for (Tet* t : tets) {
            if (!t || !isQuadruple(t->quadruple)) continue;
            int onV = 0;
            for (int i = 0; i < 4; ++i)
                if (rootOf(mesh.halfFaceOf(t, i)->triple) == rv) ++onV;
            if (onV == 3) changed |= snapQuadrupleForTetToVertex(t, v);
        }
    }
    noteResolved(resolvedAt);
}

// ---- phase 2: around an edge

void RivelMesherImp::snapAndWarpForViolatedEdge(HalfEdge* e) {
    if (!e || !m_backgroundMesh) return;
    Vertex* K = e->cut;
    if (!K) return;
    // The faces around e as facesAroundEdge lists them, without building the list for each edge.
    auto visit = [&](HalfFace* f) {
        Vertex* T = f->triple;
        if (!isTriple(T) || !T->violating || !T->closestGeometry) return;
        if (T->closestGeometry == e || T->closestGeometry == e->mate) snapTripleForFaceToCut(f, K);
    };
    // In phase 2's walk, only the edges that a triple's edge test named (or their mates) have one.
    if (!m_edgeNamesTaken || m_edgesNamedByTriples.contains(e)) {
        for (HalfFace* f : e->halfFaces) visit(f);
        if (e->mate)
            for (HalfFace* f : e->mate->halfFaces)
                if (!f->mate) visit(f);
    }
    if (m_edgeTriplesOnly) return;
    // A cut already merged into a lattice vertex (or a vertex borrowed as cut) resolves there.
    Vertex* rK = K->root();
    if (rK->order != ORDER_LATTICE_VERTEX)
        resolveDegeneraciesAroundEdge(e);
    else
        resolveDegeneraciesAroundVertex(rK);
}

void RivelMesherImp::resolveDegeneraciesAroundEdge(HalfEdge* e) {
    if (!e || !e->cut || !m_backgroundMesh) return;
    TetMesh& mesh = *m_backgroundMesh;
    Vertex* rK = e->cut->root();
    // The tets around e in tetsAroundEdge's order, in a buffer kept from edge to edge (phase 2
    // asks for every half-edge); the recursion below does not come back here.
    thread_local std::vector<Tet*> tets;
    tets.clear();
    for (HalfFace* f : e->halfFaces) tets.push_back(mesh.tetOfHalfFace(f));
    if (e->mate)
        for (HalfFace* f : e->mate->halfFaces)
            if (!f->mate) tets.push_back(mesh.tetOfHalfFace(f));
    for (Tet* t : tets)
        if (t && t->quadruple && rootOf(t->quadruple) == rK) snapQuadrupleForTetToEdge(t, e);
    for (Tet* t : tets) {
        if (!t || !isQuadruple(t->quadruple)) continue;
        int onCut = 0;
        for (int i = 0; i < 4; ++i)
            if (rootOf(mesh.halfFaceOf(t, i)->triple) == rK) ++onCut;
        if (onCut == 2) snapQuadrupleForTetToEdge(t, e);
    }
}

void RivelMesherImp::snapQuadrupleForTetToEdge(Tet* t, HalfEdge* e) {
    if (!t || !e || !e->cut || !t->quadruple || !m_backgroundMesh) return;
    TetMesh& mesh = *m_backgroundMesh;
    Vertex* K = e->cut;
    if (rootOf(t->quadruple) != K->root()) snapQuadrupleForTetToCut(t, K);
    // Walk on around the edge through neighbours whose quadruple is the shared face's triple.
    // The faces of t at e, as facesIncidentToBothTetAndEdge lists them.
    HalfFace* atEdge[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        HalfFace* f = mesh.halfFaceOf(t, i);
        for (HalfEdge* h : f->halfEdges)
            if (h == e || (h && h->mate == e)) {
                atEdge[count++] = f;
                break;
            }
    }
    for (int k = 0; k < count; ++k) {
        HalfFace* f = atEdge[k];
        Vertex* T = f->triple;
        const int order = rootOrder(T);
        if (order == ORDER_TRIPLE) {
            snapTripleForFaceToCut(f, K);
            Tet* n = mesh.oppositeTetAcrossFace(t, f);
            if (n && n->quadruple && rootOf(n->quadruple) == rootOf(f->triple))
                snapQuadrupleForTetToEdge(n, e);
        } else if (order == ORDER_CUT && T->root() != K->root()) {
            Tet* n = mesh.oppositeTetAcrossFace(t, f);
            if (n && n->quadruple && rootOf(n->quadruple) == rootOf(f->triple))
                snapQuadrupleForTetToEdge(n, e);
            snapTripleForFaceToCut(f, K);
        }
    }
}

// ---- phase 3

void RivelMesherImp::snapAndWarpForViolatedFace(HalfFace* f) {
    if (!f || !f->halfEdges[0] || !f->triple || !m_backgroundMesh) return;
    TetMesh& mesh = *m_backgroundMesh;
    // The tets at f as tetsAroundFace lists them.
    Tet* const tets[2] = {mesh.tetOfHalfFace(f), f->mate ? mesh.tetOfHalfFace(f->mate) : nullptr};
    for (Tet* t : tets) {
        Vertex* Q = t ? t->quadruple : nullptr;
        if (!isQuadruple(Q) || !Q->violating || !Q->closestGeometry) continue;
        if (Q->closestGeometry != f && Q->closestGeometry != f->mate) continue;
        mergeQuadrupleIntoFace(t, f);
    }
}

} // namespace Rivel
