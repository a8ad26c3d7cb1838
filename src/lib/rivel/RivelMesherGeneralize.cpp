// Stage 6 of the mesher: every lattice tet without a quadruple is completed to the fifteen stencil
// points by borrowing vertices and existing interface points for the missing ones. The stage only
// writes pointers; it creates no vertex.
#include <iostream>

#include "InterfacePoints.h"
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

bool RivelMesherImp::generalizeFace(HalfFace* face) {
    Vertex* w[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(face, w, e);
    int vcount = 0;
    for (HalfEdge* h : e)
        if (!isCut(h->cut)) ++vcount;

    Vertex* triple = nullptr;
    if (vcount == 1) {
        int v = isCut(e[2]->cut) ? (isCut(e[1]->cut) ? 0 : 1) : 2;
        Vertex* d = e[v]->cut;
        for (int j = 0; j < 3 && !triple; ++j)
            if (j != v && hasEnd(e[j], d)) triple = e[j]->cut;
    } else if (vcount == 3) {
        if (w[0]->index < w[1]->index && w[0]->index < w[2]->index)
            triple = w[0];
        else if (w[1]->index < w[0]->index && w[1]->index < w[2]->index)
            triple = w[1];
        else
            triple = w[2];
    }
    if (!triple) {
        // Zero or two borrowed cuts: no point of the face can stand in for the triple. The caller
        // keeps the tet whole rather than end the process over it.
        std::cerr << "HUGE PROBLEM: virtual count = " << vcount << std::endl;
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

void RivelMesherImp::generalizeTet(Tet* tet) {
    Vertex* verts[4];
    HalfEdge* edges[6];
    HalfFace* faces[4];
    m_backgroundMesh->getAdjacencyListsForTet(tet, verts, edges, faces);

    int realCount = 0;
    for (HalfEdge* e : edges)
        if (isCut(e->cut)) ++realCount;

    for (HalfEdge* e : edges) {
        if (e->cut) continue;
        Vertex* end = lowerIndexedEnd(e);
        e->cut = end;
        e->mate->cut = end;
    }

    for (HalfFace* f : faces)
        if (!f->triple && !generalizeFace(f)) return; // the tet stays whole, without a quadruple

    Vertex* quadruple = virtualQuadrupleFor(faces, realCount);
    if (!quadruple) {
        std::cerr << "Generalization Failed!!" << std::endl;
        std::cerr << "problem tet contains " << realCount << " cuts." << std::endl;
        return;
    }
    tet->quadruple = quadruple;
}

void RivelMesherImp::generalizeTets(bool verbose) {
    if (!stageInputsReady(6)) return;
    if (verbose) std::cout << "Generalizing Tets..." << std::flush;
    for (Tet* tet : m_backgroundMesh->tets)
        if (!tet->quadruple) generalizeTet(tet);
    m_generalized = true;
    if (verbose) std::cout << " done." << std::endl;
}

} // namespace Rivel
