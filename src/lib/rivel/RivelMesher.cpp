/*
 * Runs the mesher as eight numbered stages over one RivelMesherImp, which holds the lattice, the
 * octree, the sizing oracle and one completion flag per stage. The public methods forward to
 * runStage, which calls the stage, reports whether it finished and cleans up when memory runs out.
 * Later stages build on the flags and data of earlier ones, so a new volume or a released lattice
 * clears the flags as well. Two estimates of memory, one by cells and one by tets, refuse lattices
 * too large to mesh. A lattice given out to a caller is no longer deleted here.
 */
#include "RivelMesher.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <new>
#include <sstream>

#include "Parallel.h"
#include "RivelMesherImp.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "Util.h"

std::vector<Rivel::vec3> badEdges;

namespace Rivel {

const bool GRID_WARPING = true;

namespace {
// Stage names for the refusal lines, indexed by stage number.
const char* const STAGE_NAMES[9] = {"",
                                    "create background mesh",
                                    "build adjacency",
                                    "sample volume",
                                    "compute alphas",
                                    "compute interfaces",
                                    "generalize tets",
                                    "snap and warp",
                                    "stencil tets"};

// Exterior vertices carry the label numberOfMaterials(), so n materials need n + 1 labels.
constexpr int MAX_MATERIALS = 255;
} // namespace

// ---- private implementation: construction and bookkeeping

RivelMesherImp::RivelMesherImp() : RivelMesherImp(nullptr) {}

// The length unit is taken from the volume, and is 1.0 when there is none, so tolerances scaled by
// it never see a null volume.
RivelMesherImp::RivelMesherImp(const Volume* volume)
    : m_backgroundMeshCreated(false), m_adjacencyBuilt(false), m_samplingDone(false), m_alphasComputed(false),
      m_interfacesComputed(false), m_generalized(false), m_snapsAndWarpsDone(false), m_stencilsDone(false),
      m_completed(false), m_topologyMode(RivelMesher::NoTopology), m_inputVolume(volume),
      m_lengthUnit(volume ? SizingFieldCreator::voxelSide(volume) : 1.0), m_sizingFieldInUse(nullptr),
      m_sizingOracle(nullptr), m_tree(nullptr), m_backgroundMesh(nullptr), m_tetMesh(nullptr),
      m_backgroundMeshHandedOut(false) {}

// The input volume and the sizing field are not deleted here, so they belong to the caller. The
// lattice goes through releaseBackgroundMesh because a caller may already hold it.
RivelMesherImp::~RivelMesherImp() {
    emptyVertexMap();
    m_warpMap.clear();
    delete m_tree;
    delete m_sizingOracle;
    releaseBackgroundMesh();
}

int RivelMesherImp::threadCount() const {
    return resolveThreadCount(m_threadCount);
}

// Answers whether a stage may start, and prints the reason when it may not. Where an earlier stage
// is lacking, the message names the one to run first.
bool RivelMesherImp::stageInputsReady(int stage) const {
    const char* name = STAGE_NAMES[stage];
    auto refuse = [name](const char* why) {
        std::cerr << "Cannot " << name << ": " << why << std::endl;
        return false;
    };
    auto needStage = [name](int needed) {
        std::cerr << "Cannot " << name << ": run " << STAGE_NAMES[needed] << " first." << std::endl;
        return false;
    };
    // Of these checks, only those for stages 1 and 3 look at the volume. With 255 materials the
    // labels run from 0 to 255 and just fill 8 bits; 256 materials are refused.
    if (stage == 1 || stage == 3) {
        if (!m_inputVolume) return refuse("there is no volume.");
        int n = m_inputVolume->numberOfMaterials();
        if (n > MAX_MATERIALS) {
            std::cerr << "Cannot " << name << ": the volume has " << n << " materials, more than the "
                      << MAX_MATERIALS << " that 8-bit vertex labels hold." << std::endl;
            return false;
        }
    }
    if (stage == 1) {
        const vec3& s = m_inputVolume->bounds().size;
        // Written as a negated comparison so that sizes that are all not-a-number are refused too.
        if (!(s.x > 0 || s.y > 0 || s.z > 0)) return refuse("the volume's box is empty.");
        return true;
    }
    // From here on a lattice is required: both the flag and the pointer must be set, as the later
    // stages work on the mesh itself.
    if (!m_backgroundMeshCreated || !m_backgroundMesh) return needStage(1);
    switch (stage) {
    case 2:
    case 3:
        return true;
    case 4:
        return m_adjacencyBuilt ? true : needStage(2);
    case 5:
        // Stage 5 needs two results. Stage 4 asks only for adjacency, so finished alphas do not
        // imply that the volume was sampled.
        if (!m_samplingDone) return needStage(3);
        return m_alphasComputed ? true : needStage(4);
    case 6:
        return m_interfacesComputed ? true : needStage(5);
    case 7:
    case 8:
        // Stages 7 and 8 share one condition: stencilling needs generalized tets but does not
        // insist on snapping and warping.
        return m_generalized ? true : needStage(6);
    default:
        return false;
    }
}

// Deletes the lattice only while no caller holds it; otherwise just forgets it. m_tetMesh is
// cleared without a delete of its own, and the hand-out mark is reset so that the next lattice
// starts out owned by the mesher. The completion flags are left alone, so callers clear them
// separately.
void RivelMesherImp::releaseBackgroundMesh() {
    if (!m_backgroundMeshHandedOut) delete m_backgroundMesh;
    m_backgroundMesh = nullptr;
    m_tetMesh = nullptr;
    m_backgroundMeshHandedOut = false;
}

void RivelMesherImp::clearFlagsAfterStage1() {
    m_adjacencyBuilt = m_samplingDone = m_alphasComputed = m_interfacesComputed = false;
    m_generalized = m_snapsAndWarpsDone = m_stencilsDone = false;
}

void RivelMesherImp::clearAllFlags() {
    m_backgroundMeshCreated = false;
    clearFlagsAfterStage1();
}

void RivelMesherImp::ensureSizingOracle() {
    const BoundingBox& box = m_inputVolume->bounds();
    // An oracle is reused only for the same sizing field and box. A reused one keeps the limits it
    // was built with, including its thread count and cell budget.
    if (m_sizingOracle && !m_sizingOracle->isBuiltFor(m_sizingFieldInUse, box)) releaseSizingOracle();
    if (m_sizingOracle) return;
    SizingFieldOracle::Limits limits;
    limits.voxelSize = m_lengthUnit;
    limits.voxelSide = m_lengthUnit;
    limits.threads = threadCount();
    limits.onlyCellsTheLatticeReaches = true;
    // The oracle's cells that the sizes ask for become the lattice's cells, give or take its
    // balance: twice the budget is far beyond any lattice that could be built.
    limits.maxCells = 2 * latticeCellBudget();
    m_sizingOracle = new SizingFieldOracle(m_sizingFieldInUse, box, limits);
}

namespace {
// Peak bytes of the whole pipeline per lattice cell: about 24 lattice tets a cell, and about
// 1.1 kB per lattice tet once the later stages have cut it (measured on the bead volumes).
constexpr double PEAK_BYTES_PER_CELL = 24 * 1100.0;
constexpr double TETS_PER_CELL = 24;
// Of those 1.1 kB, what the lattice itself holds once it is built (its stage's peak: 1.2 GB for
// 5.0 M tets of the atlas).
constexpr double LATTICE_BYTES_PER_TET = 240;
} // namespace

// An explicit limit wins outright. Otherwise the budget is the smaller of two bounds: INT_MAX /
// 24, about 89.5 million cells, and available memory at 26,400 bytes a cell. With 16e9 bytes
// available, that gives 606,060 cells.
size_t RivelMesherImp::latticeCellBudget() const {
    if (m_maxLatticeCells > 0) return m_maxLatticeCells;
    // Tets are numbered with int.
    double cells = double(INT_MAX) / TETS_PER_CELL;
    const size_t available = availableMemoryBytes();
    // A reading of 0 bytes sets no memory bound, rather than a budget of zero cells.
    if (available > 0) cells = std::min(cells, double(available) / PEAK_BYTES_PER_CELL);
    return size_t(cells);
}

bool RivelMesherImp::latticeFits() const {
    const size_t cells = m_sizingOracle->latticeLeafCount();
    const size_t budget = latticeCellBudget();
    // An exhausted oracle stopped counting early, so its count is only a lower bound. It is
    // refused whatever the count, and the message then says "more than".
    if (!m_sizingOracle->exhausted() && cells <= budget) return true;
    const size_t available = availableMemoryBytes();
    std::ostringstream line;
    line.precision(3);
    // Counts are cast to double so that the three-digit precision applies: 606060 prints as
    // 6.06e+05.
    line << "Cannot create background mesh: its lattice would have "
         << (m_sizingOracle->exhausted() ? "more than " : "") << double(cells) << " cells (about "
         << double(cells) * TETS_PER_CELL << " tets, " << double(cells) * PEAK_BYTES_PER_CELL / 1e9
         << " GB to mesh), more than the " << double(budget) << " cells that ";
    if (m_maxLatticeCells > 0)
        line << "this mesher may make";
    else if (available > 0)
        line << double(available) / 1e9 << " GB of available memory hold";
    else
        line << "tet numbers reach";
    line << "; raise the size multiplier of the sizing field.";
    std::cerr << line.str() << std::endl;
    return false;
}

// Checks the lattice again once its real tet count is known. What it holds already is subtracted,
// leaving 1100 - 240 = 860 bytes a tet still to come: 5 million tets need about 4.3 GB more.
bool RivelMesherImp::meshFits() const {
    const double tets = double(m_backgroundMesh->tets.size());
    const double more = tets * (PEAK_BYTES_PER_CELL / TETS_PER_CELL - LATTICE_BYTES_PER_TET);
    const size_t available = m_maxLatticeCells > 0 ? 0 : availableMemoryBytes();
    // With an explicit cell limit only the tet count matters, at 24 tets a cell, and memory is not
    // consulted. Without one, an available figure of 0 lets any lattice pass.
    if (m_maxLatticeCells > 0 ? tets <= double(m_maxLatticeCells) * TETS_PER_CELL
                              : available == 0 || more <= double(available))
        return true;
    std::ostringstream line;
    line.precision(3);
    line << "Cannot mesh the background lattice: its " << tets << " tets would take about " << more / 1e9
         << " GB more, more than ";
    if (m_maxLatticeCells > 0)
        line << "the " << double(m_maxLatticeCells) * TETS_PER_CELL << " tets that this mesher may mesh";
    else
        line << "the " << double(available) / 1e9 << " GB of available memory hold";
    line << "; raise the size multiplier of the sizing field.";
    std::cerr << line.str() << std::endl;
    return false;
}

// Stage 1 is judged by the pointer it returns, the others by their completion flag. Only
// std::bad_alloc is caught; other exceptions pass through to the caller.
bool RivelMesherImp::runStage(int stage, bool verbose) {
    try {
        switch (stage) {
        case 1:
            return createBackgroundMesh() != nullptr;
        case 2:
            buildAdjacency(verbose);
            return m_adjacencyBuilt;
        case 3:
            sampleVolume(verbose);
            return m_samplingDone;
        case 4:
            computeAlphas(verbose);
            return m_alphasComputed;
        case 5:
            computeInterfaces(verbose);
            return m_interfacesComputed;
        case 6:
            generalizeTets(verbose);
            return m_generalized;
        case 7:
            snapAndWarpViolations(verbose);
            return m_snapsAndWarpsDone;
        case 8:
            stencilBackgroundTets(verbose);
            return m_stencilsDone;
        default:
            return false;
        }
    } catch (const std::bad_alloc&) {
        // Read before the cleanup below, which drops the mesh this count comes from.
        const double tets = m_backgroundMesh ? double(m_backgroundMesh->tets.size()) : 0;
        std::ostringstream line;
        line.precision(3);
        if (stage == 1)
            line << "Cannot create background mesh: its lattice would have needed more memory than this process "
                    "could get";
        else
            line << "Cannot mesh the background lattice: its " << tets << " tets ran out of memory in the stage \""
                 << STAGE_NAMES[stage] << "\"";
        line << "; raise the size multiplier of the sizing field.";
        // A stage left half done holds no lattice the others can take up; its memory goes back.
        emptyVertexMap();
        releaseSizingOracle();
        releaseBackgroundMesh();
        clearAllFlags();
        // Only stage 1 drops the tree. Nulling the pointer keeps the destructor from deleting it a
        // second time.
        if (stage == 1) {
            delete m_tree;
            m_tree = nullptr;
        }
        std::cerr << line.str() << std::endl;
        return false;
    }
}

void RivelMesherImp::releaseSizingOracle() {
    delete m_sizingOracle;
    m_sizingOracle = nullptr;
}

// ---- facade

RivelMesher::RivelMesher(const Volume* volume) : m_imp(new RivelMesherImp(volume)) {}

RivelMesher::~RivelMesher() {
    delete m_imp;
}

void RivelMesher::createTetMesh(bool) {
    // Quiet whatever the argument says; each stage must complete before the next one runs.
    RivelMesherImp& m = *m_imp;
    // A refused build leaves an earlier lattice's flag set: its result says whether this one ran.
    for (int stage = 1; stage <= 8; ++stage)
        if (!m.runStage(stage, false)) return;
}

// A successful call passes the lattice to the caller: the mesher goes on using it but will not
// delete it. On failure the result is null and nothing is marked as handed out.
TetMesh* RivelMesher::createBackgroundMesh() {
    TetMesh* mesh = m_imp->runStage(1, true) ? m_imp->m_backgroundMesh : nullptr;
    if (mesh) m_imp->m_backgroundMeshHandedOut = true;
    return mesh;
}

// The stage's result is dropped here and in the wrappers below; callers learn the outcome from the
// matching flag query.
void RivelMesher::buildAdjacency() {
    m_imp->runStage(2, true);
}
void RivelMesher::sampleVolume() {
    m_imp->runStage(3, true);
}
void RivelMesher::computeAlphas() {
    m_imp->runStage(4, true);
}
void RivelMesher::computeInterfaces() {
    m_imp->runStage(5, true);
}
void RivelMesher::generalizeTets() {
    m_imp->runStage(6, true);
}
void RivelMesher::snapsAndWarp() {
    m_imp->runStage(7, true);
}
void RivelMesher::stencilTets() {
    m_imp->runStage(8, true);
}

bool RivelMesher::backgroundMeshCreated() const {
    return m_imp->m_backgroundMeshCreated;
}
bool RivelMesher::adjacencyBuilt() const {
    return m_imp->m_adjacencyBuilt;
}
bool RivelMesher::samplingDone() const {
    return m_imp->m_samplingDone;
}
bool RivelMesher::alphasComputed() const {
    return m_imp->m_alphasComputed;
}
bool RivelMesher::interfacesComputed() const {
    return m_imp->m_interfacesComputed;
}
bool RivelMesher::generalized() const {
    return m_imp->m_generalized;
}
bool RivelMesher::snapsAndWarpsDone() const {
    return m_imp->m_snapsAndWarpsDone;
}
bool RivelMesher::stencilsDone() const {
    return m_imp->m_stencilsDone;
}
bool RivelMesher::completed() const {
    return m_imp->m_completed;
}

// Although const, this changes ownership: once a non-null lattice has been returned, the mesher no
// longer deletes it.
TetMesh* RivelMesher::getBackgroundMesh() const {
    if (m_imp->m_backgroundMesh) m_imp->m_backgroundMeshHandedOut = true;
    return m_imp->m_backgroundMesh;
}

// Sets the same mark as getBackgroundMesh, since a single flag decides whether the lattice may be
// deleted.
TetMesh* RivelMesher::getTetMesh() const {
    if (m_imp->m_tetMesh) m_imp->m_backgroundMeshHandedOut = true;
    return m_imp->m_tetMesh;
}

const Volume* RivelMesher::getVolume() const {
    return m_imp->m_inputVolume;
}
// Unlike the meshes, the tree stays owned by the mesher and is deleted along with it, so the
// pointer must not outlive it.
Octree* RivelMesher::getTree() const {
    return m_imp->m_tree;
}

// The old lattice and all stage flags go first, as they describe the previous volume. The length
// unit is then renewed to match the new one.
void RivelMesher::setVolume(const Volume* volume) {
    m_imp->releaseBackgroundMesh();
    m_imp->clearAllFlags();
    m_imp->m_inputVolume = volume;
    m_imp->m_lengthUnit = volume ? SizingFieldCreator::voxelSide(volume) : 1.0;
}

// The volume and its length unit stay set, so the stages can be run again from stage 1.
void RivelMesher::cleanup() {
    m_imp->releaseBackgroundMesh();
    m_imp->clearAllFlags();
}

void RivelMesher::setTopologyMode(TopologyMode mode) {
    std::cout << "Topology mode set to: " << int(mode) << std::endl;
    m_imp->m_topologyMode = mode;
}

// Zero and negative counts are both stored as 0, and threadCount() resolves the stored value on
// each call. An existing lattice is told at once, and receives the stored value rather than the
// resolved one.
void RivelMesher::setThreadCount(int count) {
    m_imp->m_threadCount = count > 0 ? count : 0;
    if (m_imp->m_backgroundMesh) m_imp->m_backgroundMesh->setThreadCount(m_imp->m_threadCount);
}

int RivelMesher::threadCount() const {
    return m_imp->threadCount();
}

void RivelMesher::setBackgroundMesh(TetMesh* mesh) {
    m_imp->setBackgroundMesh(mesh);
}

} // namespace Rivel
