// The whole pipeline on real data: the JHU white-matter atlas at 2 mm, nine materials (the
// background and eight thin, touching tracts) given as indicator functions in gzip-encoded NRRD
// files. The finished mesh keeps the invariants of every mesh, holds every material, and each
// material's volume is reported against its voxel volume.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PipelineFixtures.h"
#include "Rivel.h"

using namespace Rivel;
using RivelTest::capture;

namespace {

const std::string ATLAS = RivelTest::dataDir() + "/jhu-white-matter-2mm/";

// A 3-D float NRRD file with an attached header, raw or gzip-encoded little-endian samples, and
// diagonal space directions: what the atlas files are. The library has no NRRD reader; this one
// reads just enough, and says what it cannot read.
struct NrrdGrid {
    int sizes[3] = {0, 0, 0};
    double spacing[3] = {1, 1, 1};
    std::vector<float> samples;
    std::string error;
};

bool inflateGzip(const std::string& in, size_t expected, std::vector<char>& out) {
    out.assign(expected, 0);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = inflate(&z, Z_FINISH);
    size_t produced = z.total_out;
    inflateEnd(&z);
    return rc == Z_STREAM_END && produced == expected;
}

NrrdGrid readNrrd(const std::string& path) {
    NrrdGrid g;
    std::string bytes = RivelTest::readFile(path);
    size_t end = bytes.find("\n\n");
    if (bytes.rfind("NRRD", 0) != 0 || end == std::string::npos) {
        g.error = "not an NRRD file with an attached header";
        return g;
    }
    std::istringstream header(bytes.substr(0, end));
    std::string line, type, encoding, endian = "little";
    while (std::getline(header, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "type")
            type = value;
        else if (key == "encoding")
            encoding = value;
        else if (key == "endian")
            endian = value;
        else if (key == "dimension" && value != "3")
            g.error = "dimension " + value;
        else if (key == "sizes")
            std::istringstream(value) >> g.sizes[0] >> g.sizes[1] >> g.sizes[2];
        else if (key == "space directions") {
            double d[9];
            if (std::sscanf(value.c_str(), "(%lf,%lf,%lf) (%lf,%lf,%lf) (%lf,%lf,%lf)", &d[0], &d[1], &d[2],
                            &d[3], &d[4], &d[5], &d[6], &d[7], &d[8]) == 9)
                for (int a = 0; a < 3; ++a) g.spacing[a] = d[4 * a];
        }
    }
    if (type != "float" || endian != "little") g.error = "type " + type + ", endian " + endian;
    if (!g.error.empty()) return g;
    const size_t count = size_t(g.sizes[0]) * size_t(g.sizes[1]) * size_t(g.sizes[2]);
    std::string payload = bytes.substr(end + 2);
    std::vector<char> raw;
    if (encoding == "gzip" || encoding == "gz") {
        if (!inflateGzip(payload, count * sizeof(float), raw)) g.error = "bad gzip data";
    } else if (encoding == "raw" && payload.size() == count * sizeof(float)) {
        raw.assign(payload.begin(), payload.end());
    } else {
        g.error = "encoding " + encoding;
    }
    if (!g.error.empty()) return g;
    g.samples.resize(count);
    std::memcpy(g.samples.data(), raw.data(), raw.size());
    return g;
}

struct Material {
    std::string file;
    long voxels = 0;
};

// The manifest's material list, in material order: each entry's file and voxel count.
std::vector<Material> readManifest() {
    std::string text = RivelTest::readFile(ATLAS + "jhuwm_manifest.json");
    std::vector<Material> materials;
    size_t at = text.find("\"materials\"");
    while (at != std::string::npos && (at = text.find("\"file\"", at)) != std::string::npos) {
        Material m;
        size_t open = text.find('"', text.find(':', at) + 1), close = text.find('"', open + 1);
        m.file = text.substr(open + 1, close - open - 1);
        size_t voxels = text.find("\"voxels\"", close);
        m.voxels = std::stol(text.substr(text.find(':', voxels) + 1));
        materials.push_back(m);
        at = close;
    }
    return materials;
}

} // namespace

TEST(PipelineAtlas, EveryTractIsMeshedWithItsVolume) {
    const std::vector<Material> manifest = readManifest();
    ASSERT_EQ(manifest.size(), 9u);
    std::vector<NrrdGrid> grids;
    std::vector<std::unique_ptr<ScalarField<float>>> fields;
    std::vector<AbstractScalarField*> list;
    for (const Material& m : manifest) {
        grids.push_back(readNrrd(ATLAS + m.file));
        const NrrdGrid& g = grids.back();
        ASSERT_EQ(g.error, "") << m.file;
        fields.push_back(std::make_unique<ScalarField<float>>(grids.back().samples.data(), g.sizes[0],
                                                              g.sizes[1], g.sizes[2]));
        fields.back()->setScale(vec3(g.spacing[0], g.spacing[1], g.spacing[2]));
        list.push_back(fields.back().get());
    }
    const NrrdGrid& first = grids.front();
    const double voxelVolume = first.spacing[0] * first.spacing[1] * first.spacing[2];
    Volume volume(list, 0, 0, 0);
    const BoundingBox box = volume.bounds();

    // The sizing field the mesher would compute asks for millions of tets, far too many for a test
    // run under the sanitizers. A supplied one keeps the lattice fine enough for the tracts only
    // near them: 2 voxels within 2 voxels of a tract, 8 voxels elsewhere.
    const int nx = first.sizes[0], ny = first.sizes[1], nz = first.sizes[2];
    auto at = [&](int x, int y, int z) {
        return size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z));
    };
    std::vector<char> nearTract(first.samples.size(), 0);
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                size_t best = 0;
                for (size_t m = 1; m < grids.size(); ++m)
                    if (grids[m].samples[at(x, y, z)] > grids[best].samples[at(x, y, z)]) best = m;
                if (best == 0) continue;
                for (int k = std::max(0, z - 1); k <= std::min(nz - 1, z + 1); ++k)
                    for (int j = std::max(0, y - 1); j <= std::min(ny - 1, y + 1); ++j)
                        for (int i = std::max(0, x - 1); i <= std::min(nx - 1, x + 1); ++i)
                            nearTract[at(i, j, k)] = 1;
            }
    std::vector<float> sizingSamples(first.samples.size());
    for (size_t i = 0; i < sizingSamples.size(); ++i)
        sizingSamples[i] = float(nearTract[i] ? 4 : 16) * float(first.spacing[0]);
    ScalarField<float> sizing(sizingSamples.data(), nx, ny, nz);
    sizing.setScale(vec3(first.spacing[0], first.spacing[1], first.spacing[2]));
    volume.setSizingField(&sizing);

    std::unique_ptr<TetMesh> mesh;
    capture([&] { mesh.reset(createMeshFromVolume(&volume, false)); });
    ASSERT_NE(mesh, nullptr);

    // The lattice covers the cube on the box's longest side; past the box's shorter sides its tets
    // carry the exterior label, numberOfMaterials().
    const double side = std::max({box.size.x, box.size.y, box.size.z});
    const BoundingBox cube(vec3(0, 0, 0), vec3(side, side, side));
    RivelTest::MeshReport r = RivelTest::inspectMesh(*mesh, cube);
    RivelTest::expectSoundMesh(r, side * side * side);

    double inside = 0;
    for (size_t m = 0; m < manifest.size(); ++m) {
        const double measured = r.materialVolume[int(m)];
        const double voxels = double(manifest[m].voxels) * voxelVolume;
        inside += measured;
        std::printf("atlas material %zu (%s): mesh volume %.1f, voxel volume %.1f, ratio %.3f\n", m,
                    manifest[m].file.c_str(), measured, voxels, measured / voxels);
        EXPECT_GT(measured, 0.0) << "material " << m << " is missing";
    }
    const double boxVolume = box.size.x * box.size.y * box.size.z;
    std::printf("atlas: %zu tets, %zu vertices; materials fill %.1f of the box's %.1f\n", mesh->tets.size(),
                mesh->verts.size(), inside, boxVolume);
    EXPECT_NEAR(inside, boxVolume, 0.01 * boxVolume);
    capture([&] { mesh->computeAngles(); });
    std::printf("atlas: dihedral angles %.4f to %.4f degrees\n", mesh->min_angle, mesh->max_angle);
    EXPECT_GT(mesh->min_angle, 1e-3);
}
