// The topological kerving pipeline, reached by no stage: an alternative run over the existing
// background mesh that places its interface points by the topological computation, generalizes
// the tets by rules of its own, fills the stencils, and then leaves the cut mesh as a fresh
// lattice for another run. It has no snap and warp step.
#include <iostream>

#include "InterfacePoints.h"
#include "RivelMesherImp.h"

namespace Rivel {

// Adjacency is built first because the generalization walks each tet's half-edges and faces and
// writes through their mates. The generalization in turn needs the cuts and triples that the
// interface step has placed.
void RivelMesherImp::topologicalKerving() {
    if (!stageInputsReady(2)) return;
    std::cout << "Building Adjacency..." << std::flush;
    m_backgroundMesh->constructFaces();
    m_backgroundMesh->constructBottomUpIncidences(true);
    m_adjacencyBuilt = true;
    std::cout << " done." << std::endl;

    // Each step that refuses leaves its flag clear; the run stops there.
    sampleVolume(false);
    if (!m_samplingDone) return;
    m_alphasComputed = true;
    computeAlphas(false);
    computeTopologicalInterfaces(true);
    if (!m_interfacesComputed) return;
    generalizeTopologicalTets(true);
    if (!m_generalized) return;
    stencilBackgroundTets(true);
    if (!m_stencilsDone) return;

    // The cut mesh now takes the place of the stage 1 result: the marks on its vertices and tets
    // are wiped, the mesh counts as created, and the flags of the later stages are dropped so that
    // they must run again.
    resetMeshProperties();
    m_backgroundMeshCreated = true;
    clearFlagsAfterStage1();
    m_completed = false;
}

// Fills the gaps in each tet's cuts, triples and quadruple with vertices that already exist, and
// makes no new ones. The order is fixed: triples are chosen from the edge cuts, and the quadruple
// from the triples. Whatever is already set, by the interface step or through a neighbouring tet,
// is kept.
void RivelMesherImp::generalizeTopologicalTets(bool verbose) {
    if (!stageInputsReady(6)) return;
    if (verbose) std::cout << "Generalizing Tets..." << std::flush;
    TetMesh& mesh = *m_backgroundMesh;

    for (Tet* t : mesh.tets) {
        Vertex* V[4];
        HalfEdge* e[6];
        HalfFace* f[4];
        mesh.getAdjacencyListsForTet(t, V, e, f);

        int realCuts = 0;
        // Tested with isCut and not for null, since an edge shared with an earlier tet may already
        // hold a virtual cut.
        for (HalfEdge* h : e) realCuts += isCut(h->cut) ? 1 : 0;

        // Virtual cuts: the lower-indexed end of the edge.
        for (HalfEdge* h : e) {
            if (h->cut) continue;
            Vertex* to = h->vertex;
            Vertex* from = h->mate->vertex;
            // The choice depends on the edge alone, so the tets around it agree whichever comes
            // first: an edge between vertices 12 and 7 gets 7 from any of them.
            Vertex* lower = to->index < from->index ? to : from;
            h->cut = lower;
            h->mate->cut = lower;
        }

        // Virtual triples. A face with three real cuts should have a triple by now; without one
        // the tet cannot be completed, and it is left whole by the stencil fill.
        bool faceUncompletable = false;
        for (int i = 0; i < 4; ++i) {
            HalfFace* face = f[i];
            if (face->triple) continue;
            Vertex* K[3];
            HalfEdge* fe[3];
            mesh.getAdjacencyListsForFace(face, K, fe);
            int notReal = 0;
            for (HalfEdge* h : fe) notReal += isCut(h->cut) ? 0 : 1;

            Vertex* triple = nullptr;
            if (notReal == 0) {
                std::cout << "got a 3-cuts but no triple case" << std::endl;
                faceUncompletable = true;
                continue;
            } else if (notReal == 1) {
                // The real cut of the other face edge that meets the virtual cut's vertex.
                int v = 0;
                // Leaves v at the one edge without a real cut. With corners 3, 5, 9 and edge 3-5
                // uncut, D is 3; of the other two edges only 3-9 ends there, so its cut becomes
                // the triple.
                for (int j = 0; j < 3; ++j)
                    if (!isCut(fe[j]->cut)) v = j;
                const Vertex* D = fe[v]->cut;
                for (int j = 0; j < 3 && !triple; ++j) {
                    if (j == v) continue;
                    if (hasEnd(fe[j], D)) triple = fe[j]->cut;
                }
            } else if (notReal == 2) {
                for (int j = 0; j < 3 && !triple; ++j)
                    if (isCut(fe[j]->cut)) triple = fe[j]->cut;
            } else {
                // With no real cut the lowest-indexed corner wins, which is also the virtual cut
                // of both edges that meet there: corners 4, 2, 8 give 2.
                if (K[0]->index < K[1]->index && K[0]->index < K[2]->index)
                    triple = K[0];
                else if (K[1]->index < K[2]->index && K[1]->index < K[0]->index)
                    triple = K[1];
                else
                    triple = K[2];
            }
            face->triple = triple;
            // A face without a mate has no tet behind it. Otherwise the neighbour must see the
            // same triple, and it then skips this face.
            if (face->mate) face->mate->triple = triple;
        }

        if (!t->quadruple && !faceUncompletable) {
            Vertex* T[4] = {f[0]->triple, f[1]->triple, f[2]->triple, f[3]->triple};
            // The index wraps round, so for k = 3 it compares with faces 0, 1 and 2.
            auto sharedWithAnother = [&T](int k) {
                for (int step = 1; step < 4; ++step)
                    if (T[(k + step) % 4] == T[k]) return true;
                return false;
            };
            auto firstOfOrder = [&T](int lowest, int highest) -> Vertex* {
                for (Vertex* x : T) {
                    const int order = rootOrder(x);
                    if (x && order >= lowest && order <= highest) return x;
                }
                return nullptr;
            };
            Vertex* quadruple = nullptr;
            switch (realCuts) {
            case 1:
                for (HalfEdge* h : e)
                    if (!quadruple && isCut(h->cut)) quadruple = h->cut;
                break;
            case 2:
                // Two cut edges that meet at a corner lie together on exactly one face, and its
                // triple is taken. Opposite edges share no face, so the loop finds nothing and the
                // first face's triple serves.
                for (int k = 0; k < 4 && !quadruple; ++k) {
                    int real = 0;
                    for (HalfEdge* h : f[k]->halfEdges) real += isCut(h->cut) ? 1 : 0;
                    if (real == 2) quadruple = T[k];
                }
                if (!quadruple) quadruple = T[0];
                break;
            case 3:
                if (T[0] && (T[0] == T[1] || T[0] == T[2] || T[0] == T[3]))
                    quadruple = T[0];
                else if (T[1] && (T[1] == T[2] || T[1] == T[3]))
                    quadruple = T[1];
                else if (T[2] && T[2] == T[3])
                    quadruple = T[2];
                break;
            case 4:
                for (int k = 0; k < 4 && !quadruple; ++k) {
                    const int order = rootOrder(T[k]);
                    // The order range leaves out real triples; a cut or lattice vertex that two
                    // faces agree on is preferred.
                    if (T[k] && order >= ORDER_LATTICE_VERTEX && order <= ORDER_CUT && sharedWithAnother(k))
                        quadruple = T[k];
                }
                if (!quadruple) quadruple = T[0];
                break;
            case 5:
                // The single uncut edge belongs to two faces. The other two have three real cuts
                // each, so their triples come from the interface step, and the first of them is
                // taken.
                quadruple = firstOfOrder(ORDER_TRIPLE, ORDER_TRIPLE);
                if (!quadruple) quadruple = T[0];
                break;
            default: // 0 or 6
                quadruple = firstOfOrder(ORDER_LATTICE_VERTEX, ORDER_CUT);
                break;
            }
            t->quadruple = quadruple;
        }

        // Only reported: the loop goes on with the next tet, and the run continues to the stencil
        // fill.
        if (!t->quadruple) {
            std::cerr << "Generalization Failed!!" << std::endl;
            std::cerr << "problem tet contains " << realCuts << " cuts." << std::endl;
            std::cerr << "v1, v2, v3, v4, ";
            for (int k = 0; k < 6; ++k)
                if (isCut(e[k]->cut)) std::cerr << "c" << k + 1 << ", ";
            for (int k = 0; k < 4; ++k)
                if (isTriple(f[k]->triple)) std::cerr << "t" << t->index + 1 << ", ";
            std::cerr << std::endl;
        }
    }

    m_generalized = true;
    if (verbose) std::cout << " done." << std::endl;
}

// Positions, labels and the tets themselves stay; only what a run has recorded on them goes.
// nextPos is set back to pos so that no pending move survives.
void RivelMesherImp::resetMeshProperties() {
    if (!m_backgroundMesh) return;
    for (Vertex* v : m_backgroundMesh->verts) {
        v->parent = nullptr;
        v->conformedVertex = nullptr;
        v->conformedEdge = nullptr;
        v->conformedFace = nullptr;
        v->closestGeometry = nullptr;
        v->order = ORDER_LATTICE_VERTEX;
        v->nextPos = v->pos;
        v->violating = 0;
        v->warped = 0;
        v->topologyFlag = false;
        v->halfEdges.clear();
    }
    for (Tet* t : m_backgroundMesh->tets) {
        t->quadruple = nullptr;
        t->stenciled = 0;
    }
}

// Position and order come from the root, but the label comes from v itself. The caller owns the
// copy.
Vertex* vertexCopy(Vertex* v) {
    Vertex* copy = new Vertex();
    copy->pos = v->rootPos();
    copy->label = v->label;
    copy->order = v->root()->order;
    return copy;
}

// Empty slots stay null. A vertex that fills two slots is copied twice, so slots that were equal
// before no longer compare equal. The caller must free both the array and the copies.
Vertex** cloneVerts(Vertex** slots) {
    Vertex** copies = new Vertex*[15];
    for (int i = 0; i < 15; ++i) copies[i] = slots[i] ? vertexCopy(slots[i]) : nullptr;
    return copies;
}

} // namespace Rivel
