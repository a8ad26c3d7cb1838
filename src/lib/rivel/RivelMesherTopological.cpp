// The topological alternative to stage 5: along every edge whose ends differ it looks for a third
// material passing between them, by cubic fits through four samples of material differences, and
// cuts the edge in the middle of that material's span. Fits that do not give the one crossing
// expected are reported and recorded in badEdges.
#include <iostream>
#include <sstream>

#include "RivelMesherImp.h"
#include "Roots3And4.h"

namespace Rivel {

namespace {

// The four samples of an edge from E0 to E1: the abscissae and the weights of E0 and of E1.
constexpr double SAMPLE_ABSCISSAE[4] = {0, 0.333333, 0.666666, 1};
constexpr double SAMPLE_WEIGHT_E0[4] = {1, 0.666667, 0.333334, 0};
constexpr double SAMPLE_WEIGHT_E1[4] = {0, 0.333333, 0.666666, 1};

void lagrangeCubic(const vec3* p, double* c) {
    for (int k = 0; k < 4; ++k) c[k] = 0;
    for (int i = 0; i < 4; ++i) {
        // Expand the product over j != i of (x - x_j) / (x_i - x_j), one factor at a time.
        double basis[4] = {1, 0, 0, 0};
        int degree = 0;
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            const double scale = 1.0 / (p[i].x - p[j].x);
            double next[4] = {0, 0, 0, 0};
            for (int k = 0; k <= degree; ++k) {
                next[k + 1] += basis[k] * scale;
                next[k] -= basis[k] * p[j].x * scale;
            }
            ++degree;
            for (int k = 0; k < 4; ++k) basis[k] = next[k];
        }
        for (int k = 0; k < 4; ++k) c[k] += p[i].y * basis[k];
    }
}

// A cubic fit of f_a - f_b along an edge, with its roots on the edge.
struct DifferenceFit {
    vec3 samples[4]; // (abscissa, difference, 0)
    double coefficients[4];
    double roots[4];
    int count; // roots kept on the edge
    bool hasRoot() const { return count > 0; }
    double root() const { return roots[0]; }
};

DifferenceFit differenceFit(const Volume& volume, int a, int b, const vec3& P0, const vec3& P1) {
    DifferenceFit fit;
    for (int k = 0; k < 4; ++k) {
        const vec3 Q = SAMPLE_WEIGHT_E0[k] * P0 + SAMPLE_WEIGHT_E1[k] * P1;
        // Subtracted in single precision, as the field values are.
        const float g = volume.valueAt(Q, a) - volume.valueAt(Q, b);
        fit.samples[k] = vec3(SAMPLE_ABSCISSAE[k], double(g), 0);
    }
    lagrangeCubic(fit.samples, fit.coefficients);
    fit.count = fit.coefficients[3] == 0 ? SolveQuadric(fit.coefficients, fit.roots)
                                         : SolveCubic(fit.coefficients, fit.roots);
    clipRoots(fit.roots, fit.count);
    return fit;
}

// A fit without exactly one crossing on the edge is written out, and the edge recorded.
void reportFit(const DifferenceFit& fit, const vec3& end0, const vec3& end1) {
    if (fit.count == 1) return;
    // A stream of its own: the numbers in the default format whatever std::cout was set to.
    std::ostringstream o;
    o << "wow, unexpected for this dataset!\n";
    o << "roots = [";
    for (int i = 0; i < fit.count; ++i) o << fit.roots[i] << (i + 1 < fit.count ? ", " : "] ");
    o << "\nPoints: [";
    for (int k = 0; k < 4; ++k)
        o << "(" << fit.samples[k].x << "," << fit.samples[k].y << (k < 3 ? ")," : ")]");
    o << "\nCoefficients: a=" << fit.coefficients[0] << " ,b=" << fit.coefficients[1]
      << ", c=" << fit.coefficients[2] << ", d=" << fit.coefficients[3] << "\n";
    std::cout << o.str() << std::flush;
    badEdges.push_back(end0);
    badEdges.push_back(end1);
}

// The lowest material index that is neither a nor b, or -1.
int thirdMaterial(int a, int b, int numberOfMaterials) {
    for (int m = 0; m < numberOfMaterials; ++m)
        if (m != a && m != b) return m;
    return -1;
}

bool inUnitRange(double t) {
    return t >= 0 && t <= 1;
}

} // namespace

void RivelMesherImp::computeLagrangePolynomial(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3,
                                               double* coefficients) {
    const vec3 p[4] = {p0, p1, p2, p3};
    lagrangeCubic(p, coefficients);
}

void RivelMesherImp::computeTopologicalInterfaces(bool verbose) {
    if (!stageInputsReady(5)) return;
    TetMesh& mesh = *m_backgroundMesh;

    if (verbose) std::cout << "Computing Topological Cuts..." << std::flush;
    for (auto& entry : mesh.halfEdges) {
        entry.second->evaluated = 0;
        entry.second->mate->evaluated = 0;
    }
    int cuts = 0;
    for (auto& entry : mesh.halfEdges) {
        HalfEdge* h = entry.second;
        if (h->evaluated) continue;
        computeTopologicalCutForEdge2(h);
        if (h->cut) ++cuts;
    }
    if (verbose) std::cout << " done. [" << cuts << "]" << std::endl;

    // No triple is computed here; the count shows the half-faces that already carry one.
    const size_t halfFaceCount = mesh.halfFaceCount();
    for (size_t i = 0; i < halfFaceCount; ++i) mesh.halfFaces[i].evaluated = 0;
    int triples = 0;
    for (size_t i = 0; i < halfFaceCount; ++i)
        if (!mesh.halfFaces[i].evaluated && mesh.halfFaces[i].triple) ++triples;
    if (verbose)
        std::cout << " done. [" << triples << "]" << std::endl << "Computing Quadruples..." << std::flush;

    int quadruples = 0;
    for (Tet* t : mesh.tets) {
        computeTopologicalQuadrupleForTet(t);
        if (t->quadruple) ++quadruples;
    }
    if (verbose) std::cout << " done. [" << quadruples << "]" << std::endl;
    m_interfacesComputed = true;
}

namespace {

// The cut of the topological steps: at fraction t from S, labelled with the third material m.
Vertex* placeTopologicalCut(RivelMesherImp& imp, HalfEdge* h, double t, int m) {
    HalfEdge* mate = h->mate;
    Vertex* S = mate->vertex;
    Vertex* D = h->vertex;
    Vertex* cut = imp.newInterfacePoint();
    cut->pos = (1 - t) * S->rootPos() + t * D->rootPos();
    cut->label = std::uint8_t(m);
    cut->membership[m] = 1;
    cut->violating = (t <= double(h->alpha) || t >= double(1.0f - mate->alpha)) ? 1 : 0;
    cut->closestGeometry = t < 0.5 ? S : D;
    cut->topologyFlag = false;
    h->cut = cut;
    mate->cut = cut;
    cut->root()->order = ORDER_CUT;
    return cut;
}

// The two ends of an edge the topological cut steps look at, walked from S to D.
struct TopologicalEdge {
    int lS, lD;
    vec3 PS, PD;
};

// Marks h and its mate evaluated; false for an edge whose ends carry one label, and for an edge
// leaving the volume, whose exterior label names no field.
bool topologicalEdge(HalfEdge* h, int numberOfMaterials, TopologicalEdge& edge) {
    const Vertex* S = h->mate->vertex;
    const Vertex* D = h->vertex;
    h->evaluated = 1;
    h->mate->evaluated = 1;
    edge.lS = S->label;
    edge.lD = D->label;
    if (edge.lS == edge.lD) return false;
    if (S->exterior || D->exterior || edge.lS >= numberOfMaterials || edge.lD >= numberOfMaterials)
        return false;
    edge.PS = S->rootPos();
    edge.PD = D->rootPos();
    return true;
}

} // namespace

void RivelMesherImp::computeTopologicalCutForEdge2(HalfEdge* h) {
    const Volume& volume = *m_inputVolume;
    const int n = volume.numberOfMaterials();
    TopologicalEdge edge;
    if (!topologicalEdge(h, n, edge)) return;
    const int lS = edge.lS, lD = edge.lD;
    const vec3 PS = edge.PS, PD = edge.PD;
    auto f = [&volume](const vec3& P, int m) { return double(volume.valueAt(P, m)); };

    reportFit(differenceFit(volume, lS, lD, PS, PD), PS, PD);
    const int m = thirdMaterial(lS, lD, n);
    if (m < 0) return;

    // Where m overtakes lS; a fit without a root on the edge gives no crossing.
    bool haveR1 = false;
    double r1 = 0;
    if (f(PD, m) > f(PD, lS)) {
        const DifferenceFit fit = differenceFit(volume, lS, m, PS, PD);
        reportFit(fit, PS, PD);
        if (fit.hasRoot()) {
            const double r = fit.root();
            const vec3 P = (1 - r) * PS + r * PD;
            if (f(P, lS) >= f(P, lD) && inUnitRange(r)) {
                haveR1 = true;
                r1 = r;
            }
        }
    }
    if (!(f(PS, m) > f(PS, lD))) return;

    // Where lD takes over from m.
    const DifferenceFit fit = differenceFit(volume, lD, m, PS, PD);
    reportFit(fit, PS, PD);
    if (!fit.hasRoot()) return;
    const double r2 = fit.root();
    const vec3 P = (1 - r2) * PS + r2 * PD;
    if (f(P, lD) < f(P, lS) || !inUnitRange(r2) || !haveR1) return;

    placeTopologicalCut(*this, h, clamp((r1 + r2) / 2, 0.0, 1.0), m);
}

void RivelMesherImp::computeTopologicalCutForEdge(HalfEdge* h) {
    const Volume& volume = *m_inputVolume;
    const int n = volume.numberOfMaterials();
    TopologicalEdge edge;
    if (!topologicalEdge(h, n, edge)) return;
    const int lS = edge.lS, lD = edge.lD;
    const vec3 PS = edge.PS, PD = edge.PD;
    const int m = thirdMaterial(lS, lD, n);
    if (m < 0) return;
    auto f = [&volume](const vec3& P, int mat) { return double(volume.valueAt(P, mat)); };

    // The linear crossings of lS and m, then of m and lD. A zero denominator gives a fraction
    // outside [0, 1], which the range tests reject.
    bool haveR1 = false;
    double r1 = 0;
    if (f(PD, lS) < f(PD, m)) {
        const double atS = f(PS, lS) - f(PS, m);
        const double r = atS / ((f(PD, m) - f(PD, lS)) + atS);
        const vec3 P = (1 - r) * PS + r * PD;
        if (f(P, m) >= f(P, lD) && inUnitRange(r)) {
            haveR1 = true;
            r1 = r;
        }
    }
    if (!(f(PS, m) > f(PS, lD))) return;
    const double atS = f(PS, m) - f(PS, lD);
    const double r2 = atS / ((f(PD, lD) - f(PD, m)) + atS);
    const vec3 P = (1 - r2) * PS + r2 * PD;
    if (f(P, lS) > f(P, m) || !inUnitRange(r2) || !haveR1) return;

    placeTopologicalCut(*this, h, clamp((r1 + r2) / 2, 0.0, 1.0), m);
}

void RivelMesherImp::computeTopologicalQuadrupleForTet(Tet* t) {
    t->evaluated = 1;
    Vertex* V[4];
    HalfEdge* e[6];
    HalfFace* f[4];
    m_backgroundMesh->getAdjacencyListsForTet(t, V, e, f);
    for (HalfEdge* h : e)
        if (!h->cut) return;

    const int n = m_inputVolume->numberOfMaterials();
    Vertex* quadruple = newInterfacePoint();
    quadruple->pos = 0.25 * (((V[0]->rootPos() + V[1]->rootPos()) + V[2]->rootPos()) + V[3]->rootPos());
    for (Vertex* v : V)
        if (v->label <= n) quadruple->membership[v->label] = 1;
    quadruple->label = V[0]->label < V[1]->label ? V[0]->label : V[1]->label;
    quadruple->topologyFlag = true;
    t->quadruple = quadruple;
    quadruple->violating = 0;
    quadruple->root()->order = ORDER_QUADRUPLE;
}

void RivelMesherImp::computeTopologicalTripleForFace(HalfFace* f) {
    f->evaluated = 1;
    if (f->mate) f->mate->evaluated = 1;
    HalfEdge* const* e = f->halfEdges;
    Vertex* c[3] = {e[0]->cut, e[1]->cut, e[2]->cut};

    bool anyMarked = false;
    for (Vertex* cut : c) anyMarked = anyMarked || (cut && cut->topologyFlag);
    if (!anyMarked) return;

    const int l0 = e[0]->vertex->label, l1 = e[1]->vertex->label, l2 = e[2]->vertex->label;
    const int distinct = 1 + (l1 != l0) + (l2 != l0 && l2 != l1);
    if (distinct != 2) return;
    int unmarkedCuts = 0;
    for (Vertex* cut : c) unmarkedCuts += (cut && !cut->topologyFlag) ? 1 : 0;
    if (unmarkedCuts == 2) return;

    // A later edge of a class replaces an earlier one.
    HalfEdge* sameLabel = nullptr;
    HalfEdge* plain = nullptr;
    HalfEdge* marked = nullptr;
    for (HalfEdge* h : {e[0], e[1], e[2]}) {
        const Vertex* from = h->mate->vertex;
        if (from->label == h->vertex->label)
            sameLabel = h;
        else if (h->cut && !h->cut->topologyFlag)
            plain = h;
        else
            marked = h;
    }
    if (!sameLabel || !plain || !marked) {
        // A face touching the outside has no case here either; it is left as it is, silently.
        const bool touchesOutside =
            e[0]->vertex->exterior || e[1]->vertex->exterior || e[2]->vertex->exterior;
        if (!touchesOutside)
            std::cerr << "Failed to understand a Topological Triple case; the cut stays where it is."
                      << std::endl;
        return;
    }

    Vertex* L;
    Vertex* H;
    Vertex* plainFrom = plain->mate->vertex;
    Vertex* plainTo = plain->vertex;
    Vertex* sameFrom = sameLabel->mate->vertex;
    Vertex* sameTo = sameLabel->vertex;
    if (plainFrom == sameFrom || plainFrom == sameTo) {
        L = plainFrom;
        H = plainTo;
    } else if (plainTo == sameFrom || plainTo == sameTo) {
        L = plainTo;
        H = plainFrom;
    } else {
        std::cerr << "Bad Triangle Setup; the cut stays where it is." << std::endl;
        return;
    }

    const Volume& volume = *m_inputVolume;
    const int n = volume.numberOfMaterials();
    if (L->label >= n || H->label >= n) return;
    const int m = thirdMaterial(L->label, H->label, n);
    if (m < 0) return;

    const vec3 PL = L->rootPos();
    const vec3 PH = H->rootPos();
    const vec3 endFrom = plainFrom->rootPos();
    const vec3 endTo = plainTo->rootPos();
    const DifferenceFit fit1 = differenceFit(volume, L->label, m, PL, PH);
    reportFit(fit1, endFrom, endTo);
    const DifferenceFit fit2 = differenceFit(volume, H->label, m, PL, PH);
    reportFit(fit2, endFrom, endTo);
    // Without both crossings there is nowhere to move the cut to.
    if (!fit1.hasRoot() || !fit2.hasRoot()) return;
    const double r1 = fit1.root(), r2 = fit2.root();
    const double t = r2 > r1 ? r1 + 0.01 : r2 + 0.01;
    plain->cut->root()->pos = (1 - t) * PL + t * PH;
}

} // namespace Rivel
