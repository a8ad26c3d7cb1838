#pragma once
// What the mesher's units ask of an interface point and of the edges that hold one: its root, its
// kind, an edge's ends. Each line says what a missing point or edge gives, or that none may be
// missing.
#include <cmath>

#include "TetMesh.h"
#include "Vertex.h"
#include "vec3.h"

namespace Rivel {

// The end of p's parent chain; null for a null p.
inline Vertex* rootOf(Vertex* p) {
    return p ? p->root() : nullptr;
}
inline const Vertex* rootOf(const Vertex* p) {
    return p ? p->root() : nullptr;
}

// The order of p's root; -1 for a null p, so that no test for a kind accepts a missing point.
inline int rootOrder(const Vertex* p) {
    return p ? p->root()->order : -1;
}

// Whether p's root is a point of that kind; false for a null p. A borrowed point (a lattice vertex
// or a point of another kind standing in, after generalization) answers for its own kind.
inline bool isCut(const Vertex* p) {
    return rootOrder(p) == ORDER_CUT;
}
inline bool isTriple(const Vertex* p) {
    return rootOrder(p) == ORDER_TRIPLE;
}
inline bool isQuadruple(const Vertex* p) {
    return rootOrder(p) == ORDER_QUADRUPLE;
}

// Whether h or its mate points to v; false for a null h, and a missing mate is no end.
inline bool hasEnd(const HalfEdge* h, const Vertex* v) {
    return h && (h->vertex == v || (h->mate && h->mate->vertex == v));
}

// The cut of e (e holds one), an edge from an exterior vertex v into the volume, lies exactly on e's
// interior end
// (a lattice vertex on a face of the volume's box): it is that vertex, and the visit of that vertex
// takes it. Merged into v, it would leave that vertex's stencil tets flat on the box face.
inline bool liesOnInteriorEnd(const HalfEdge* e, const Vertex* v) {
    if (!v->exterior) return false;
    const Vertex* other = e->vertex != v ? e->vertex : e->mate ? e->mate->vertex : nullptr;
    return other && !other->exterior && e->cut->rootPos() == other->rootPos();
}

// No component is infinite or not a number.
inline bool isFinite(const vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace Rivel
