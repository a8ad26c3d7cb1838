#pragma once
#include <cstdint>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BoundingBox.h"
#include "Vertex.h"

namespace Rivel {

class Face;
class HalfEdge;

// Corner slots of face i of a tet (face i lies opposite vertex i). With these rows all four faces
// of a tet are wound alike.
extern const int VERT_FACE_LIST[4][3];

// Corner k (0..2) of face i in the cyclic convention: slot (i + 1 + k) mod 4. The corners are
// those of VERT_FACE_LIST's row i; faces 0 and 2 come in its order, faces 1 and 3 in the reverse
// winding. The face records (Face::verts), the face keys of the adjacency build and of the TetGen
// reader, and the dihedral angles use this one; the half-faces use VERT_FACE_LIST.
constexpr int faceCorner(int i, int k) {
    return (i + 1 + k) % 4;
}

// The six edges of a tet as slot pairs (lower slot first), in the order e0..e5.
extern const int TET_EDGE_VERTS[6][2];

class Tet {
public:
    Tet();
    // Appends the new tet to the incident-tet list of each vertex, in argument order.
    Tet(Vertex* v0, Vertex* v1, Vertex* v2, Vertex* v3, int material);
    ~Tet() {}

    // Signed volume of the root positions: dot(p0 - p3, cross(p1 - p3, p2 - p3)) / 6.
    double volume() const;
    // Smallest and largest of the six dihedral angles, in degrees.
    float minAngle() const;
    float maxAngle() const;

    Vertex* quadruple;
    Vertex* verts[4];
    Tet* tets[4];   // neighbour across face i
    Face* faces[4]; // face record of face i
    int index;      // position in the mesh's tet list; half-faces 4*index .. 4*index+3
    int parent;     // the lattice tet it was cut from, or a TetGen attribute
    std::int8_t material;
    unsigned char evaluated : 1;
    unsigned char stenciled : 1;
    unsigned char bad : 1;
};

// An entry of the flat face list.
class Face {
public:
    Face() : faceIndex{-1, -1}, tets{-1, -1}, verts{-1, -1, -1} {}
    ~Face() {}

    int faceIndex[2]; // slot of the face in each tet
    int tets[2];      // tet indices; -1 on the boundary side
    int verts[3];     // vertex indices
    vec3 normal;      // unit, pointing away from tets[0]
};

// A mate pointer and an evaluated flag that share one word: the mate's address, whose lowest bit
// (always clear: half-edges and half-faces are aligned to 8 bytes) holds the flag. Half-edges and
// half-faces are the mesh's most numerous records, and a flag of its own would pad each by 8
// bytes. The two read and assign as the pointer and the 1-bit field they stand for; a record
// puts them into one union.
struct MateWord {
    std::uintptr_t bits;
};
template <class Record> class MatePointer : private MateWord {
public:
    MatePointer() = default;
    operator Record*() const { return reinterpret_cast<Record*>(bits & ~std::uintptr_t(1)); }
    Record* operator->() const { return *this; }
    MatePointer& operator=(Record* r) {
        bits = reinterpret_cast<std::uintptr_t>(r) | (bits & 1);
        return *this;
    }
    // Assigning another record's mate takes the pointer, never the flag.
    MatePointer& operator=(const MatePointer& o) { return *this = static_cast<Record*>(o); }
};
class MateWordFlag : private MateWord {
public:
    MateWordFlag() = default;
    operator unsigned char() const { return static_cast<unsigned char>(bits & 1); }
    MateWordFlag& operator=(unsigned v) {
        bits = (bits & ~std::uintptr_t(1)) | (v & 1u);
        return *this;
    }
    // Assigning another record's flag takes the flag, never the pointer.
    MateWordFlag& operator=(const MateWordFlag& o) { return *this = unsigned(o); }
};

// One side of a triangle: half-edge j runs from corner j to corner j + 1 of the face.
class HalfFace {
public:
    HalfFace() : halfEdges{nullptr, nullptr, nullptr}, mate(), triple(nullptr) {}

    // normalize(cross(P1 - P0, P2 - P0)) of the root positions that half-edges 0, 1, 2 reach:
    // into a tet of positive volume, out of one of negative volume.
    vec3 normal() const;

    HalfEdge* halfEdges[3];
    union {
        MatePointer<HalfFace> mate; // the same triangle seen from the neighbouring tet; null on the boundary
        MateWordFlag evaluated;
    };
    Vertex* triple; // shared by both mates
};

// Where the half-face lists of one bottom-up build live: the build's half-face array and the one
// array of half-face numbers that the lists are stretches of. Every block of the build's half-edges
// begins with it, so a list finds it from its own address and needs no pointer of its own.
struct HalfFaceListBase {
    HalfFace* halfFaces = nullptr;
    const std::uint32_t* numbers = nullptr;
    // Half-edges come in blocks of this many bytes, aligned to it.
    static constexpr std::size_t BLOCK_BYTES = std::size_t(1) << 20;
};

// The half-faces whose cycle runs along one half-edge, in the order the bottom-up build made them:
// a stretch of half-face numbers (32 bits each) in one array of that build. It lives only inside a
// half-edge of a build's blocks, so it is neither copied nor assigned.
class HalfFaceList {
public:
    // Yields the half-faces themselves (HalfFace*), by value.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = HalfFace*;
        using difference_type = std::ptrdiff_t;
        using pointer = HalfFace* const*;
        using reference = HalfFace*;
        const_iterator() = default;
        HalfFace* operator*() const { return m_faces + *m_at; }
        HalfFace* operator[](difference_type k) const { return m_faces + m_at[k]; }
        const_iterator& operator++() { ++m_at; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_at; return old; }
        const_iterator& operator--() { --m_at; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_at; return old; }
        const_iterator& operator+=(difference_type k) { m_at += k; return *this; }
        const_iterator& operator-=(difference_type k) { m_at -= k; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type k) { return i += k; }
        friend const_iterator operator+(difference_type k, const_iterator i) { return i += k; }
        friend const_iterator operator-(const_iterator i, difference_type k) { return i -= k; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.m_at != b.m_at; }
        friend bool operator<(const const_iterator& a, const const_iterator& b) { return a.m_at < b.m_at; }
        friend bool operator>(const const_iterator& a, const const_iterator& b) { return a.m_at > b.m_at; }
        friend bool operator<=(const const_iterator& a, const const_iterator& b) { return a.m_at <= b.m_at; }
        friend bool operator>=(const const_iterator& a, const const_iterator& b) { return a.m_at >= b.m_at; }

    private:
        friend class HalfFaceList;
        const_iterator(const std::uint32_t* at, HalfFace* faces) : m_at(at), m_faces(faces) {}
        const std::uint32_t* m_at = nullptr;
        HalfFace* m_faces = nullptr;
    };
    using iterator = const_iterator;

    HalfFaceList() = default;
    HalfFaceList(const HalfFaceList&) = delete;
    HalfFaceList& operator=(const HalfFaceList&) = delete;

    const_iterator begin() const {
        if (m_count == 0) return const_iterator();
        const HalfFaceListBase& b = base();
        return const_iterator(b.numbers + m_first, b.halfFaces);
    }
    const_iterator end() const { return begin() + std::ptrdiff_t(m_count); }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    HalfFace* operator[](size_t i) const { return begin()[std::ptrdiff_t(i)]; }
    HalfFace* front() const { return begin()[0]; }
    HalfFace* back() const { return begin()[std::ptrdiff_t(m_count) - 1]; }

private:
    friend class TetMesh;
    const HalfFaceListBase& base() const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(this);
        return *reinterpret_cast<const HalfFaceListBase*>(at & ~std::uintptr_t(HalfFaceListBase::BLOCK_BYTES - 1));
    }
    std::uint32_t m_first = 0; // position of the stretch in the build's array of numbers
    std::uint32_t m_count = 0;
};

// A directed edge; `vertex` is its destination, and it is listed in its source's `halfEdges`.
// Made only by the bottom-up build (and halfEdgeForVerts), inside the build's blocks.
class HalfEdge {
public:
    HalfEdge() : vertex(nullptr), mate(), cut(nullptr), alpha(0.2f), alphaLength(0.0f) {}

    Vertex* vertex;
    union {
        MatePointer<HalfEdge> mate; // the same two vertices in the other direction
        MateWordFlag evaluated;
    };
    HalfFaceList halfFaces;
    Vertex* cut;       // shared by both mates
    float alpha;       // violation fraction measured from the source vertex
    float alphaLength; // alpha times the edge length
};

// The half-edges of a mesh by (source vertex index, destination vertex index), ordered by the
// first index and then the second: a sorted array of entries.
class HalfEdgeTable {
public:
    using Key = std::pair<int, int>;
    using Entry = std::pair<Key, HalfEdge*>;
    using const_iterator = std::vector<Entry>::const_iterator;

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // The half-edge of a key, or null.
    HalfEdge* find(const Key& key) const;
    // The half-edge of a key; throws std::out_of_range for a key the table does not hold.
    HalfEdge* at(const Key& key) const;
    // Enters a key the table does not hold yet, in its place.
    void insert(const Key& key, HalfEdge* e);
    // Empties the table and gives its storage back.
    void clear() { std::vector<Entry>().swap(m_entries); }

private:
    friend class TetMesh;
    std::vector<Entry> m_entries;
};

// The tetrahedral mesh. It owns every vertex, tet, face record, the half-face array and every
// half-edge of the map.
class TetMesh {
public:
    TetMesh();
    // Takes ownership of the vertices and tets; their indices are taken as they stand.
    TetMesh(const std::vector<Vertex*>& verts, const std::vector<Tet*>& tets);
    ~TetMesh();
    TetMesh(const TetMesh&) = delete;
    TetMesh& operator=(const TetMesh&) = delete;

    // ---- data model
    void computeBounds();
    void updateBounds(Vertex* v);
    // A null vertex is refused (returns null); a repeated one is reported and still built.
    Tet* createTet(Vertex* v0, Vertex* v1, Vertex* v2, Vertex* v3, int material);

    // Lattice vertices that stay the mesh's although no tet uses them any more: the lattice's edges
    // may still name them. Freed with the mesh.
    void keepUnusedVertices(const std::vector<Vertex*>& unused);

    // ---- adjacency
    // Threads for the adjacency builds; 0 (the default): RIVEL_THREADS, or else the machine's cores.
    // What they build is the same for every count.
    void setThreadCount(int count) { m_threadCount = count > 0 ? count : 0; }
    void constructFaces();
    bool isValid();
    void constructBottomUpIncidences(bool verbose);
    HalfEdge* halfEdgeForVerts(Vertex* from, Vertex* to);

    // ---- index arithmetic of the half-face array
    // Half-face 4*t + i lies opposite vertex i of tet t.
    HalfFace* halfFaceOf(const Tet* t, int i) const { return &halfFaces[4 * size_t(t->index) + size_t(i)]; }
    size_t halfFaceNumber(const HalfFace* f) const { return size_t(f - halfFaces); }
    Tet* tetOfHalfFace(const HalfFace* f) const { return tets[halfFaceNumber(f) / 4]; }
    size_t halfFaceCount() const { return m_halfFaceCount; }
    // The checked forms, for readers that may hold what an earlier build made (the mesh view):
    // the tet of a half-face of the current array, null for null, for a half-face of another
    // array and for one whose tet is no longer listed; and whether a tet is listed at its index
    // with its four half-faces in the current array.
    Tet* tetOwningHalfFace(const HalfFace* f) const;
    bool hasHalfFaces(const Tet* t) const;

    // ---- neighbourhood queries
    void getAdjacencyListsForFace(HalfFace* face, Vertex** verts, HalfEdge** edges);
    void getAdjacencyListsForTet(Tet* tet, Vertex** verts, HalfEdge** edges, HalfFace** faces);
    void getRightHandedVertexList(Tet* tet, Vertex** points);
    std::vector<HalfEdge*> edgesAroundVertex(Vertex* v);
    std::vector<HalfFace*> facesAroundVertex(Vertex* v);
    std::vector<Tet*> tetsAroundVertex(Vertex* v);
    std::vector<HalfFace*> facesAroundEdge(HalfEdge* e);
    std::vector<Tet*> tetsAroundEdge(HalfEdge* e);
    std::vector<Tet*> tetsAroundFace(HalfFace* f);
    std::vector<Vertex*> vertsAroundFace(HalfFace* f);
    std::vector<Vertex*> vertsAroundTet(Tet* t);
    std::vector<HalfFace*> facesAroundTet(Tet* t);
    std::vector<HalfEdge*> edgesAroundTet(Tet* t);
    std::vector<HalfFace*> facesIncidentToBothTetAndEdge(Tet* t, HalfEdge* e);
    Tet* oppositeTetAcrossFace(Tet* t, HalfFace* f);

    // ---- quality and clean-up
    // Stores the smallest and largest dihedral angle in min_angle and max_angle, and the number
    // of tets with an angle below SMALL_ANGLE degrees in small_angle_tets; returns the largest.
    double computeAngles();
    static constexpr int SMALL_ANGLE = 5;
    // Each removal frees the tets it takes out, renumbers the rest and rebuilds the adjacency.
    // For a mesh the mesher made (its volume's box known) the external tets are those of the
    // exterior label, which its vertices outside the box carry; otherwise those whose four
    // corners are exterior.
    void removeExternalTets();
    void removeLockedTets();
    void removeMaterial(int m);
    void removeOutsideBox(BoundingBox& box);
    // Takes one tet out of the list and its vertices' incident lists; returns the next position.
    // The tet is not freed: the caller, who read it from `position` first, owns it.
    std::vector<Tet*>::iterator removeTet(std::vector<Tet*>::iterator position);
    void removeTet(int); // has no effect

    // ---- files (each writer takes a base name and appends its own suffixes)
    void writeNodeEle(const std::string& baseName, bool verbose, bool includeMaterials, bool includeParents);
    static TetMesh* createFromNodeElePair(const std::string& nodeFileName, const std::string& eleFileName);
    void writePly(const std::string& baseName, bool verbose);
    void writeStencilPly(const std::string& baseName, bool verbose);
    void writeMultiplePly(const std::vector<std::string>& names, const std::string& baseName, bool verbose);
    void writePtsEle(const std::string& baseName, bool verbose);
    void writeInfo(const std::string& baseName, bool verbose);
    void writeMatlab(const std::string& baseName, bool verbose);

    std::vector<Vertex*> verts;
    // Interface points (cuts, triples, quadruples) made on this mesh. The mesh owns them: each is
    // freed with it, once, also when it entered `verts` as well.
    std::vector<Vertex*> interfacePoints;
    std::vector<Tet*> tets;
    std::vector<Face*> faces;
    // The half-face array and the half-edge table of the last bottom-up build. A finished mesh of
    // the mesher keeps those of its lattice, on purpose: its interface points name lattice
    // half-edges and half-faces (conformedEdge, conformedFace, closestGeometry), its lattice
    // vertices list their lattice half-edges, and the mesh view walks them, so every one of them
    // stays valid until the mesh goes or a new bottom-up build replaces them (a replaced build that
    // interface points link into is kept until the mesh goes). What the lattice held that no such
    // pointer reaches is gone by then: the face records of the lattice (freed by the stencil
    // stage's constructFaces) and the look-up tables of the builds.
    HalfFace* halfFaces; // 4 per tet of the last bottom-up build
    HalfEdgeTable halfEdges;
    double min_angle;
    double max_angle;
    size_t small_angle_tets;
    double time;
    BoundingBox bounds;
    // The box of the volume the mesher made this mesh from; of size zero when not known (a mesh
    // read from files).
    BoundingBox volumeBounds;
    std::string name;

private:
    // Removes and frees the tets that `removes` picks, then renumbers and rebuilds; returns how many went.
    template <typename Test> size_t removeTetsWhere(Test removes, bool verbose);
    void exitOnOverwrite(Tet* t1, Tet* t2, Tet* t3);
    void exitOnBadSharedFace(Tet* t1, Tet* t2);

    // Frees the half-faces and half-edges of the current bottom-up build, or keeps them (until the
    // mesh goes) when interface points were made on it.
    void releaseIncidences();
    // Frees the face records of the last constructFaces, those of its pool and any a caller added.
    void releaseFaces();
    // Counts the faces of the tets and fills their neighbour slots, for constructFaces; false, with
    // every slot empty again, when it met what the checking pass reports, or a tet that repeats a
    // vertex or a vertex that is not at its index in `verts`.
    bool countFacesQuietly(size_t& count, size_t& boundarySlots);
    // The lines of isValid from the counts of tet faces on 1, 2 and 3 or more tets.
    bool reportFaces(size_t one, size_t two, size_t more);
    // The face records of a mesh whose neighbour slots are symmetric and whose tets sit at their
    // index, made in parallel where the sequential pass would make them.
    void makeFaceRecordsInParallel();
    bool tetsAtTheirIndex() const;

    // What one bottom-up build allocates: its half-edges, in blocks so that none ever moves, and
    // the one array of their half-face lists.
    // Each block of half-edges begins with the build's HalfFaceListBase.
    struct IncidenceStore {
        struct FreeBlock {
            void operator()(void* block) const;
        };
        std::unique_ptr<HalfFace[]> halfFaceArray;
        // Blocks are allocated a group at a time (one, then twice as many up to 32): an aligned
        // allocation reserves its alignment once more in address space, once a group, not once a
        // block.
        std::vector<std::unique_ptr<void, FreeBlock>> blockGroups;
        std::vector<void*> edgeBlocks; // in use, in order
        size_t blocksLeftInGroup = 0;
        size_t edgesInLastBlock = 0;
        std::unique_ptr<std::uint32_t[]> faceLists; // the half-face numbers of every half-edge's list
        HalfEdge* newHalfEdge();
        size_t halfEdgeCount() const;
        // Tells every block where the half-face array and the list numbers are.
        void publishBase();
        static HalfEdge* firstHalfEdge(void* block);
        static const size_t BLOCK;
    };
    IncidenceStore m_store;

    int m_threadCount = 0;
    size_t m_halfFaceCount = 0;
    // The number of interface points when the current bottom-up build was made: points made since
    // may link into it.
    size_t m_interfacePointsAtBuild = 0;
    // Earlier bottom-up builds that interface points link into (the lattice's): they live as long
    // as the mesh. Every other earlier build is freed when replaced.
    std::vector<IncidenceStore> m_keptStores;
    // The face records of the last constructFaces, one array; `faces` points into it.
    std::unique_ptr<Face[]> m_facePool;
    size_t m_facePoolSize = 0;
    std::vector<Vertex*> m_unusedVertices;
};

// The next data line of `in` (comments and blank lines skipped), or "" at the end of the stream.
std::string GetLineSkipComments(std::ifstream& in);
// The two set bits of a material-pair key.
std::pair<std::int32_t, std::int32_t> keyToPair(std::uint32_t key);

} // namespace Rivel
