// Stage 5 of the mesher: the interface points of the lattice. A cut on every edge whose ends carry
// different labels, a triple on every face whose three edges are cut, a quadruple in every tet
// whose six edges are cut.
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "InterfacePoints.h"
#include "ParallelCommit.h"
#include "Plane.h"
#include "RivelMesherImp.h"

namespace Rivel {

namespace {

// Sets the membership flag of `label`; the array has one flag per material plus the exterior one.
void markMembership(Vertex* v, int label, int numberOfMaterials) {
    if (label >= 0 && label <= numberOfMaterials) v->membership[label] = 1;
}

// Whether a point at fraction t of the edge from S to D lies within the alpha of either end.
// 1 - alpha is taken in single precision, as the alphas are.
bool fractionViolates(double t, float alphaFromS, float alphaFromD) {
    return t <= double(alphaFromS) || t >= double(1.0f - alphaFromD);
}

// The face's first and second plane coordinates for a dominant axis (0 x, 1 y, 2 z), in x, y, z order.
constexpr int PLANE_COORDS[3][2] = {{1, 2}, {0, 2}, {0, 1}};

// The axis along which a face is projected onto its plane coordinates: the largest component of
// its unit normal, compared in single precision; ties go to x, then y, and a not-a-number normal
// (a degenerate face) to z.
int dominantAxis(const vec3& n) {
    const float ax = float(std::fabs(n.x)), ay = float(std::fabs(n.y)), az = float(std::fabs(n.z));
    if (ax >= ay && ax >= az) return 0;
    if (ay >= ax && ay >= az) return 1;
    return 2;
}

vec3 unitAxis(int axis) {
    return axis == 0 ? vec3::unitX : axis == 1 ? vec3::unitY : vec3::unitZ;
}

// Plans the point of every element of `list` in parallel and makes the points in list order;
// returns the number of elements that then hold one, and empties the list. An element holds one
// when it is made or held one before: making a point changes no other element of the list.
template <class Plan, class Element, class PlanPoint, class MakePoint, class Holds>
int makeInOrder(std::vector<Element*>& list, int threads, PlanPoint plan, MakePoint make, Holds holds) {
    int count = 0;
    computeThenCommit<std::pair<Plan, bool>>(
        list.size(), threads,
        [&](size_t i, std::pair<Plan, bool>& p) {
            plan(list[i], p.first);
            p.second = holds(list[i]);
        },
        [&](size_t i, const std::pair<Plan, bool>& p) {
            if (p.first.made) make(list[i], p.first);
            if (p.first.made || p.second) ++count;
        });
    std::vector<Element*>().swap(list);
    return count;
}

} // namespace

// ---- driver

// Each step computes its points in parallel and makes them in the sequential walk's order, so the
// points, their order in the mesh and the console lines are those of one thread.
void RivelMesherImp::computeInterfaces(bool verbose) {
    if (!stageInputsReady(5)) return;
    TetMesh& mesh = *m_backgroundMesh;
    const int threads = threadCount();

    if (verbose) std::cout << "Computing Cuts..." << std::flush;
    // Key order visits an edge first through its half-edge leaving the lower-indexed end, which
    // computes the edge's cut; both halves end marked evaluated.
    std::vector<HalfEdge*> edges;
    for (auto& entry : mesh.halfEdges) {
        HalfEdge* h = entry.second;
        h->evaluated = 1;
        if (entry.first.first < entry.first.second || !h->mate) edges.push_back(h);
    }
    const int cuts = makeInOrder<CutPlan>(
        edges, threads, [this](const HalfEdge* h, CutPlan& plan) { planCutForEdge(h, plan); },
        [this](HalfEdge* h, const CutPlan& plan) { makeCut(h, plan); },
        [](const HalfEdge* h) { return h->cut != nullptr; });
    if (verbose) std::cout << " done. [" << cuts << "]" << std::endl << "Computing Triples..." << std::flush;

    const size_t halfFaceCount = mesh.halfFaceCount();
    // Array order reaches a face first through its half-face of the smaller number, which computes
    // the face's triple; both halves end marked evaluated.
    std::vector<HalfFace*> faces;
    for (size_t i = 0; i < halfFaceCount; ++i) {
        HalfFace* f = &mesh.halfFaces[i];
        f->evaluated = 1;
        const HalfFace* mate = f->mate;
        if (!mate || mesh.halfFaceNumber(mate) > i) faces.push_back(f);
    }
    const int triples = makeInOrder<TriplePlan>(
        faces, threads, [this](HalfFace* f, TriplePlan& plan) { planTripleForFace(f, plan); },
        [this](HalfFace* f, const TriplePlan& plan) { makeTriple(f, plan); },
        [](const HalfFace* f) { return f->triple != nullptr; });
    if (verbose)
        std::cout << " done. [" << triples << "]" << std::endl << "Computing Quadruples..." << std::flush;

    int quadruples = 0;
    computeThenCommit<QuadruplePlan>(
        mesh.tets.size(), threads,
        [&](size_t i, QuadruplePlan& plan) {
            mesh.tets[i]->evaluated = 1;
            planQuadrupleForTet(mesh.tets[i], plan);
        },
        [&](size_t i, const QuadruplePlan& plan) {
            if (plan.made) makeQuadruple(mesh.tets[i], plan);
            if (mesh.tets[i]->quadruple) ++quadruples;
        });
    if (verbose) std::cout << " done. [" << quadruples << "]" << std::endl;

    m_interfacesComputed = true;
}

Vertex* RivelMesherImp::newInterfacePoint() {
    Vertex* v = new Vertex(m_inputVolume->numberOfMaterials());
    m_backgroundMesh->interfacePoints.push_back(v);
    return v;
}

// ---- cuts

void RivelMesherImp::computeCutForEdge(HalfEdge* h) {
    h->evaluated = 1;
    h->mate->evaluated = 1;
    CutPlan plan;
    planCutForEdge(h, plan);
    if (plan.made) makeCut(h, plan);
}

void RivelMesherImp::planCutForEdge(const HalfEdge* h, CutPlan& plan) const {
    const HalfEdge* mate = h->mate;
    const Vertex* S = mate->vertex;
    const Vertex* D = h->vertex;
    plan.made = S->label != D->label;
    if (!plan.made) return;

    const vec3& PS = S->rootPos();
    const vec3& PD = D->rootPos();
    plan.labels[0] = S->label;
    plan.labels[1] = D->label;

    if (S->exterior == D->exterior) {
        // Where the linear interpolation of f_a - f_b from S to D crosses zero.
        const int a = S->label, b = D->label;
        const double atS = double(m_inputVolume->valueAt(PS, a)) - double(m_inputVolume->valueAt(PS, b));
        const double atD = double(m_inputVolume->valueAt(PD, b)) - double(m_inputVolume->valueAt(PD, a));
        double t = atS / (atD + atS);
        // Sampled labels keep the denominator positive; a not-a-number field value must still not
        // put a not-a-number point into the mesh.
        if (std::isnan(t)) t = 0.5;
        t = clamp(t, 0.0, 1.0);
        plan.pos = (1 - t) * PS + t * PD;
        plan.label = std::uint8_t(a);
        plan.closest = const_cast<Vertex*>(t < 0.5 ? S : D);
        plan.violating = fractionViolates(t, h->alpha, mate->alpha);
    } else {
        // Where the segment from the interior end leaves the volume's box.
        const bool sInside = !S->exterior;
        const Vertex* I = sInside ? S : D;
        const Vertex* E = sInside ? D : S;
        const HalfEdge* fromI = sInside ? h : mate;
        const HalfEdge* fromE = sInside ? mate : h;
        const vec3& PI = I->rootPos();
        const vec3& PE = E->rootPos();
        const vec3 lo = m_inputVolume->bounds().minCorner();
        const vec3 hi = m_inputVolume->bounds().maxCorner();
        double r = 1000;
        for (int c = 0; c < 3; ++c) {
            double ratio;
            if (PE[c] > hi[c])
                ratio = (hi[c] - PI[c]) / (PE[c] - PI[c]);
            else if (PE[c] < lo[c])
                ratio = (lo[c] - PI[c]) / (PE[c] - PI[c]);
            else
                continue;
            if (r > ratio) r = ratio;
        }
        plan.pos = (1 - r) * PI + r * PE;
        plan.label = std::uint8_t(S->label < D->label ? S->label : D->label);
        plan.violating = fractionViolates(r, fromI->alpha, fromE->alpha);
        plan.closest = const_cast<Vertex*>(r < 0.5 ? I : E);
    }
}

void RivelMesherImp::makeCut(HalfEdge* h, const CutPlan& plan) {
    const int n = m_inputVolume->numberOfMaterials();
    Vertex* cut = newInterfacePoint();
    cut->pos = plan.pos;
    cut->label = plan.label;
    markMembership(cut, plan.labels[0], n);
    markMembership(cut, plan.labels[1], n);
    cut->closestGeometry = plan.closest;
    cut->violating = plan.violating ? 1 : 0;
    h->cut = cut;
    h->mate->cut = cut;
    cut->root()->order = ORDER_CUT;
}

// ---- triples

bool plane_intersect(Vertex* a, Vertex* b, Vertex* c, vec3 origin, vec3 direction, vec3& out, float eps) {
    if (a->root() == b->root() || b->root() == c->root() || a->root() == c->root()) return false;
    const vec3& A = a->rootPos();
    const vec3& B = b->rootPos();
    const vec3& C = c->rootPos();
    const double e = double(eps);
    if (length(A - B) < e || length(B - C) < e || length(A - C) < e) return false;
    const vec3 n = normalize(cross(normalize(C - A), normalize(B - A)));
    const double t = dot(n, A - origin) / dot(n, (origin + direction) - origin);
    out = origin + t * direction;
    return !(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z));
}

void force_point_in_triangle(vec3 A, vec3 B, vec3 C, vec3& p) {
    const vec3 g0 = C - A, g1 = B - A, g2 = p - A;
    const double d00 = dot(g0, g0), d01 = dot(g0, g1), d02 = dot(g0, g2), d11 = dot(g1, g1),
                 d12 = dot(g1, g2);
    const double inv = 1 / (d00 * d11 - d01 * d01);
    const double u = (d11 * d02 - d01 * d12) * inv; // weight of C
    const double v = (d00 * d12 - d01 * d02) * inv; // weight of B
    const double w = 1 - u - v;                     // weight of A
    // Written so that a not-a-number weight counts as 0.
    double uc = u > 0 ? u : 0, vc = v > 0 ? v : 0;
    const double wc = w > 0 ? w : 0;
    const double s = wc + uc + vc;
    if (s > 0) {
        uc /= s;
        vc /= s;
    }
    p = (1 - uc - vc) * A + vc * B + uc * C;
}

void RivelMesherImp::computeTripleForFace(HalfFace* f) {
    f->evaluated = 1;
    if (f->mate) f->mate->evaluated = 1;
    TriplePlan plan;
    planTripleForFace(f, plan);
    if (plan.made) makeTriple(f, plan);
}

void RivelMesherImp::planTripleForFace(HalfFace* f, TriplePlan& plan) const {
    plan.made = f->halfEdges[0]->cut && f->halfEdges[1]->cut && f->halfEdges[2]->cut;
    plan.failedAxis = 0;
    if (!plan.made) return;

    Vertex* K[3];
    HalfEdge* e[3];
    m_backgroundMesh->getAdjacencyListsForFace(f, K, e);
    const vec3 P[3] = {K[0]->rootPos(), K[1]->rootPos(), K[2]->rootPos()};
    for (int i = 0; i < 3; ++i) plan.labels[i] = K[i]->label;

    int exteriorCorner = -1;
    for (int i = 0; i < 3 && exteriorCorner < 0; ++i)
        if (K[i]->exterior) exteriorCorner = i;

    if (exteriorCorner >= 0) {
        // Outside the volume no field is meaningful: the midpoint of the two cuts at that corner.
        const int i = exteriorCorner;
        plan.pos = 0.5 * (e[(i + 1) % 3]->cut->rootPos() + e[(i + 2) % 3]->cut->rootPos());
        return;
    }
    // Lift each corner material over the face's dominant projection and meet the three planes.
    const int axis = dominantAxis(normalize(cross(P[1] - P[0], P[2] - P[0])));
    const int c0 = PLANE_COORDS[axis][0], c1 = PLANE_COORDS[axis][1];
    float a[3], b[3], c[3], d[3];
    for (int k = 0; k < 3; ++k) {
        const int m = K[k]->label;
        vec3 lifted[3];
        for (int j = 0; j < 3; ++j)
            lifted[j] = vec3(P[j][c0], double(m_inputVolume->valueAt(P[j], m)), P[j][c1]);
        Plane::throughPoints(lifted[0], lifted[1], lifted[2]).toScalars(a[k], b[k], c[k], d[k]);
    }
    const double p = double(a[2] / b[2] - a[0] / b[0]);
    const double q = double(c[2] / b[2] - c[0] / b[0]);
    const double s = double(d[0] / b[0] - d[2] / b[2]);
    const double pp = double(a[2] / b[2] - a[1] / b[1]);
    const double qq = double(c[2] / b[2] - c[1] / b[1]);
    const double ss = double(d[1] / b[1] - d[2] / b[2]);
    const double det = p * qq - q * pp;
    const double u = (s * qq - q * ss) / det;
    const double w = (p * ss - pp * s) / det;

    vec3 origin;
    origin[c0] = u;
    origin[c1] = w;
    origin[axis] = 0;
    vec3 out;
    if (plane_intersect(K[0], K[1], K[2], origin, unitAxis(axis), out, float(0.0001f * m_lengthUnit)) &&
        isFinite(out)) {
        force_point_in_triangle(P[0], P[1], P[2], out);
        plan.pos = out;
    } else {
        // No single point where the three lifted planes agree (two materials crossing beneath
        // a constant third, a degenerate face): the mean of the face's cuts stands in, so that
        // the stage goes on.
        plan.failedAxis = axis + 1;
        plan.pos = (e[0]->cut->rootPos() + e[1]->cut->rootPos() + e[2]->cut->rootPos()) / 3.0;
        vec3 forced = plan.pos;
        force_point_in_triangle(P[0], P[1], P[2], forced);
        if (isFinite(forced)) plan.pos = forced;
    }
}

void RivelMesherImp::makeTriple(HalfFace* f, const TriplePlan& plan) {
    if (plan.failedAxis)
        std::cout << "Failed Axis==" << plan.failedAxis << ", the most likely candidate to succeeed..."
                  << std::endl;
    const int n = m_inputVolume->numberOfMaterials();
    Vertex* triple = newInterfacePoint();
    triple->pos = plan.pos;
    for (int label : plan.labels) markMembership(triple, label, n);
    triple->root()->order = ORDER_TRIPLE;
    triple->violating = 0;
    triple->closestGeometry = nullptr;
    f->triple = triple;
    if (f->mate) f->mate->triple = triple;
    checkIfTripleViolatesVertices(f);
}

// ---- quadruples

void RivelMesherImp::computeQuadrupleForTet(Tet* t) {
    t->evaluated = 1;
    QuadruplePlan plan;
    planQuadrupleForTet(t, plan);
    if (plan.made) makeQuadruple(t, plan);
}

void RivelMesherImp::planQuadrupleForTet(Tet* t, QuadruplePlan& plan) const {
    Vertex* V[4];
    HalfEdge* e[6];
    HalfFace* f[4];
    m_backgroundMesh->getAdjacencyListsForTet(t, V, e, f);
    plan.made = true;
    for (HalfEdge* h : e)
        if (!h->cut) plan.made = false;
    if (!plan.made) return;
    plan.pos = 0.25 * (((V[0]->rootPos() + V[1]->rootPos()) + V[2]->rootPos()) + V[3]->rootPos());
}

void RivelMesherImp::makeQuadruple(Tet* t, const QuadruplePlan& plan) {
    std::cerr << "computing a quadruple" << std::endl;
    const int n = m_inputVolume->numberOfMaterials();
    Vertex* quadruple = newInterfacePoint();
    quadruple->pos = plan.pos;
    for (Vertex* v : t->verts) markMembership(quadruple, v->label, n);
    quadruple->label = t->verts[0]->label < t->verts[1]->label ? t->verts[0]->label : t->verts[1]->label;
    t->quadruple = quadruple;
    quadruple->violating = 0;
    quadruple->root()->order = ORDER_QUADRUPLE;
}

} // namespace Rivel
