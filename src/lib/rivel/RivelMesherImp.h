#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "AddressSet.h"
#include "Octree.h"
#include "RivelMesher.h"
#include "SizingFieldOracle.h"
#include "TetMesh.h"
#include "Volume.h"

namespace Rivel {

// ---- tables of the lattice

// Corners of face f of a leaf (direction order -x, +x, -y, +y, -z, +z) in the tet builder's slot
// numbering (0 min, 1 +x, 2 +x+y, 3 +y, 4 +z, 5 +x+z, 6 max, 7 +y+z), cyclic around the face.
extern const int FACE_VERTICES[6][4];
// [face][slot of the cell in its parent]: 1 splits the face along k0-k2, 0 along k1-k3; the
// diagonal passes through the point a coarser neighbour fans its face from.
extern const bool FACE_DIAGONAL_BIT[6][8];
// Unit offsets of the eight corners in the vertex builder's numbering.
extern const int CELL_VERT_COORDS[8][3];
// The twelve cell edges as corner pairs of CELL_VERT_COORDS.
extern const int CELL_EDGE_VERTS[12][2];
// [direction]: the opposite direction (two trailing zeros, as stored).
extern const int heightPairs[20];
// [direction]: the child slots that touch the cell's side in that direction (an edge lists its
// two children twice).
extern const int heightPaths[18][4];

// 1, 2 or 3: 3 when a child of `cell` on side `path` has children itself. Looks at most two
// levels down.
int heightForPath(OTCell* cell, int path, int recursionDepth);
// Fills entries 0..5 of every cell's `depths` with the finest level on that face side
// (RivelMesherAlternatives.cpp).
void computeDepths(OTCell* cell);
// The corner of a cell's box at a unit offset (each component 0 or 1).
vec3 cornerOf(const BoundingBox& box, const int offset[3]);
// A cell against the domain box whose far corner is E: 2 wholly outside, 1 inside, 3 straddling its
// far faces.
int domainClassOf(const OTCell* cell, const vec3& E);

// ---- geometry of the interface points (RivelMesherInterfaces.cpp)

// Meets the line origin + s * direction with the plane through the roots of a, b and c. False,
// leaving `out` as it was, when two of the roots coincide or lie closer than eps; false, with the
// not-a-number point in `out`, when the line runs parallel to the plane.
bool plane_intersect(Vertex* a, Vertex* b, Vertex* c, vec3 origin, vec3 direction, vec3& out, float eps);
// Replaces p by the point of triangle ABC with p's barycentric weights, negative weights dropped
// and the rest renormalised: a point inside comes back projected onto the triangle's plane.
void force_point_in_triangle(vec3 A, vec3 B, vec3 C, vec3& p);

// [row][k]: the stencil points (slots 0..14 of a tet's fifteen) of the 24 stencil tets, each
// oriented like its lattice tet.
extern const int stencilTable[24][4];
// [row]: the slot (a lattice vertex, 0..3) whose label stencil tet `row` takes.
extern const int materialTable[24];

// ---- stage 7: snap and warp

// For each cut slot of a tet's fifteen stencil points (getRightHandedVertexList), the triple slots
// of the two faces at that edge: [row][0] cut slot, [row][1] triple slot. With the quadruple
// (slot 14) each row spans one interface triangle of a cut tet.
extern const std::int32_t completeInterfaceTable[12][2];
// Ray (origin, dir) against the triangle of the roots of a, b, c: true for a hit at least 0.01
// along the normalized dir, written to `hit`. Its lengths (eps, 0.01) are in units of `unit`, the
// volume's voxel side, so that a volume meshes alike in any unit of length.
bool triangle_intersection(Vertex* a, Vertex* b, Vertex* c, vec3 origin, vec3 dir, vec3& hit, float eps,
                           double unit = 1);
// The point of the triangle nearest the line in the apex sense, and its foot on the line (`hit`);
// `dist` is their distance. False, with a marker in `hit`, for a degenerate triangle. Its lengths
// are in units of `unit`, as above.
bool triangle_intersect(Vertex* a, Vertex* b, Vertex* c, vec3 origin, vec3 dir, vec3& hit, float& dist,
                        float, double unit = 1);

// Snap and warp's record of one vertex visit, and the log of the links that snaps change
// (RivelMesherSnapWarp.cpp).
struct SnapJournal;
struct SnapLog;

// The state and the work of the mesher; RivelMesher is its facade. Members are public: the stage
// code of the library and its tests work on them directly.
class RivelMesherImp {
public:
    RivelMesherImp();
    explicit RivelMesherImp(const Volume* volume);
    // Deletes the octree, the oracle and a background mesh that was never handed out.
    ~RivelMesherImp();
    RivelMesherImp(const RivelMesherImp&) = delete;
    RivelMesherImp& operator=(const RivelMesherImp&) = delete;

    // ---- stages (each refuses with a line on standard error when its inputs are missing)
    TetMesh* createBackgroundMesh();          // 1, RivelMesherLattice.cpp
    void buildAdjacency(bool verbose);        // 2, RivelMesherSampling.cpp
    void sampleVolume(bool verbose);          // 3
    void computeAlphas(bool verbose);         // 4
    void computeInterfaces(bool verbose);     // 5
    void generalizeTets(bool verbose);        // 6
    void snapAndWarpViolations(bool verbose); // 7: the three phases below, then the flag
    void snapAndWarpVertexViolations(bool);
    void snapAndWarpEdgeViolations(bool);
    void snapAndWarpFaceViolations(bool);
    void stencilBackgroundTets(bool verbose); // 8
    // Runs stage 1 to 8 and says whether it completed. A stage that runs out of memory (what a
    // lattice needs is reckoned before it is built, and other programs take memory meanwhile)
    // says so on standard error as a lattice beyond the memory is refused, and the lattice is
    // dropped: std::bad_alloc, on this thread or a worker's, never ends the process.
    bool runStage(int stage, bool verbose);

    // ---- lattice (RivelMesherLattice.cpp)
    // The lattice vertex at a position (through the warp map first); created when asked.
    Vertex* vertexForPosition(const vec3& position, bool create);
    void setBackgroundMesh(TetMesh* mesh);
    // A sizing field computed as stage 1 computes one; the caller owns it and its samples.
    AbstractScalarField* createSizingField();
    void createBackgroundVerts();
    // Empties the position map, freeing the vertices that no tet took into the mesh.
    void emptyVertexMap();
    void createBackgroundTets();
    vec3 warpForPosition(const vec3& position);
    void setWarpForPosition(const vec3& position, const vec3& warpedPosition);

    // ---- octree (RivelMesherLattice.cpp)
    void adaptCell(OTCell* cell);
    // The 2:1 balance over faces and edges, repeated until a pass splits nothing.
    void balanceOctreeNew();
    // One pass of that balance; returns the number of cells it split.
    int balanceOctreePass();

    // ---- alternative methods, reached by no stage (RivelMesherAlternatives.cpp,
    // RivelMesherTopological.cpp, RivelMesherTopologyLattice.cpp, RivelMesherKerving.cpp)
    // Violation lengths from the heights of the lattice tets around each vertex.
    void computeAlphasAlt(bool);
    // Octree operations: a tree refined but not balanced (the caller owns it), an older face-only
    // balance and a level-by-level one, refinement of the cells that straddle the domain's far
    // faces, a tree that only reads the sizing field (the caller owns it).
    Octree* createOctree();
    void balanceOctree();
    void altBalanceOctree();
    bool conformOctreeToDomain();
    bool conformCellToDomain(OTCell* cell);
    Octree* createOctreeBottomUp();
    // The octree's leaves as five tets each, labelled with their level, in place of the background
    // mesh: for display, not a lattice; and the leaves of one cell.
    TetMesh* createVisualizationBackgroundMesh();
    void createVisualizationTets(OTCell* cell);
    // The triple where the three corner materials are equal, from the 3x3 matrix of their values.
    void computeTripleForFace2(HalfFace* f);
    // The cubic through four points (x, y), coefficients in ascending powers.
    void computeLagrangePolynomial(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3,
                                   double* coefficients);
    // Stage 5's alternative: cuts only where a third material passes between an edge's ends.
    void computeTopologicalInterfaces(bool verbose);
    void computeTopologicalCutForEdge2(HalfEdge* h); // by cubic fits
    void computeTopologicalCutForEdge(HalfEdge* h);  // by linear crossings
    void computeTopologicalQuadrupleForTet(Tet* t);
    // Moves the cut of f's one edge whose ends differ and that no third material cut; no triple.
    void computeTopologicalTripleForFace(HalfFace* f);
    // The topology-respecting lattice: warps recorded in m_warpMap where a thin third material
    // crosses a lattice segment near one end, subdivision where it crosses elsewhere.
    vec3 truePosOfPos(const vec3& p);
    bool posWasWarped(const vec3& p);
    // The eight leaves meeting at p when p is the centre of a cell; otherwise none.
    std::vector<OTCell*> cellsAroundPos(const vec3& p);
    void resetPosForCell(OTCell* cell);
    void resetCellsAroundPos(const vec3& p);
    bool checkSafetyBetween(const vec3& p1, const vec3& p2, bool mayWarpFirst, bool mayWarpSecond);
    void createWarpedVertices(OTCell* cell);
    void makeCellRespectTopology(OTCell* cell);
    void subdivideTreeToTopology();
    // The topological kerving pipeline over the existing background mesh, always verbose.
    void topologicalKerving();
    void generalizeTopologicalTets(bool verbose);
    // Clears the snap, conform and interface state of every vertex and tet.
    void resetMeshProperties();

    // ---- stage 5: interface points (RivelMesherInterfaces.cpp) and their violation tests
    // (RivelMesherViolations.cpp). Every position read is a root position.
    // The cut of h's edge, computed once for h and its mate (both marked evaluated).
    void computeCutForEdge(HalfEdge* h);
    // The triple of f's face when its three edges are cut, shared with f's mate.
    void computeTripleForFace(HalfFace* f);
    // The quadruple of t, at its centroid, when its six edges are cut.
    void computeQuadrupleForTet(Tet* t);
    // A new interface point for the volume's materials, owned by the background mesh.
    Vertex* newInterfacePoint();
    // Each point is computed (plan..., which reads the lattice and writes only the plan, so that
    // many run at once) and then made (make..., which allocates the point, links it in and prints
    // what its computation found).
    struct CutPlan {
        bool made;
        bool violating;
        std::uint8_t label;
        std::uint8_t labels[2]; // the materials that meet there
        vec3 pos;
        Vertex* closest;
    };
    struct TriplePlan {
        bool made;
        int failedAxis; // 1..3 when the lifted planes did not meet, else 0
        int labels[3];
        vec3 pos;
    };
    struct QuadruplePlan {
        bool made;
        vec3 pos;
    };
    void planCutForEdge(const HalfEdge* h, CutPlan& plan) const;
    void makeCut(HalfEdge* h, const CutPlan& plan);
    void planTripleForFace(HalfFace* f, TriplePlan& plan) const;
    void makeTriple(HalfFace* f, const TriplePlan& plan);
    void planQuadrupleForTet(Tet* t, QuadruplePlan& plan) const;
    void makeQuadruple(Tet* t, const QuadruplePlan& plan);
    // Each sets or clears the point's `violating` flag and on a violation names the violated
    // lattice vertex (or, for the edge test, the face's half-edge) in `closestGeometry`.
    void checkIfCutViolatesVertices(HalfEdge* h);
    void checkIfTripleViolatesVertices(HalfFace* f);
    void checkIfQuadrupleViolatesVertices(Tet* t);
    void checkIfTripleViolatesEdges(HalfFace* f);
    // That test in two halves: the one of f's half-edges (0..2) that f's triple violates, NO_EDGE
    // when it violates none, NOT_TESTED when f holds no triple; and its marks. The first only reads,
    // so that many run at once.
    static constexpr int NO_EDGE = -1, NOT_TESTED = -2;
    int edgeViolatedByTriple(HalfFace* f) const;
    void markTripleEdgeViolation(HalfFace* f, int violated);
    void checkIfQuadrupleViolatesEdges(Tet* t); // no effect
    // Marks a quadruple that lies within FACE_VIOLATION_MARGIN (a barycentric weight) of a face
    // of its tet, naming that half-face; leaves the others as they are.
    void checkIfQuadrupleViolatesFaces(Tet* t);
    // That test in two halves: the face (0..3) of t that its quadruple violates, NO_FACE when none,
    // NOT_TESTED when t holds no quadruple; and its marks. The first only reads.
    static constexpr int NO_FACE = -1;
    int faceViolatedByQuadruple(Tet* t) const;
    void markQuadrupleFaceViolation(Tet* t, int face);
    static constexpr double FACE_VIOLATION_MARGIN = 0.001;

    // ---- stage 6, generalization (RivelMesherGeneralize.cpp)
    // What one lattice tet needs: its edges and faces, for each face without a triple the point
    // that would stand in for it (null when none can) with the face's count of borrowed cuts, and
    // the tet's count of real cuts. Computed in parallel, committed tet by tet.
    struct GeneralizationPlan {
        bool skip; // the tet has its quadruple
        int realCount;
        HalfEdge* edges[6];
        HalfFace* faces[4];
        Vertex* triples[4];
        int vcounts[4];
    };
    void planGeneralization(Tet* tet, GeneralizationPlan& plan) const;
    // Borrows the missing cuts, completes the faces still without a triple and chooses the
    // quadruple; leaves the tet without a quadruple (whole, for the stencil stage) when a face or
    // the quadruple cannot be completed.
    void commitGeneralization(Tet* tet, const GeneralizationPlan& plan);
    // The point that stands in for the triple of a face (vcount of its edges' cuts borrowed, or
    // still to borrow); null when none can.
    Vertex* borrowedTripleFor(HalfFace* face, int& vcount) const;
    // Gives the face (and its mate) that triple; false, after its messages, when there is none.
    bool completeFace(HalfFace* face, Vertex* triple, int vcount);
    // The triple among a tet's four face triples that stands in for its quadruple, or null.
    static Vertex* virtualQuadrupleFor(HalfFace* const faces[4], int realCount);

    // ---- stage 8, stencil fill (RivelMesherStencil.cpp)
    // How one lattice tet is filled: the roots of its fifteen stencil points and the stencil rows
    // whose four roots are distinct, or (no row) the material it keeps whole; with what the fill
    // reports of it. Computed in parallel, committed in tet order.
    struct StencilPlan {
        bool skip; // filled already
        bool stencil;
        int cutCount;
        int missingPoints;
        unsigned missingTriples; // bit k: face k has no triple
        std::uint32_t rows;      // bit r: stencil row r is kept
        int wholeMaterial;
        Vertex* roots[15];
    };
    void planStencil(Tet* tet, StencilPlan& plan) const;
    // Replaces lattice tet `index` by its stencil tets, or keeps it whole; counts the tets it
    // reused and made.
    void commitStencil(size_t index, const StencilPlan& plan, int& repurposed, int& created);
    // Keeps a lattice tet as it is, labelled `material`, and links it to its vertices.
    void keepTetWhole(Tet* tet, int material);
    // The material that fills most of a tet, as stage 3 labels points (the exterior label beyond
    // the volume's box); the label of its vertices when they all agree (RivelMesherSampling.cpp).
    int dominantMaterial(const Tet* tet) const;
    // Gives the vertex the next index of the final mesh if it has none yet.
    void enterFinalMesh(Vertex* v);
    // Hands the mesh the lattice vertices that no final tet uses.
    void retainUnusedVertices(const std::vector<Vertex*>& latticeVerts);

    // ---- stage 7: snap and warp (RivelMesherSnapWarp.cpp, RivelMesherConform.cpp,
    // RivelMesherDegeneracies.cpp)
    // Phase 1 for one lattice vertex: warp it onto the points that violate it, let the others
    // follow, snap what still violates it.
    void snapAndWarpForViolatedVertex(Vertex* v);
    // The interface points around a visited vertex: those that violate it and the others.
    struct VisitLists {
        std::vector<HalfEdge*> violatingCuts, otherCuts;
        std::vector<HalfFace*> violatingTriples, otherTriples;
        std::vector<Tet*> violatingQuadruples, otherQuadruples;
    };
    // The interface points around v, sorted into those that violate v and the others; false when
    // none violates v.
    bool violatorsAroundVertex(Vertex* v, VisitLists& lists);
    // Where v's violators pull it, held to the lattice's outer boundary.
    vec3 warpPointFor(Vertex* v, const VisitLists& lists);
    // Strictly inside, or on the surface of, the volume's box.
    bool insideVolumeBox(const vec3& p) const;
    bool onVolumeBox(const vec3& p) const;
    // Stages the triple of a face with an exterior corner as the interface stage places it, at
    // the midpoint of the cuts at that corner; false for a face without one.
    bool stageTripleOnTheBox(HalfFace* f);
    // An interface point where a material meets the exterior label.
    bool onBoxInterface(const Vertex* p) const;
    // A coordinate on a face plane of the volume's box, up to rounding.
    bool onBoxPlane(double coordinate, double plane) const;
    // False when p, a point of the box's interface, lies on a face of the volume's box that
    // target does not: snapping p there would take that interface off the box.
    bool keepsBoxFaces(const Vertex* p, const Vertex* target) const;
    // Moves v to W with its followers: staged, committed and tested again, the pinned ones merged.
    void warpVertex(Vertex* v, const vec3& W, const VisitLists& lists);
    // The followers' new positions, in the `nextPos` of their roots: quadruples, then triples (which
    // may take their quadruple's), then cuts (which may take their triple's).
    void stageFollowers(Vertex* v, const vec3& W, const VisitLists& lists);
    // v to W and every follower to its staged position (what is not finite stays), each tested again.
    void commitWarp(Vertex* v, const vec3& W, const VisitLists& lists);
    // Followers that the warp pinned onto a face or an edge join the face's triple or the edge's
    // cut.
    void mergePinnedFollowers(const VisitLists& lists);
    void mergeQuadrupleIntoFace(Tet* t, HalfFace* f);
    void mergeQuadrupleIntoEdge(Tet* t, HalfEdge* e);
    // The snaps after v's visit: same-interface cuts and the points violating v join v, those
    // violating a visited vertex join that one; then v's degeneracies are resolved.
    void snapOntoVisitedVertex(Vertex* v, const VisitLists& lists);
    // True when moving v to W leaves every lattice tet around v positive (and not flat).
    bool warpKeepsTetsPositive(Vertex* v, const vec3& W);
    // Merges into lattice vertex v everything around it that has collapsed onto it.
    void resolveDegeneraciesAroundVertex(Vertex* v);
    // Remembers that a vertex's resolution is current (its m_resolvedAtSnap entry), in the log.
    void noteResolved(std::uint64_t* resolvedAt);
    // False when nothing around v is in a state that the resolution around v would merge.
    bool mayResolveAround(Vertex* v);
    // Phase 2 for one half-edge: its cut takes the triples that violate the edge.
    void snapAndWarpForViolatedEdge(HalfEdge* e);
    void resolveDegeneraciesAroundEdge(HalfEdge* e);
    // Merges t's quadruple and its triples at e into e's cut, walking around e (recursive).
    void snapQuadrupleForTetToEdge(Tet* t, HalfEdge* e);
    // Phase 3 for one half-face: its triple takes the quadruples that violate the face.
    void snapAndWarpForViolatedFace(HalfFace* f);
    // The snaps: a point of its holder's kind gets `target` as parent, a borrowed point is
    // replaced in the holder (and its mate). `target` is used as given, not its root. A missing
    // point is left missing, and a snap that would make a point its own ancestor is not made.
    // Each returns whether a link changed.
    bool snapCutForEdgeToVertex(HalfEdge* e, Vertex* target);
    bool snapTripleForFaceToVertex(HalfFace* f, Vertex* target);
    bool snapTripleForFaceToCut(HalfFace* f, Vertex* cut) { return snapTripleForFaceToVertex(f, cut); }
    bool snapQuadrupleForTetToVertex(Tet* t, Vertex* target);
    bool snapQuadrupleForTetToTriple(Tet* t, Vertex* triple) {
        return snapQuadrupleForTetToVertex(t, triple);
    }
    bool snapQuadrupleForTetToCut(Tet* t, Vertex* cut) { return snapQuadrupleForTetToVertex(t, cut); }
    // The staged positions (nextPos) of the points around v while v moves to W. None commits.
    void conformQuadruple(Tet* t, Vertex* v, const vec3& W);
    void conformTriple(HalfFace* f, Vertex* v, const vec3& W);
    // The tet at f on W's side; the tet around e that the ray from e's midpoint toward W enters,
    // or null.
    Tet* getInnerTet(HalfFace* f, Vertex* v, const vec3& W);
    Tet* getInnerTet(HalfEdge* e, Vertex* v, const vec3& W);
    vec3 projectTriple(HalfFace* f, Vertex* q, Vertex* v, const vec3& W);
    vec3 projectCut(HalfEdge* e, Tet* inner, Vertex* v, const vec3& W);

    // ---- bookkeeping (RivelMesher.cpp)
    // True when `stage` (1..8) may run; otherwise prints why not on standard error.
    bool stageInputsReady(int stage) const;
    // The background mesh is no longer this mesher's: delete it if it was never handed out,
    // else just forget it. Clears m_tetMesh with it.
    void releaseBackgroundMesh();
    void clearFlagsAfterStage1();
    void clearAllFlags();
    // The oracle for the current sizing field and box, built anew when missing or stale.
    void ensureSizingOracle();
    void releaseSizingOracle();
    // Lattice cells that the memory this process can get holds, with everything the later stages
    // add to them.
    size_t latticeCellBudget() const;
    // False, with a line that says why on standard error, when the lattice that the oracle asks
    // for would not fit.
    bool latticeFits() const;
    // False, with a line that says why on standard error, when the stages after the lattice would
    // need more memory than is left for its tets: the cell count above is the oracle's, before
    // balancing, at 24 tets a cell.
    bool meshFits() const;

    // ---- state
    bool m_backgroundMeshCreated;
    bool m_adjacencyBuilt;
    bool m_samplingDone;
    bool m_alphasComputed;
    bool m_interfacesComputed;
    bool m_generalized;
    bool m_snapsAndWarpsDone;
    bool m_stencilsDone;
    bool m_completed; // never set
    RivelMesher::TopologyMode m_topologyMode;
    const Volume* m_inputVolume;             // not owned
    // The volume's voxel side: the stages' fixed tolerances are lengths in voxels, so that a volume
    // given in metres meshes as the same volume in millimetres. 1 for volumes of scale 1.
    double m_lengthUnit;
    AbstractScalarField* m_sizingFieldInUse; // not owned: the volume's, or the one stage 1 stored into it
    // Built for a lattice build and freed once the lattice octree is refined: it holds a cell per
    // voxel of the sizing field, and a later build rebuilds it anyway when field or box changed.
    SizingFieldOracle* m_sizingOracle;
    Octree* m_tree;            // owned
    TetMesh* m_backgroundMesh; // owned until handed out (see m_backgroundMeshHandedOut)
    TetMesh* m_tetMesh;        // the background mesh once stage 8 ran, else null
    // Lattice vertices by position during one build; empty outside it. Vertices no tet uses are
    // freed when it is emptied; the others belong to the mesh.
    std::map<vec3, Vertex*, vec3order> m_vertexMap;
    std::map<vec3, vec3, vec3order> m_warpMap;
    // Stands in for m_vertexMap while a lattice build runs on exact lattice positions (an octree at
    // the origin, no warps), where the tolerance order matches a position only to itself: a hash
    // table keyed by the position in units of half a finest cell. Empty otherwise
    // (RivelMesherLattice.cpp).
    struct LatticeTable {
        struct Slot {
            std::uint64_t key;
            Vertex* vertex;
        };
        std::vector<Slot> slots;
        size_t count = 0;
        double unit = 0; // the root's side / 8192
    } m_latticeTable;
    // True once the background mesh left the mesher's sole keeping: the mesher never deletes it.
    bool m_backgroundMeshHandedOut;
    // Threads asked for through setThreadCount; 0: RIVEL_THREADS, else the machine's cores.
    int m_threadCount = 0;
    // The number of threads a stage uses.
    int threadCount() const;
    // The most lattice cells a build may make; 0: as many as the available memory holds.
    size_t m_maxLatticeCells = 0;
    // Snap and warp: the number of snaps that changed a link, and for each lattice vertex (by
    // index) that number when its degeneracies were last resolved. Phases 2 and 3 move nothing,
    // so a vertex whose count is current is resolved already; empty outside those phases.
    std::uint64_t m_snapCount = 0;
    std::vector<std::uint64_t> m_resolvedAtSnap;
    // Snap and warp: for each lattice vertex (by index), whether a lattice tet around it holds a
    // point of its slot's kind (a cut slot whose root is a cut, a triple slot whose root is a
    // triple, a quadruple slot whose root is a quadruple). Every merge of a resolution around a
    // vertex takes such a point, and a snap only ever takes a point out of its kind, so a vertex
    // unmarked as a phase begins has nothing to resolve for the rest of it. Taken as each phase
    // begins, empty outside the phases.
    std::vector<std::uint8_t> m_starHoldsPoint;
    // Snap and warp, phase 1: for each lattice vertex (by index), whether a violating point may
    // name it: one did as the phase began, or a test has marked one since. A vertex unmarked has no
    // violator to visit. Empty outside phase 1.
    std::vector<std::uint8_t> m_mayBeViolated;
    // Takes the star marks, and with `withViolations` the violation marks too, in one walk over
    // the tets.
    void markStarsHoldingPoints(bool withViolations = false);
    // False only when v is a marked phase's lattice vertex without such a point around it.
    bool starMayHoldPoint(const Vertex* v) const;
    // False only when v is a lattice vertex that no violating point names (phase 1).
    bool mayBeViolated(const Vertex* v) const;
    // A violation test named this lattice vertex: keep it marked.
    void noteViolation(const Vertex* violated);
    // v is the mesh's vertex at its index, within the marks.
    bool indexedLatticeVertex(const Vertex* v, const std::vector<std::uint8_t>& marks) const;
    // Snap and warp, phase 2: the half-edges (and their mates) that a triple violating an edge
    // names, taken as the phase's tests mark them; no other edge has a triple to take. Empty, and
    // m_edgeNamesTaken false, outside the phase.
    AddressSet m_edgesNamedByTriples;
    bool m_edgeNamesTaken = false;
    // Set while phase 2 merges an edge's violating triples again without the degeneracies they
    // lead to, after the whole merge left a stencil tet flat or inside out.
    bool m_edgeTriplesOnly = false;
    // The record of the phase-1 visit under way (null outside one), which snaps onto another
    // vertex extend.
    SnapJournal* m_journal = nullptr;
    // The log that the snaps of a merge of the edge or face phase write to (null otherwise).
    SnapLog* m_snapLog = nullptr;
    // Extend that record to the lattice tets around a vertex, or around both ends of an edge,
    // before the visit changes points there.
    void journalCover(Vertex* v);
    void journalCover(HalfEdge* e);
};

// ---- copies of interface points (RivelMesherKerving.cpp)
// A new vertex with v's own label and its root's position and order; the caller owns it.
Vertex* vertexCopy(Vertex* v);
// A new array of 15 copies of a tet's stencil points, null where a slot is null; the caller owns
// the array (delete[]) and the vertices.
Vertex** cloneVerts(Vertex** slots);

} // namespace Rivel
