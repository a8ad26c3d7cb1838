/*
 * Builds vertices in an unset state, index -1 and no links, and owns the optional membership
 * array.
 */
#include "Vertex.h"

#include <cstring>

namespace Rivel {

Vertex::Vertex()
    : parent(nullptr), conformedVertex(nullptr), conformedEdge(nullptr), conformedFace(nullptr),
      closestGeometry(nullptr), membership(nullptr), index(-1), order(ORDER_LATTICE_VERTEX), label(0), exterior(0),
      violating(0), warped(0), isCenter(false), topologyFlag(false) {}

Vertex::Vertex(int numberOfMaterials) : Vertex() {
    int n = numberOfMaterials < 0 ? 0 : numberOfMaterials;
    // One byte more than the materials, so 3 give 4 and a count of zero still allocates.
    membership = new char[size_t(n) + 1];
    std::memset(membership, 0, size_t(n) + 1);
}

Vertex::~Vertex() { delete[] membership; }

} // namespace Rivel
