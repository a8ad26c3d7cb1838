#pragma once
// Volumes with a thin layer of a third material, for the topological methods' tests: materials 0
// and 1 meet across x = c, and material 2 rises above both in a slab around it.
#include <functional>
#include <memory>
#include <vector>

#include "Capture.h"
#include "MesherFixtures.h"
#include "RivelMesher.h"
#include "RivelMesherImp.h"

namespace RivelTest {

// Along x only. The layer's profile has a cubic term, so that every difference of two materials
// along a lattice edge is a true cubic and its fit is well conditioned.
inline std::vector<std::function<double(const Rivel::vec3&)>> layerFields(double c) {
    return {[c](const Rivel::vec3& p) { return 0.2 * (c - 0.1 - p.x); },
            [c](const Rivel::vec3& p) { return 0.2 * (p.x - c - 0.1); },
            [c](const Rivel::vec3& p) {
                const double u = p.x - c;
                return 0.05 - 0.1 * u * u + 0.01 * u * u * u;
            }};
}

// A volume of analytic materials with a constant sizing field, taken through the facade to stage 1
// only; the test runs the rest.
struct AnalyticMesher {
    AnalyticMesher(const Rivel::vec3& size,
                   const std::vector<std::function<double(const Rivel::vec3&)>>& fields, float sizing = 2.0f)
        : box(Rivel::vec3(0, 0, 0), size), sizingGrid(int(size.x), int(size.y), int(size.z), sizing) {
        for (const auto& f : fields) materials.emplace_back(new FunctionField(box, f));
        std::vector<Rivel::AbstractScalarField*> list;
        for (auto& m : materials) list.push_back(m.get());
        volume.reset(new Rivel::Volume(list, 0, 0, 0));
        volume->setSizingField(sizingGrid.field.get());
        mesher.reset(new Rivel::RivelMesher(volume.get()));
        capture([&] { mesher->createBackgroundMesh(); });
    }
    ~AnalyticMesher() {
        // The facade's stage 1 handed the mesh out: it is ours to free.
        Rivel::TetMesh* m = mesher->getBackgroundMesh();
        capture([&] {
            mesher.reset();
            delete m;
        });
    }

    Rivel::RivelMesherImp& imp() { return *mesher->implementation(); }
    Rivel::TetMesh& mesh() { return *imp().m_backgroundMesh; }

    // Stages 2 to 4, quietly.
    void prepare() {
        capture([&] {
            imp().buildAdjacency(false);
            imp().sampleVolume(false);
            imp().computeAlphas(false);
        });
    }

    Rivel::BoundingBox box;
    FloatGrid sizingGrid;
    std::vector<std::unique_ptr<FunctionField>> materials;
    std::unique_ptr<Rivel::Volume> volume;
    std::unique_ptr<Rivel::RivelMesher> mesher;
};

} // namespace RivelTest
