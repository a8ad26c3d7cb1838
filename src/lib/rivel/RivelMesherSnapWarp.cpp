// Stage 7 of the mesher: snap and warp. Phase 1 warps lattice vertices onto the interface points
// that lie too close to them and lets the other points follow; phase 2 snaps triples that lie too
// close to a lattice edge onto its cut; phase 3 snaps quadruples that violate a face onto its
// triple. Points are never deleted: a merged point gets a parent, and readers follow the roots.
// Here: the stage, its phases, phase 1's visit of a vertex and the snaps; the merges of what a
// snap leaves degenerate, and the per-edge and per-face work, are in RivelMesherDegeneracies.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "AddressSet.h"
#include "InterfacePoints.h"
#include "ParallelCommit.h"
#include "RivelMesherImp.h"

namespace Rivel {

namespace {

constexpr std::uint64_t NOT_RESOLVED = ~std::uint64_t(0);

// Elements per block of the phases' parallel tests. Their results are a byte each, so a block can
// be large: every block starts the threads anew and waits for the slowest, which on a busy
// machine costs more than the tests.
constexpr size_t TEST_BLOCK = size_t(1) << 21;

// One of f's half-edges, or the mate of one.
bool isEdgeOfFace(const HalfEdge* e, const HalfFace* f) {
    if (!e) return false;
    for (const HalfEdge* h : f->halfEdges)
        if (h && (h == e || h->mate == e)) return true;
    return false;
}

// True when x is `from` or one of its ancestors: making x a child of `from` would close a cycle.
bool chainContains(const Vertex* from, const Vertex* x) {
    for (const Vertex* p = from; p; p = p->parent)
        if (p == x) return true;
    return false;
}

// The lattice vertex a violating cut or triple names, or null.
Vertex* violatedVertex(const Vertex* p) {
    return static_cast<Vertex*>(p->closestGeometry);
}

// Snaps a point of the holder's own kind by parenting it; a borrowed point is replaced instead.
// Returns whether a link changed.
bool snapHeld(Vertex*& held, Vertex** mateHeld, int order, Vertex* target) {
    Vertex* x = held;
    if (!x || !target) return false;
    if (x->order == order) {
        if (chainContains(target, x) || x->parent == target) return false;
        x->parent = target;
        return true;
    }
    bool changed = held != target || (mateHeld && *mateHeld != target);
    held = target;
    if (mateHeld) *mateHeld = target;
    return changed;
}

} // namespace

// ---- snaps

// The links that snaps change, as they were before: enough to take back snaps that moved nothing.
struct SnapLog {
    std::vector<std::pair<Vertex**, Vertex*>> links;
    std::vector<std::pair<Vertex*, Vertex*>> parents;
    // The resolutions remembered meanwhile (m_resolvedAtSnap entries), as they were.
    std::vector<std::pair<std::uint64_t*, std::uint64_t>> resolved;
    void note(Vertex** held, Vertex** mateHeld) {
        links.emplace_back(held, *held);
        if (mateHeld) links.emplace_back(mateHeld, *mateHeld);
        if (*held) parents.emplace_back(*held, (*held)->parent);
    }
    void undo() {
        for (auto it = links.rbegin(); it != links.rend(); ++it) *it->first = it->second;
        for (auto it = parents.rbegin(); it != parents.rend(); ++it) it->first->parent = it->second;
        forgetResolutions();
    }
    void forgetResolutions() {
        for (auto it = resolved.rbegin(); it != resolved.rend(); ++it) *it->first = it->second;
    }
};

bool RivelMesherImp::snapCutForEdgeToVertex(HalfEdge* e, Vertex* target) {
    if (!e) return false;
    Vertex** mateHeld = e->mate ? &e->mate->cut : nullptr;
    if (m_snapLog) m_snapLog->note(&e->cut, mateHeld);
    if (!snapHeld(e->cut, mateHeld, ORDER_CUT, target)) return false;
    ++m_snapCount;
    return true;
}

bool RivelMesherImp::snapTripleForFaceToVertex(HalfFace* f, Vertex* target) {
    if (!f) return false;
    Vertex** mateHeld = f->mate ? &f->mate->triple : nullptr;
    if (m_snapLog) m_snapLog->note(&f->triple, mateHeld);
    if (!snapHeld(f->triple, mateHeld, ORDER_TRIPLE, target)) return false;
    ++m_snapCount;
    return true;
}

bool RivelMesherImp::snapQuadrupleForTetToVertex(Tet* t, Vertex* target) {
    if (!t) return false;
    if (m_snapLog) m_snapLog->note(&t->quadruple, nullptr);
    if (!snapHeld(t->quadruple, nullptr, ORDER_QUADRUPLE, target)) return false;
    ++m_snapCount;
    return true;
}

void RivelMesherImp::noteResolved(std::uint64_t* resolvedAt) {
    if (!resolvedAt) return;
    if (m_snapLog) m_snapLog->resolved.emplace_back(resolvedAt, *resolvedAt);
    *resolvedAt = m_snapCount;
}

// ---- the record of a visit

namespace {

// The stencil rows of a lattice tet that are flat or inside out, as the stencil stage would fill
// it now, as bits; bit 24 stands for the tet itself when it would stay whole. A row counts as flat
// below a billionth of its lattice tet's volume, and as inside out below minus that: rounding
// decides nothing there.
struct SpoiledRows {
    std::uint32_t bad = 0;      // flat or inside out
    std::uint32_t inverted = 0; // inside out
    // Rows that are worse than in `before`: flat or inside out where they were sound, or inside out
    // where they were flat. A row that was flat may not be turned over.
    bool worseThan(const SpoiledRows& before) const {
        return (bad & ~before.bad) || (inverted & ~before.inverted);
    }
};

SpoiledRows spoiledRows(Tet* t, Vertex* const points[15]) {
    auto volume = [](const vec3& a, const vec3& b, const vec3& c, const vec3& d) {
        return dot(a - d, cross(b - d, c - d)) / 6.0;
    };
    const double whole = t->volume();
    const double floor = 1e-9 * std::fabs(whole);
    SpoiledRows rows;
    auto note = [&](double v, std::uint32_t bit) {
        if (!(v > floor)) rows.bad |= bit;
        if (v < -floor) rows.inverted |= bit;
    };
    bool stencil = false;
    for (int k = 4; k < 10; ++k) stencil = stencil || (points[k] && points[k]->order == ORDER_CUT);
    for (int k = 4; k < 15; ++k) stencil = stencil && points[k];
    if (!stencil) {
        note(whole, 1u << 24);
        return rows;
    }
    Vertex* roots[15];
    for (int k = 0; k < 15; ++k) roots[k] = points[k]->root();
    for (int row = 0; row < 24; ++row) {
        Vertex* x[4];
        for (int k = 0; k < 4; ++k) x[k] = roots[stencilTable[row][k]];
        if (x[0] == x[1] || x[0] == x[2] || x[0] == x[3] || x[1] == x[2] || x[1] == x[3] || x[2] == x[3])
            continue;
        note(volume(x[0]->pos, x[1]->pos, x[2]->pos, x[3]->pos), 1u << row);
    }
    return rows;
}

SpoiledRows spoiledRows(TetMesh& mesh, Tet* t) {
    Vertex* points[15];
    mesh.getRightHandedVertexList(t, points);
    return spoiledRows(t, points);
}

} // namespace

struct SnapJournal {
    explicit SnapJournal(RivelMesherImp& m) : mesher(m), store(acquire()) {}
    ~SnapJournal() { release(store); }
    SnapJournal(const SnapJournal&) = delete;
    SnapJournal& operator=(const SnapJournal&) = delete;

    struct PointState {
        Vertex* point;
        Vertex* parent;
        vec3 pos, nextPos;
        Vertex* conformedVertex;
        HalfEdge* conformedEdge;
        HalfFace* conformedFace;
        void* closestGeometry;
        unsigned char violating, warped;
    };

    // Records the lattice tets around a lattice vertex: their points, their links to them and
    // their spoiled stencil rows as they are now.
    void cover(Vertex* v) {
        if (!v) return;
        TetMesh& mesh = *mesher.m_backgroundMesh;
        for (Tet* t : v->tets) {
            if (!t || !store->coveredTets.insert(t)) continue;
            store->tets.push_back(t);
            Vertex* points[15];
            mesh.getRightHandedVertexList(t, points);
            store->spoiledBefore.push_back(spoiledRows(t, points));
            for (Vertex* p : points) record(p);
            Vertex* verts[4];
            HalfEdge* edges[6];
            HalfFace* faces[4];
            mesh.getAdjacencyListsForTet(t, verts, edges, faces);
            for (HalfEdge* e : edges) {
                link(&e->cut);
                if (e->mate) link(&e->mate->cut);
            }
            for (HalfFace* f : faces) {
                link(&f->triple);
                if (f->mate) link(&f->mate->triple);
            }
            link(&t->quadruple);
        }
    }

    bool spoiledATet() const {
        TetMesh& mesh = *mesher.m_backgroundMesh;
        for (size_t i = 0; i < store->tets.size(); ++i)
            if (spoiledRows(mesh, store->tets[i]).worseThan(store->spoiledBefore[i])) return true;
        return false;
    }

    void undo() {
        for (const PointState& s : store->points) {
            Vertex* p = s.point;
            p->parent = s.parent;
            p->pos = s.pos;
            p->nextPos = s.nextPos;
            p->conformedVertex = s.conformedVertex;
            p->conformedEdge = s.conformedEdge;
            p->conformedFace = s.conformedFace;
            p->closestGeometry = s.closestGeometry;
            p->violating = s.violating;
            p->warped = s.warped;
        }
        for (const auto& l : store->links) *l.first = l.second;
    }

private:
    // What a record holds. Visits come by the hundred thousand, so the storage of finished records
    // is kept (per thread, for meshers on several threads) and handed to the next one.
    struct Store {
        AddressSet coveredTets, coveredPoints, coveredLinks;
        std::vector<Tet*> tets;
        std::vector<SpoiledRows> spoiledBefore;
        std::vector<PointState> points;
        std::vector<std::pair<Vertex**, Vertex*>> links;
        void clear() {
            coveredTets.clear();
            coveredPoints.clear();
            coveredLinks.clear();
            tets.clear();
            spoiledBefore.clear();
            points.clear();
            links.clear();
        }
    };
    static std::vector<std::unique_ptr<Store>>& spareStores() {
        thread_local std::vector<std::unique_ptr<Store>> spare;
        return spare;
    }
    static Store* acquire() {
        auto& spare = spareStores();
        if (spare.empty()) return new Store;
        Store* s = spare.back().release();
        spare.pop_back();
        return s;
    }
    static void release(Store* s) {
        s->clear();
        spareStores().emplace_back(s);
    }

    void record(Vertex* p) {
        if (!p || !store->coveredPoints.insert(p)) return;
        store->points.push_back({p, p->parent, p->pos, p->nextPos, p->conformedVertex, p->conformedEdge,
                                 p->conformedFace, p->closestGeometry, p->violating, p->warped});
    }
    void link(Vertex** holder) {
        if (store->coveredLinks.insert(holder)) store->links.emplace_back(holder, *holder);
    }

    RivelMesherImp& mesher;
    Store* store;
};

namespace {

// Runs a merge of the edge or face phase (snaps only: nothing moves there) and takes it back when
// it leaves a stencil tet flat or inside out around the given vertices, which hold every point it
// can reach. Most calls merge nothing and cost only the look. Returns false when it took the merge
// back.
template <typename Work>
bool mergeUnlessSpoiled(RivelMesherImp& mesher, Work work, std::initializer_list<Vertex*> around) {
    SnapLog log;
    mesher.m_snapLog = &log;
    const std::uint64_t count = mesher.m_snapCount;
    work();
    mesher.m_snapLog = nullptr;
    if (mesher.m_snapCount == count) return true;
    // Judge it against the tets as they were: take it back (with the snap count, so that the
    // resolutions remembered before it hold again), note them, merge again.
    log.undo();
    mesher.m_snapCount = count;
    SnapJournal journal(mesher);
    for (Vertex* v : around) journal.cover(v);
    SnapLog again;
    mesher.m_snapLog = &again;
    work();
    mesher.m_snapLog = nullptr;
    if (!journal.spoiledATet()) return true;
    journal.undo();
    again.forgetResolutions();
    mesher.m_snapCount = count;
    return false;
}

} // namespace

// ---- the stage and its phases

void RivelMesherImp::snapAndWarpViolations(bool verbose) {
    if (!stageInputsReady(7)) return;
    if (m_stencilsDone) {
        // The lattice is cut up: its half-faces no longer cover the tets the vertices now list.
        std::cerr << "Cannot snap and warp: the stencils of this lattice are already filled." << std::endl;
        return;
    }
    if (verbose) std::cout << "Beginning Snapping and Warping..." << std::endl;
    snapAndWarpVertexViolations(false);
    snapAndWarpEdgeViolations(false);
    snapAndWarpFaceViolations(false);
    m_snapsAndWarpsDone = true;
    if (verbose) std::cout << "Snapping/warping complete." << std::endl;
}

void RivelMesherImp::snapAndWarpVertexViolations(bool) {
    if (!m_backgroundMesh) return;
    std::vector<Vertex*>& verts = m_backgroundMesh->verts;
    std::cout << "preparing to examine " << unsigned(verts.size()) << " verts" << std::endl;
    markStarsHoldingPoints(true);
    for (size_t i = 0; i < verts.size(); ++i)
        if (verts[i]) snapAndWarpForViolatedVertex(verts[i]);
    m_starHoldsPoint.clear();
    m_mayBeViolated.clear();
    std::cout << "Phase 1 Complete" << std::endl;
}

void RivelMesherImp::snapAndWarpEdgeViolations(bool) {
    if (!m_backgroundMesh) return;
    TetMesh& mesh = *m_backgroundMesh;
    // The tests read positions only: computed in parallel, marked in half-face order, so that a
    // face's triple ends with the result of its later half-face.
    // The edges they name, with their mates, are the only ones whose triples the walk below snaps:
    // nothing in it tests again.
    m_edgesNamedByTriples.clear();
    computeThenCommit<std::int8_t>(
        mesh.halfFaceCount(), threadCount(),
        [&](size_t i, std::int8_t& violated) {
            HalfFace* f = &mesh.halfFaces[i];
            violated = std::int8_t(f->halfEdges[0] ? edgeViolatedByTriple(f) : NOT_TESTED);
        },
        [&](size_t i, std::int8_t violated) {
            HalfFace* f = &mesh.halfFaces[i];
            markTripleEdgeViolation(f, violated);
            if (violated < 0) return;
            m_edgesNamedByTriples.insert(f->halfEdges[violated]);
            if (f->halfEdges[violated]->mate) m_edgesNamedByTriples.insert(f->halfEdges[violated]->mate);
        },
        TEST_BLOCK);
    m_edgeNamesTaken = true;
    // Most edges have no real cut and resolve around the vertex they borrowed, many times over.
    m_resolvedAtSnap.assign(mesh.verts.size(), NOT_RESOLVED);
    markStarsHoldingPoints();
    // The walk reads half-edges and their cuts in key order, which is not the order they lie in
    // memory: they are fetched a few steps ahead.
    constexpr size_t AHEAD = 8;
    const auto first = mesh.halfEdges.begin();
    const size_t count = mesh.halfEdges.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 2 * AHEAD < count) __builtin_prefetch((first + std::ptrdiff_t(i + 2 * AHEAD))->second);
        if (i + AHEAD < count) __builtin_prefetch((first + std::ptrdiff_t(i + AHEAD))->second->cut);
        HalfEdge* e = (first + std::ptrdiff_t(i))->second;
        const std::initializer_list<Vertex*> ends = {e->vertex, e->mate ? e->mate->vertex : nullptr};
        if (mergeUnlessSpoiled(*this, [this, e] { snapAndWarpForViolatedEdge(e); }, ends)) continue;
        // A triple beside the cut on its edge makes flat rows until it is merged; the quadruple
        // that follows it onto the cut may flatten others, so the triples are merged alone.
        m_edgeTriplesOnly = true;
        mergeUnlessSpoiled(*this, [this, e] { snapAndWarpForViolatedEdge(e); }, ends);
        m_edgeTriplesOnly = false;
    }
    m_edgeNamesTaken = false;
    m_edgesNamedByTriples.release();
    m_resolvedAtSnap.clear();
    m_starHoldsPoint.clear();
    std::cout << "Phase 2 Complete" << std::endl;
}

void RivelMesherImp::snapAndWarpFaceViolations(bool) {
    if (!m_backgroundMesh) return;
    TetMesh& mesh = *m_backgroundMesh;
    // Quadruples that the warps left on a face, or that came to lie there. Only the faces such a
    // quadruple names (and their mates) have work: no merge of this phase makes another point a
    // quadruple that violates a face, nor changes a violation.
    std::vector<size_t> named;
    // The tests read positions only: computed in parallel, marked in tet order.
    computeThenCommit<std::int8_t>(
        mesh.tets.size(), threadCount(),
        [&](size_t i, std::int8_t& face) {
            Tet* t = mesh.tets[i];
            face = std::int8_t(t && t->quadruple ? faceViolatedByQuadruple(t) : NOT_TESTED);
        },
        [&](size_t i, std::int8_t face) { markQuadrupleFaceViolation(mesh.tets[i], face); }, TEST_BLOCK);
    for (Tet* t : mesh.tets) {
        if (!t || !t->quadruple) continue;
        const Vertex* Q = t->quadruple;
        if (!Q->violating) continue;
        const HalfFace* g = static_cast<const HalfFace*>(Q->closestGeometry);
        if (!mesh.tetOwningHalfFace(g)) continue;
        named.push_back(mesh.halfFaceNumber(g));
        if (g->mate && mesh.tetOwningHalfFace(g->mate)) named.push_back(mesh.halfFaceNumber(g->mate));
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    if (!named.empty()) {
        m_resolvedAtSnap.assign(mesh.verts.size(), NOT_RESOLVED);
        markStarsHoldingPoints();
    }
    for (size_t i : named) {
        HalfFace* f = &mesh.halfFaces[i];
        if (!f->halfEdges[0]) continue;
        mergeUnlessSpoiled(*this, [this, f] { snapAndWarpForViolatedFace(f); },
                           {f->halfEdges[0]->vertex, f->halfEdges[1]->vertex, f->halfEdges[2]->vertex});
    }
    m_resolvedAtSnap.clear();
    m_starHoldsPoint.clear();
    std::cout << "Phase 3 Complete" << std::endl;
}

// ---- phase 1

bool RivelMesherImp::warpKeepsTetsPositive(Vertex* v, const vec3& W) {
    // Each warp keeps the lattice tets around its vertex positive, so every lattice tet stays
    // positive through the phase. A volume that would fall to a billionth of what it was counts
    // as flat: rounding decides nothing there.
    auto volumeWith = [v](const Tet* t, const vec3& p) {
        vec3 q[4];
        for (int i = 0; i < 4; ++i) q[i] = t->verts[i] == v ? p : t->verts[i]->rootPos();
        return dot(q[0] - q[3], cross(q[1] - q[3], q[2] - q[3])) / 6.0;
    };
    for (const Tet* t : v->tets) {
        if (!t) continue;
        const double before = volumeWith(t, v->pos), after = volumeWith(t, W);
        if (!(after > 1e-9 * before) && !(after >= before)) return false;
    }
    return true;
}

void RivelMesherImp::snapAndWarpForViolatedVertex(Vertex* v) {
    v->warped = 1;
    VisitLists lists;
    if (!violatorsAroundVertex(v, lists)) return;

    const vec3 W = warpPointFor(v, lists);
    // A vertex outside the volume's box may move onto the box, never into it; one that does not
    // move takes no point, since the points that violate it lie on the box, which must go on
    // bounding the materials.
    const bool warp = warpKeepsTetsPositive(v, W) && !(v->exterior && insideVolumeBox(W));
    if (!warp && v->exterior) return;

    // The visit is judged by the stencil tets it leaves in the lattice tets it touches: one that
    // makes a stencil tet flat or inside out is taken back. Then v stays where it is and only its
    // violators are snapped onto it; when even that would spoil a tet, only the violators that lie
    // exactly on v join it (they are v already: no point moves), and otherwise the visit changes
    // nothing.
    SnapJournal journal(*this);
    m_journal = &journal;
    journal.cover(v);
    if (warp) warpVertex(v, W, lists);
    snapOntoVisitedVertex(v, lists);
    bool spoiled = journal.spoiledATet();
    if (spoiled) {
        journal.undo();
        if (warp && !v->exterior) {
            snapOntoVisitedVertex(v, lists);
            spoiled = journal.spoiledATet();
            if (spoiled) journal.undo();
        }
    }
    if (spoiled && !v->exterior) {
        const vec3 at = v->rootPos();
        for (HalfEdge* e : lists.violatingCuts)
            if (e->cut->rootPos() == at) snapCutForEdgeToVertex(e, v);
        for (HalfFace* f : lists.violatingTriples)
            if (f->triple->rootPos() == at) snapTripleForFaceToVertex(f, v);
        for (Tet* t : lists.violatingQuadruples)
            if (t->quadruple->rootPos() == at) snapQuadrupleForTetToVertex(t, v);
        if (journal.spoiledATet()) journal.undo();
    }
    m_journal = nullptr;
    v->warped = 1;
}

bool RivelMesherImp::violatorsAroundVertex(Vertex* v, VisitLists& lists) {
    TetMesh& mesh = *m_backgroundMesh;
    // Missing points (a tet that generalization could not complete) are in no list.
    auto violates = [v](const Vertex* p) { return p->violating && p->closestGeometry == v; };
    if (!mayBeViolated(v)) return false;

    // Most vertices are violated by nothing: look for a violator among every point around v
    // before building the lists, which hold a subset of these points.
    bool anyViolator = false;
    for (HalfEdge* e : v->halfEdges) {
        if (!e) continue;
        anyViolator = anyViolator || (isCut(e->cut) && violates(e->cut));
        for (HalfFace* f : e->halfFaces)
            anyViolator = anyViolator || (isTriple(f->triple) && violates(f->triple));
    }
    for (Tet* t : v->tets)
        anyViolator = anyViolator || (t && isQuadruple(t->quadruple) && violates(t->quadruple));
    if (!anyViolator) return false;

    for (HalfEdge* e : mesh.edgesAroundVertex(v)) {
        if (!e || !isCut(e->cut)) continue;
        (violates(e->cut) ? lists.violatingCuts : lists.otherCuts).push_back(e);
    }
    for (HalfFace* f : mesh.facesAroundVertex(v)) {
        if (!isTriple(f->triple)) continue;
        (violates(f->triple) ? lists.violatingTriples : lists.otherTriples).push_back(f);
    }
    for (Tet* t : mesh.tetsAroundVertex(v)) {
        if (!t || !isQuadruple(t->quadruple)) continue;
        (violates(t->quadruple) ? lists.violatingQuadruples : lists.otherQuadruples).push_back(t);
    }
    return !(lists.violatingCuts.empty() && lists.violatingTriples.empty() &&
             lists.violatingQuadruples.empty());
}

bool RivelMesherImp::insideVolumeBox(const vec3& p) const {
    if (!m_inputVolume) return false;
    const BoundingBox& box = m_inputVolume->bounds();
    for (std::uint64_t c = 0; c < 3; ++c)
        if (!(p[c] > box.minCorner()[c] && p[c] < box.maxCorner()[c])) return false;
    return true;
}

bool RivelMesherImp::onVolumeBox(const vec3& p) const {
    if (!m_inputVolume || insideVolumeBox(p)) return false;
    const BoundingBox& box = m_inputVolume->bounds();
    for (std::uint64_t c = 0; c < 3; ++c)
        if (p[c] < box.minCorner()[c] || p[c] > box.maxCorner()[c]) return false;
    return true;
}

vec3 RivelMesherImp::warpPointFor(Vertex* v, const VisitLists& lists) {
    // A vertex on the lattice's outer boundary moves only along it, so that the mesh still fills
    // its box. Of its violators, those that lie on the boundary with it pull it when there are any:
    // an interface that crosses the boundary then stays on both. Otherwise all of them pull it and
    // the warp is held to the boundary. The points that pulled it are snapped onto it all the same.
    const TetMesh& mesh = *m_backgroundMesh;
    const vec3 lo = mesh.bounds.minCorner(), hi = mesh.bounds.maxCorner();
    bool onBoundary[3];
    for (std::uint64_t c = 0; c < 3; ++c) onBoundary[c] = v->pos[c] == lo[c] || v->pos[c] == hi[c];
    auto besideV = [&](const Vertex* p) {
        const vec3& q = p->rootPos();
        for (std::uint64_t c = 0; c < 3; ++c)
            // A cut on a boundary edge may miss the plane by a rounding of its interpolation.
            if (onBoundary[c] && std::fabs(q[c] - v->pos[c]) > 1e-9 * std::max(1.0, std::fabs(v->pos[c])))
                return false;
        return true;
    };
    // A single violating quadruple, else a single violating triple, else the mean of everything
    // that violates v; on the boundary, of those that pull it. False when none does.
    auto warpPoint = [&](bool besideOnly, vec3& W) {
        size_t count = 0, triples = 0, quadruples = 0;
        const Vertex *triple = nullptr, *quadruple = nullptr;
        vec3 sum;
        for (HalfEdge* e : lists.violatingCuts)
            if (!besideOnly || besideV(e->cut)) {
                sum += e->cut->rootPos();
                ++count;
            }
        for (HalfFace* f : lists.violatingTriples)
            if (!besideOnly || besideV(f->triple)) {
                sum += f->triple->rootPos();
                ++count;
                ++triples;
                triple = f->triple;
            }
        for (Tet* t : lists.violatingQuadruples)
            if (!besideOnly || besideV(t->quadruple)) {
                sum += t->quadruple->rootPos();
                ++count;
                ++quadruples;
                quadruple = t->quadruple;
            }
        if (count == 0) return false;
        W = quadruples == 1 ? quadruple->rootPos() : triples == 1 ? triple->rootPos() : sum / double(count);
        return true;
    };
    vec3 W;
    const bool boundaryVertex = onBoundary[0] || onBoundary[1] || onBoundary[2];
    if (!boundaryVertex || !warpPoint(true, W)) warpPoint(false, W);
    for (std::uint64_t c = 0; c < 3; ++c)
        if (onBoundary[c]) W[c] = v->pos[c];

    // The faces of the volume's box bound the materials as an interface does: a vertex that a
    // point of that interface on one of them pulls moves onto it, so that the points snapped onto
    // it stay there.
    if (!m_inputVolume) return W;
    const BoundingBox& box = m_inputVolume->bounds();
    for (std::uint64_t c = 0; c < 3; ++c) {
        if (onBoundary[c]) continue;
        for (double plane : {box.minCorner()[c], box.maxCorner()[c]}) {
            bool pulled = false;
            auto onPlane = [&](const Vertex* p) {
                pulled = pulled || (onBoxInterface(p) && onBoxPlane(p->rootPos()[c], plane));
            };
            for (HalfEdge* e : lists.violatingCuts) onPlane(e->cut);
            for (HalfFace* f : lists.violatingTriples) onPlane(f->triple);
            for (Tet* t : lists.violatingQuadruples) onPlane(t->quadruple);
            if (pulled) W[c] = plane;
        }
    }
    return W;
}

bool RivelMesherImp::onBoxPlane(double coordinate, double plane) const {
    // Points interpolated onto a face of the box may miss it by a rounding.
    const BoundingBox& box = m_inputVolume->bounds();
    return std::fabs(coordinate - plane) <= 1e-9 * std::max({box.size.x, box.size.y, box.size.z, 1.0});
}

bool RivelMesherImp::onBoxInterface(const Vertex* p) const {
    // The interface between the materials and the exterior label, numberOfMaterials().
    return m_inputVolume && p->membership && p->membership[m_inputVolume->numberOfMaterials()];
}

bool RivelMesherImp::keepsBoxFaces(const Vertex* p, const Vertex* target) const {
    if (!onBoxInterface(p)) return true;
    const BoundingBox& box = m_inputVolume->bounds();
    const vec3 &q = p->rootPos(), &t = target->rootPos();
    for (std::uint64_t c = 0; c < 3; ++c)
        for (double plane : {box.minCorner()[c], box.maxCorner()[c]})
            if (onBoxPlane(q[c], plane) && !onBoxPlane(t[c], plane)) return false;
    return true;
}

void RivelMesherImp::warpVertex(Vertex* v, const vec3& W, const VisitLists& lists) {
    stageFollowers(v, W, lists);
    commitWarp(v, W, lists);
    mergePinnedFollowers(lists);
}

void RivelMesherImp::stageFollowers(Vertex* v, const vec3& W, const VisitLists& lists) {
    TetMesh& mesh = *m_backgroundMesh;
    // Stage the followers: quadruples, then triples (which may take their quadruple's place),
    // then cuts (which may take their triple's).
    for (Tet* t : lists.otherQuadruples) conformQuadruple(t, v, W);

    for (HalfFace* f : lists.otherTriples) {
        Vertex* T = f->triple;
        Vertex* rT = T->root();
        // A triple on a face at the outside stays where the interface stage put such a triple,
        // between the face's cuts on the box: projected along its quadruple, it would leave the box.
        if (stageTripleOnTheBox(f)) continue;
        Tet* inner = getInnerTet(f, v, W);
        Vertex* Q = inner ? inner->quadruple : nullptr;
        Vertex* rQ = rootOf(Q);
        if (Q && rQ == rT) {
            conformQuadruple(inner, v, W);
        } else if (Q && rQ->order == ORDER_QUADRUPLE && Q->conformedFace &&
                   (Q->conformedFace == f || Q->conformedFace == f->mate)) {
            rT->nextPos = rQ->nextPos;
            T->conformedEdge = nullptr;
        } else if (Q && rQ->order == ORDER_QUADRUPLE && isEdgeOfFace(Q->conformedEdge, f)) {
            rT->nextPos = rQ->nextPos;
            T->conformedEdge = Q->conformedEdge;
        } else {
            rT->nextPos = projectTriple(f, Q, v, W);
            conformTriple(f, v, W);
        }
    }

    for (HalfEdge* e : lists.otherCuts) {
        Vertex* rK = e->cut->root();
        Tet* inner = getInnerTet(e, v, W);
        bool conformed = false;
        for (HalfFace* f : mesh.facesAroundEdge(e)) {
            Vertex* T = f->triple;
            if (!isTriple(T) || !T->conformedEdge) continue;
            if (T->conformedEdge != e && T->conformedEdge != e->mate) continue;
            rK->nextPos = T->root()->nextPos;
            if (rK->nextPos == vec3::zero) std::cerr << "Conformed Cut Problem!" << std::endl;
            conformed = true;
            break;
        }
        if (!conformed) rK->nextPos = projectCut(e, inner, v, W);
        if (rK->nextPos == vec3::zero) std::cerr << "Cut Projection Problem!" << std::endl;
    }
}

void RivelMesherImp::commitWarp(Vertex* v, const vec3& W, const VisitLists& lists) {
    // A position that a degenerate moved tet or face left undefined is never committed:
    // the point keeps the place it had.
    if (isFinite(W)) v->root()->pos = W;
    v->warped = 1;
    auto commit = [](Vertex* r) {
        if (isFinite(r->nextPos)) r->pos = r->nextPos;
    };
    for (HalfEdge* e : lists.otherCuts) {
        commit(e->cut->root());
        checkIfCutViolatesVertices(e);
    }
    for (HalfFace* f : lists.otherTriples) {
        commit(f->triple->root());
        checkIfTripleViolatesVertices(f);
    }
    for (Tet* t : lists.otherQuadruples) {
        commit(t->quadruple->root());
        checkIfQuadrupleViolatesVertices(t);
    }
}

bool RivelMesherImp::stageTripleOnTheBox(HalfFace* f) {
    Vertex* K[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, K, e);
    for (int i = 0; i < 3; ++i) {
        if (!K[i]->exterior) continue;
        HalfEdge* a = e[(i + 1) % 3];
        HalfEdge* b = e[(i + 2) % 3];
        if (!a->cut || !b->cut) return false;
        Vertex* rT = f->triple->root();
        rT->nextPos = 0.5 * (a->cut->rootPos() + b->cut->rootPos());
        f->triple->conformedEdge = nullptr;
        return true;
    }
    return false;
}

void RivelMesherImp::mergePinnedFollowers(const VisitLists& lists) {
    // A follower pinned onto a face or an edge now lies there, beside the face's triple or the
    // edge's cut (or, when that point followed it, on top of it): two points where the stencils
    // need one. It joins that point, as the edge and face phases would merge it.
    for (Tet* t : lists.otherQuadruples) {
        Vertex* Q = t->quadruple;
        if (!isQuadruple(Q)) continue;
        if (Q->conformedFace)
            mergeQuadrupleIntoFace(t, Q->conformedFace);
        else if (Q->conformedEdge && Q->conformedEdge->cut)
            mergeQuadrupleIntoEdge(t, Q->conformedEdge);
    }
    for (HalfFace* f : lists.otherTriples) {
        Vertex* T = f->triple;
        HalfEdge* e = T->conformedEdge;
        // A triple that stood in for its tet's quadruple may name an edge of that tet off its face.
        if (!isTriple(T) || !isEdgeOfFace(e, f) || !e->cut) continue;
        journalCover(e);
        snapTripleForFaceToCut(f, e->cut);
        if (rootOrder(e->cut) != ORDER_LATTICE_VERTEX)
            resolveDegeneraciesAroundEdge(e);
        else
            resolveDegeneraciesAroundVertex(e->cut->root());
    }
}

void RivelMesherImp::snapOntoVisitedVertex(Vertex* v, const VisitLists& lists) {
    // A cut that separates the same materials as a cut that pulled v lies on the same interface.
    if (!lists.violatingCuts.empty()) {
        const int materials = m_inputVolume ? m_inputVolume->numberOfMaterials() : 0;
        for (HalfEdge* e : lists.otherCuts) {
            Vertex* K = e->cut;
            if (!isCut(K) || !K->membership || liesOnInteriorEnd(e, v)) continue;
            for (HalfEdge* c : lists.violatingCuts) {
                const char* other = c->cut->membership;
                if (!other) continue;
                bool same = true;
                for (int m = 0; m < materials && same; ++m) same = K->membership[m] == other[m];
                if (same) {
                    if (keepsBoxFaces(K, v)) snapCutForEdgeToVertex(e, v);
                    break;
                }
            }
        }
    }

    // Followers that now violate v join it; those that violate an already visited vertex join
    // that one; the rest wait for their vertex's own visit.
    auto visitedTarget = [this](Vertex* target) {
        if (!target || !target->warped || (target->exterior && !onVolumeBox(target->pos))) return false;
        journalCover(target);
        return true;
    };
    for (HalfEdge* e : lists.otherCuts) {
        Vertex* K = e->cut;
        if (!isCut(K) || !K->violating) continue;
        Vertex* target = violatedVertex(K);
        if (target && !keepsBoxFaces(K, target)) continue;
        if (target == v) {
            snapCutForEdgeToVertex(e, v);
        } else if (visitedTarget(target)) {
            snapCutForEdgeToVertex(e, target);
            resolveDegeneraciesAroundVertex(target);
        }
    }
    for (HalfFace* f : lists.otherTriples) {
        Vertex* T = f->triple;
        if (!isTriple(T) || !T->violating) continue;
        Vertex* target = violatedVertex(T);
        if (target && !keepsBoxFaces(T, target)) continue;
        if (target == v) {
            snapTripleForFaceToVertex(f, v);
        } else if (visitedTarget(target)) {
            snapTripleForFaceToVertex(f, target);
            resolveDegeneraciesAroundVertex(target);
        }
    }
    for (Tet* t : lists.otherQuadruples) {
        Vertex* Q = t->quadruple;
        if (isQuadruple(Q) && Q->violating && Q->closestGeometry == v && keepsBoxFaces(Q, v))
            snapQuadrupleForTetToVertex(t, v);
    }

    // A violator on a face of the volume's box that v did not reach stays: the box goes on
    // bounding the materials.
    for (HalfEdge* e : lists.violatingCuts)
        if (keepsBoxFaces(e->cut, v)) snapCutForEdgeToVertex(e, v);
    for (HalfFace* f : lists.violatingTriples)
        if (keepsBoxFaces(f->triple, v)) snapTripleForFaceToVertex(f, v);
    for (Tet* t : lists.violatingQuadruples)
        if (keepsBoxFaces(t->quadruple, v)) snapQuadrupleForTetToVertex(t, v);

    resolveDegeneraciesAroundVertex(v);
}

void RivelMesherImp::journalCover(Vertex* v) {
    if (m_journal && v) m_journal->cover(v);
}

void RivelMesherImp::journalCover(HalfEdge* e) {
    if (!m_journal || !e) return;
    m_journal->cover(e->vertex);
    if (e->mate) m_journal->cover(e->mate->vertex);
}

} // namespace Rivel
