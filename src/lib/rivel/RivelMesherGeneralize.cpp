// Stage 6 of the mesher: every lattice tet without a quadruple is completed to the fifteen stencil
// points by borrowing vertices and existing interface points for the missing ones. The stage only
// writes pointers; it creates no vertex.
#include <iostream>

#include "InterfacePoints.h"
#include "ParallelCommit.h"
#include "RivelMesherImp.h"

namespace Rivel {

namespace {

// The end of `e` with the smaller index; that vertex stands in for the missing cut.
Vertex* lowerIndexedEnd(const HalfEdge* e) {
    Vertex* to = e->vertex;
    Vertex* from = e->mate->vertex;
    return to->index < from->index ? to : from;
}

} // namespace

Vertex* RivelMesherImp::borrowedTripleFor(HalfFace* face, int& vcount) const {
    Vertex* w[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(face, w, e);
    vcount = 0;
    for (HalfEdge* h : e)
        if (!isCut(h->cut)) ++vcount;

    if (vcount == 1) {
        int v = isCut(e[2]->cut) ? (isCut(e[1]->cut) ? 0 : 1) : 2;
        // The edge's cut, or the end it borrows once its tet is generalized.
        Vertex* d = e[v]->cut ? e[v]->cut : lowerIndexedEnd(e[v]);
        for (int j = 0; j < 3; ++j)
            if (j != v && hasEnd(e[j], d)) return e[j]->cut;
        return nullptr;
    }
    if (vcount == 3) {
        if (w[0]->index < w[1]->index && w[0]->index < w[2]->index) return w[0];
        if (w[1]->index < w[0]->index && w[1]->index < w[2]->index) return w[1];
        return w[2];
    }
    return nullptr;
}

bool RivelMesherImp::completeFace(HalfFace* face, Vertex* triple, int vcount) {
    if (!triple) {
        // Zero or two borrowed cuts: no point of the face can stand in for the triple. The caller
        // keeps the tet whole rather than end the process over it.
        std::cerr << "HUGE PROBLEM: virtual count = " << vcount << std::endl;
        Vertex* w[3];
        HalfEdge* e[3];
        m_backgroundMesh->getAdjacencyListsForFace(face, w, e);
        for (Vertex* corner : w)
            if (corner->exterior) std::cout << "But it's Exterior!" << std::endl;
        return false;
    }
    face->triple = triple;
    if (face->mate) face->mate->triple = triple;
    return true;
}

Vertex* RivelMesherImp::virtualQuadrupleFor(HalfFace* const faces[4], int realCount) {
    Vertex* t[4];
    for (int k = 0; k < 4; ++k) t[k] = faces[k]->triple;
    switch (realCount) {
    case 5: // three materials: a real triple
        for (int k = 0; k < 4; ++k)
            if (isTriple(t[k])) return t[k];
        return nullptr;
    case 4: // two against two: a borrowed triple that another face holds too
        for (int k = 0; k < 4; ++k) {
            if (rootOrder(t[k]) > ORDER_CUT) continue;
            for (int step = 1; step < 4; ++step)
                if (t[(k + step) % 4] == t[k]) return t[k];
        }
        return nullptr;
    case 3: // one against three: the first triple two faces share
        for (int k = 0; k < 3; ++k)
            for (int j = k + 1; j < 4; ++j)
                if (t[k] == t[j]) return t[k];
        return nullptr;
    default:
        for (int k = 0; k < 4; ++k)
            if (rootOrder(t[k]) <= ORDER_CUT) return t[k];
        return nullptr;
    }
}

void RivelMesherImp::planGeneralization(Tet* tet, GeneralizationPlan& plan) const {
    Vertex* verts[4];
    HalfEdge* edges[6];
    HalfFace* faces[4];
    m_backgroundMesh->getAdjacencyListsForTet(tet, verts, edges, faces);
    plan.realCount = 0;
    for (int k = 0; k < 6; ++k) {
        plan.edges[k] = edges[k];
        if (isCut(edges[k]->cut)) ++plan.realCount;
    }
    for (int k = 0; k < 4; ++k) {
        plan.faces[k] = faces[k];
        plan.triples[k] = faces[k]->triple ? nullptr : borrowedTripleFor(faces[k], plan.vcounts[k]);
    }
}

void RivelMesherImp::commitGeneralization(Tet* tet, const GeneralizationPlan& plan) {
    // Every edge without a cut borrows its lower-indexed end, in both directions.
    for (HalfEdge* e : plan.edges) {
        if (e->cut) continue;
        Vertex* end = lowerIndexedEnd(e);
        e->cut = end;
        e->mate->cut = end;
    }
    // A face that a tet before this one completed keeps what that tet gave it.
    for (int k = 0; k < 4; ++k)
        if (!plan.faces[k]->triple && !completeFace(plan.faces[k], plan.triples[k], plan.vcounts[k]))
            return; // the tet stays whole, without a quadruple

    Vertex* quadruple = virtualQuadrupleFor(plan.faces, plan.realCount);
    if (!quadruple) {
        std::cerr << "Generalization Failed!!" << std::endl;
        std::cerr << "problem tet contains " << plan.realCount << " cuts." << std::endl;
        return;
    }
    tet->quadruple = quadruple;
}

void RivelMesherImp::generalizeTets(bool verbose) {
    if (!stageInputsReady(6)) return;
    if (verbose) std::cout << "Generalizing Tets..." << std::flush;
    TetMesh& mesh = *m_backgroundMesh;
    const int threads = threadCount();

    // The faces' borrowed triples are computed in parallel; the borrowed cuts and triples are
    // given, and the quadruples chosen, tet by tet in list order, so that an edge or a face shared
    // by several tets and every message come out as one walk over the tets gives them.
    computeThenCommit<GeneralizationPlan>(
        mesh.tets.size(), threads,
        [&](size_t i, GeneralizationPlan& plan) {
            plan.skip = mesh.tets[i]->quadruple != nullptr;
            if (!plan.skip) planGeneralization(mesh.tets[i], plan);
        },
        [&](size_t i, const GeneralizationPlan& plan) {
            if (!plan.skip) commitGeneralization(mesh.tets[i], plan);
        });
    m_generalized = true;
    if (verbose) std::cout << " done." << std::endl;
}

} // namespace Rivel
