// The finished mesh on small volumes that once came out with flat, inverted or folded tets: every
// tet positive, no face with both its tets on one side, closed, filling the cube, and the lattice
// vertices outside the volume's box kept out of it.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PipelineFixtures.h"
#include "Rivel.h"

using namespace Rivel;
using RivelTest::capture;

namespace {

// Labels drawn per voxel from a seeded generator (the raw output of std::mt19937, the same on
// every platform), one indicator field per material, smoothed `blur` times by a 3 x 3 x 3 box
// filter; a constant sizing field.
struct LabelVolume {
    LabelVolume(int nx, int ny, int nz, int materials, float size, unsigned seed, int blur)
        : n(size_t(nx) * size_t(ny) * size_t(nz)), samples(size_t(materials), std::vector<float>(n, 0.0f)),
          sizingSamples(n, size) {
        std::mt19937 draw(seed);
        for (size_t i = 0; i < n; ++i) samples[draw() % unsigned(materials)][i] = 1;
        auto at = [nx, ny](int x, int y, int z) { return size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z)); };
        for (int pass = 0; pass < blur; ++pass)
            for (std::vector<float>& f : samples) {
                std::vector<float> smooth(n);
                for (int z = 0; z < nz; ++z)
                    for (int y = 0; y < ny; ++y)
                        for (int x = 0; x < nx; ++x) {
                            double sum = 0;
                            int count = 0;
                            for (int k = std::max(z - 1, 0); k <= std::min(z + 1, nz - 1); ++k)
                                for (int j = std::max(y - 1, 0); j <= std::min(y + 1, ny - 1); ++j)
                                    for (int i = std::max(x - 1, 0); i <= std::min(x + 1, nx - 1); ++i) {
                                        sum += f[at(i, j, k)];
                                        ++count;
                                    }
                            smooth[at(x, y, z)] = float(sum / count);
                        }
                f = smooth;
            }
        std::vector<AbstractScalarField*> list;
        for (std::vector<float>& f : samples) {
            fields.push_back(std::make_unique<ScalarField<float>>(f.data(), nx, ny, nz));
            list.push_back(fields.back().get());
        }
        volume = std::make_unique<Volume>(list, nx, ny, nz);
        sizing = std::make_unique<ScalarField<float>>(sizingSamples.data(), nx, ny, nz);
        volume->setSizingField(sizing.get());
    }

    size_t n;
    std::vector<std::vector<float>> samples;
    std::vector<float> sizingSamples;
    std::vector<std::unique_ptr<ScalarField<float>>> fields;
    std::unique_ptr<ScalarField<float>> sizing;
    std::unique_ptr<Volume> volume;
};

} // namespace

TEST(MesherValidity, VolumesThatOnceFlattenedOrInvertedTetsGiveASoundMesh) {
    struct Case {
        const char* what; // what the mesh once held
        int nx, ny, nz, materials;
        float size;
        unsigned seed;
        int blur;
    };
    const Case cases[] = {
        {"exterior vertices warped onto the box face, 4 flat tets", 5, 3, 2, 2, 1.0f, 1, 0},
        {"triples on their quadruples' staged place without merging, 4 flat tets", 3, 3, 3, 4, 0.75f, 45, 0},
        {"a quadruple left on a face of its tet, 4 flat tets", 6, 6, 6, 4, 1.5f, 6, 0},
        {"2 tets inverted by a warp that kept its lattice tets positive", 5, 5, 5, 4, 1.0f, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LabelVolume lv(c.nx, c.ny, c.nz, c.materials, c.size, c.seed, c.blur);
        std::unique_ptr<TetMesh> mesh;
        RivelTest::Captured out = capture([&] { mesh.reset(createMeshFromVolume(lv.volume.get(), false)); });
        ASSERT_NE(mesh, nullptr);
        EXPECT_NE(out.out.find("TetMesh IS VALID!"), std::string::npos);

        const double side = std::max({c.nx, c.ny, c.nz});
        const BoundingBox cube(vec3(0, 0, 0), vec3(side, side, side));
        RivelTest::expectSoundMesh(RivelTest::inspectMesh(*mesh, cube), side * side * side);

        // Outside the box, or at most on it: the exterior never reaches into the volume.
        size_t exteriorInside = 0;
        for (const Vertex* v : mesh->verts) {
            const vec3& p = v->pos;
            exteriorInside += v->exterior && p.x > 0 && p.y > 0 && p.z > 0 && p.x < c.nx && p.y < c.ny && p.z < c.nz;
        }
        EXPECT_EQ(exteriorInside, 0u);
    }
}
