#pragma once
#include <cstdint>
#include <vector>

#include "vec3.h"

namespace Rivel {

class HalfEdge;
class HalfFace;
class Tet;

// The kind of point a vertex is: the values of its `order`, read at its root (a snapped point
// takes the kind of the point it joined).
enum PointOrder : int { ORDER_LATTICE_VERTEX = 0, ORDER_CUT = 1, ORDER_TRIPLE = 2, ORDER_QUADRUPLE = 3 };

// A lattice vertex or an interface point (cut, triple, quadruple). Readers of position, label
// and order follow `parent` to the root first: a snapped point lives on at its root's place.
class Vertex {
public:
    Vertex();
    // An interface point: `membership` gets numberOfMaterials + 1 zeroed flags (the last one for
    // the exterior label).
    explicit Vertex(int numberOfMaterials);
    ~Vertex();
    Vertex(const Vertex&) = delete;
    Vertex& operator=(const Vertex&) = delete;

    // The last vertex of the parent chain.
    Vertex* root() {
        Vertex* v = this;
        while (v->parent) v = v->parent;
        return v;
    }
    const Vertex* root() const {
        const Vertex* v = this;
        while (v->parent) v = v->parent;
        return v;
    }
    const vec3& rootPos() const { return root()->pos; }

    // The fields come in order of alignment, so that the record has no gaps.
    Vertex* parent;
    Vertex* conformedVertex;
    HalfEdge* conformedEdge;
    HalfFace* conformedFace;
    void* closestGeometry;            // a lattice Vertex, HalfEdge or HalfFace
    std::vector<HalfEdge*> halfEdges; // outgoing; not owned
    std::vector<Tet*> tets;           // incident; not owned
    char* membership;                 // owned; null for lattice vertices
    vec3 pos;
    vec3 savedPos;
    vec3 nextPos; // snap and warp stage new positions here before committing them
    int index;    // position in the owning mesh's vertex list, -1 outside a mesh
    int order;    // a PointOrder: 0 lattice vertex, 1 cut, 2 triple, 3 quadruple
    std::uint8_t label;
    unsigned char exterior : 1;
    unsigned char violating : 1;
    unsigned char warped : 1;
    bool isCenter;
    bool topologyFlag;
};

} // namespace Rivel
