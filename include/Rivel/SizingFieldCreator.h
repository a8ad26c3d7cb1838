#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ScalarField.h"
#include "Volume.h"
#include "vec3.h"

namespace Rivel {

class BackgroundGridFile;

// A sample address: seed lists of the fast marching, interface and medial samples.
struct Triple {
    int x, y, z;
};

// An entry of the marching queue.
struct QueueIndex {
    int x, y, z;
    double dist;
};

// Makes std::priority_queue hand out the smallest `dist` first.
struct CompareDist {
    bool operator()(const QueueIndex& a, const QueueIndex& b) const { return a.dist > b.dist; }
};

// The winning material of one sample.
struct Voxel {
    int label;
};

// A grid of known flags and double values, both indexed [x][y][z] (x outermost). 1e10 marks a sample
// that has no value yet. The counts are read from the vectors: x the outer size, y the size of the
// first slice, z the size of the first row.
class VoxelMesh {
public:
    VoxelMesh() {}
    ~VoxelMesh();
    VoxelMesh(const VoxelMesh&) = delete;
    VoxelMesh& operator=(const VoxelMesh&) = delete;

    // Appends w x-slices of h rows of d samples, flags false and values 1e10; on an empty grid it
    // gives a w x h x d grid.
    void init(int w, int h, int d);

    size_t sizeX() const { return m_values.size(); }
    size_t sizeY() const { return m_values.empty() ? 0 : m_values[0].size(); }
    size_t sizeZ() const { return (m_values.empty() || m_values[0].empty()) ? 0 : m_values[0][0].size(); }

    // The grid as a cell-centred float field in volume units: every value divided by the sample
    // factor, box origin -offset, spacing 1/sampleFactor; also writes "sizing_field.nrrd". The caller
    // owns the field and its sample array. Null, with a message on standard error, when the grid
    // holds more samples than a field can index.
    // `threads`: as for the creator.
    ScalarField<float>* convertToFloatField(float sampleFactor, const vec3& unused, const vec3& offset,
                                            int threads = 1);

    std::vector<std::vector<std::vector<bool>>> m_known;
    std::vector<std::vector<std::vector<double>>> m_values;
};

// One node of the range-minimum tree of compute_size: an inclusive sample box and the minimum held
// for it. Nodes below the root are allocated with malloc; freeFeatureOctantChildren releases them.
struct FeatureOctant {
    int x0, y0, z0, x1, y1, z1;
    FeatureOctant* children[8];
    double value;
};

// The volume's materials read as Volume::valueAt reads them, bit for bit, with the trilinear read
// of float grids (and of their negations) called directly instead of through two virtual calls.
class MaterialReader {
public:
    explicit MaterialReader(const Volume* volume);
    bool reads(const Volume* volume) const { return volume == m_volume; }
    int materials() const { return int(m_materials.size()); }
    // The material of largest value at a point in volume units; the lowest index wins a tie.
    int winner(float x, float y, float z) const {
        int label = 0;
        float best = 0.0f;
        for (int m = 0; m < materials(); ++m) {
            const float value = valueAt(x, y, z, m);
            if (m == 0 || value > best) {
                best = value;
                label = m;
            }
        }
        return label;
    }
    float valueAt(float x, float y, float z, int material) const {
        if (!m_direct) return m_volume->valueAt(x, y, z, material);
        if (material < 0 || material >= materials() || !m_materials[size_t(material)].field) return 0.0f;
        const Material& m = m_materials[size_t(material)];
        const vec3 q((double(x) / m_size.x) * m.size.x, (double(y) / m_size.y) * m.size.y,
                     (double(z) / m_size.z) * m.size.z);
        if (!m.grid) return float(m.field->valueAt(q));
        const double v = m.grid->ScalarField<float>::valueAt(q.x, q.y, q.z);
        return float(m.negated ? -v : v);
    }

private:
    struct Material {
        const AbstractScalarField* field;
        const ScalarField<float>* grid; // the grid read directly, or null
        bool negated;                   // the material is the grid's negation
        vec3 size;                      // of the material's box
    };
    const Volume* m_volume;
    vec3 m_size;   // of the volume's box
    bool m_direct; // false for a class derived from Volume, which may read otherwise
    std::vector<Material> m_materials;
};

// Turns a volume into a sizing field. The constructor runs every pass; lengths inside are in sample
// units, sample (i, j, k) standing for the centre of its cell.
//
// The sample factor counts samples per voxel side and the padding counts voxels, the voxel side
// being voxelSide(volume): the grid follows the data, not its unit of length. Positions, the box and
// the returned field are in volume units.
class SizingFieldCreator {
public:
    // The smallest spacing of the volume's first material that is a voxel grid; 1 when no material
    // is one (or its spacing is not finite and positive).
    static double voxelSide(const Volume* volume);

    // Returns a new field of element sizes (Lipschitz constant 1/speed); the caller owns the field
    // and its sample array. Writes "sizing_field.nrrd" into the working directory, and
    // with the adaptive surface four intermediate grids. Null, with a message on standard error, when
    // the grid would have no sample along an axis, more samples than a field can index, or the
    // padding is negative.
    // `threads` share the passes that work per sample; 0 takes the RIVEL_THREADS environment
    // variable, or else the machine's cores. The field and the files are the same for every count.
    static ScalarField<float>* createSizingFieldFromVolume(const Volume* volume, float speed,
                                                           float sampleFactor, float sizingFactor,
                                                           int padding, bool adaptiveSurface,
                                                           int threads = 0);

    // Runs every pass. A grid that is refused leaves all three meshes empty.
    SizingFieldCreator(const Volume* volume, float speed, float sampleFactor, float sizingFactor, int padding,
                       bool adaptiveSurface, int threads = 0);
    ~SizingFieldCreator() = default;
    SizingFieldCreator(const SizingFieldCreator&) = delete;
    SizingFieldCreator& operator=(const SizingFieldCreator&) = delete;

    // Fast marching over `grid` from `seeds` (left unchanged): the values grow by 1/speed per sample
    // step. Seeds start from their current values; unreached samples keep theirs and stay unknown.
    static void proceed(VoxelMesh& grid, std::vector<Triple>& seeds, double speed, double unused);

    // The interface search from the centre of sample p between two materials; n is not read. Leaves
    // the point found in x, y, z and returns its distance from the start, both in sample units.
    double Newton(const Volume* volume, const Triple& p, const Triple& n, int labelA, int labelB, double& x,
                  double& y, double& z);
    // One-sided difference quotient of value(labelA) - value(labelB) along axis 0, 1 or 2 at a point
    // in sample units; 0 for any other axis.
    double Gradval(const Volume* volume, double x, double y, double z, int labelA, int labelB, int axis);

    // Builds the padded grid, `growth` samples larger per axis with the feature grid `offset` samples
    // in, and shifts `list` into it.
    void appendPadding(const vec3& growth, const vec3& offset, std::vector<Triple>& list);

    // Auxiliary operations that no pass calls.
    static QueueIndex make_index(int x, int y, int z);
    static Triple make_triple(int x, int y, int z);
    // True when the entry lies within the grid.
    static bool exists(QueueIndex& index, VoxelMesh& grid);
    // Trilinear value of the feature grid at a point given in sample indices; the point must lie
    // within [0, W - 1] x [0, H - 1] x [0, D - 1].
    double valueAt(double x, double y, double z) const;
    // value(labelA) - value(labelB) at a point in sample units, in single precision.
    double Fval(const Volume* volume, double x, double y, double z, int labelA, int labelB) const;
    // Difference quotient of a float field along x, toward the smaller neighbour.
    static double Gradval(double x, double y, double z, ScalarField<float>* field, int unused);
    // 3 x 3 matrices are arrays of three row vectors. find_inv leaves b untouched and returns false
    // when |det a| < 1e-10.
    static bool find_inv(vec3* a, vec3* b);
    static double trace(vec3* a);
    static double fnorm(vec3* a);
    static void mult(vec3* a, vec3* b, vec3* c);
    // Radius-of-curvature estimate of the interface between two materials at a point in sample units.
    double curvature(const Volume* volume, double x, double y, double z, int labelA, int labelB);
    // Builds the range-minimum tree below `node` (whose box the caller has set) over the values whose
    // mask is exactly 0, and returns the node's value.
    static double compute_size(VoxelMesh& values, VoxelMesh& mask, FeatureOctant* node, int depth);
    // The minimum held for the inclusive box [lo, hi].
    static double search_size(VoxelMesh& unused, const Triple& lo, const Triple& hi, FeatureOctant* node);
    // Frees, with free(), every node below `node` that compute_size allocated; the node itself stays.
    static void freeFeatureOctantChildren(FeatureOctant* node);

    double m_speed;
    double m_sampleFactor; // samples per volume unit: the factor given over the voxel side
    double m_sizingFactor;
    VoxelMesh m_distanceMesh; // distance to the interface, W x H x D
    VoxelMesh m_featureMesh;  // feature size (adaptive) or the constant surface value, W x H x D
    VoxelMesh m_paddedMesh;   // the padded grid that receives the graded field
    vec3 m_padSize;           // (2p, 2p, 2p) voxels, in volume units
    vec3 m_padOffset;         // (p, p, p) voxels, in volume units

private:
    vec3 m_padGrowthSamples; // m_padSize in samples
    vec3 m_padOffsetSamples; // m_padOffset in samples
    // The constructor's volume, read directly while the constructor runs; null otherwise.
    const MaterialReader* m_reader = nullptr;
    int m_threads = 1;
    double m_samplesPerVoxel = 1; // the sample factor given: samples along a voxel side

    // An interface sample: its place in the list order, how often it is listed, its smallest
    // search distance.
    struct InterfaceSample {
        std::uint64_t order;
        Triple sample;
        int entries;
        double distance;
    };
    // The winning material of every sample, x fastest.
    void labelSamples(const MaterialReader& reader, int W, int H, int D, std::vector<Voxel>& labels) const;
    // The interface samples of the layers zBegin <= z < zEnd, in the labels' order.
    void findInterfaceSamples(const Volume* volume, const std::vector<Voxel>& labels, int W, int H, int D,
                              const double faceDistance[3], int zBegin, int zEnd,
                              std::vector<InterfaceSample>& found);

    // The adaptive road: distance transform, medial axis, feature size and padding. Frees the
    // labels once the medial search is done.
    void computeAdaptiveSurface(std::vector<Voxel>& labels, const std::vector<bool>& isBoundary,
                                std::vector<Triple>& boundary, BackgroundGridFile& file);
    // Medial samples for what the two ridge passes leave unresolved: material regions without a
    // medial sample, and material too thin to hold a sample away from its interface.
    void resolveUnmarkedRegions(const std::vector<Voxel>& labels, const std::vector<bool>& isBoundary,
                                std::vector<Triple>& medial);
    // The feature sizes of the thin samples (`thinAt`: 1 + a sample's index in `thin`, or 0):
    // lowered from two samples to one for regions of thin samples alone that are mostly one sample
    // thick or two samples across at most, where they hold more than a voxel's volume.
    void resolveThinRegions(const std::vector<Voxel>& labels, const std::vector<Triple>& thin,
                            const std::vector<std::uint32_t>& thinAt, std::vector<double>& thickness) const;
    // Gradval's difference quotient given the value at the point itself.
    double differenceQuotient(const Volume* volume, double x, double y, double z, int labelA, int labelB,
                              int axis, float centre) const;
    // Value of labelA minus labelB at a point in sample units, as the interface search evaluates it.
    float interfaceValue(const Volume* volume, double x, double y, double z, int labelA, int labelB) const;
};

// Replaces the value of every listed sample v by log10(v) + 1; a NaN ends the process (code -1).
void takeTheLog(VoxelMesh& grid, std::vector<Triple>& samples);
// Replaces every value v of the grid by 10^(v - 1); a NaN ends the process (code -1).
void exponentiate(VoxelMesh& grid);

// How a grid file's samples sit on their cells: at the centres, or on the corners.
enum class NrrdCentering { Cell, Node };

// Where a grid file places its samples. Per-axis minima and spacings belong to the format's first
// version; a point of a three-dimensional world space to its fourth, so the header's version follows
// the form chosen.
struct NrrdOrigin {
    // Minima and spacings written as a text stream writes doubles (six significant digits).
    static NrrdOrigin axisMins(const vec3& mins, const vec3& spacings);
    // Minima truncated toward zero and written as integers; spacings as doubles.
    static NrrdOrigin wholeAxisMins(const vec3& mins, const vec3& spacings);
    // A "space origin" instead of axis minima and spacings.
    static NrrdOrigin spaceOrigin(const vec3& origin);

    enum class Form { AxisMins, WholeAxisMins, SpaceOrigin } form;
    vec3 point;    // the axis minima, or the space origin
    vec3 spacings; // unused with a space origin
};

// The text header of an attached-header NRRD file of w x h x d raw little-endian floats, x fastest,
// ended by the empty line after which the samples begin: the one header that every grid file of the
// library and of the application is written with. The counts are written as given (signed, so a
// caller's odd count shows in the file as it is).
std::string nrrdFloatGridHeader(long long w, long long h, long long d, NrrdCentering centering,
                                const NrrdOrigin& origin);

// One float as the four little-endian bytes of a raw NRRD sample, whatever the host's byte order.
void putLittleEndian(float value, char* out);

// Writes an attached-header NRRD file of little-endian floats, x fastest, cell-centred, replacing any
// file of that name; prints "Writing file '<name>'" first. Returns false, with a line on standard
// error, when the file cannot be opened or written.
bool writeNrrdFloatGrid(const std::string& name, size_t w, size_t h, size_t d, const vec3& axisMins,
                        const vec3& spacings, const std::function<float(size_t, size_t, size_t)>& sample);
// The same file of a grid's values, each converted to float.
bool writeNrrdVoxelMesh(const std::string& name, const VoxelMesh& grid, const vec3& axisMins,
                        const vec3& spacings);

} // namespace Rivel
