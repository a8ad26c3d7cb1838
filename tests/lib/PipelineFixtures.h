#pragma once
// Analytic volumes, lattices from the first stages with interface points set by hand, and the
// checks every finished mesh must pass. Shared by the tests of generalization, the stencil fill
// and the whole pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Capture.h"
#include "MeshReport.h"
#include "MesherFixtures.h"
#include "RivelMesherImp.h"

namespace RivelTest {

using Field = std::function<double(const Rivel::vec3&)>;

// A cube volume of material fields given as functions, with a sizing grid of one sample per unit
// whose value is a function of the sample's centre (an adaptive lattice where it varies).
struct AnalyticVolume {
    AnalyticVolume(int side, const std::vector<Field>& fields,
                   const std::function<float(const Rivel::vec3&)>& sizing)
        : box(Rivel::vec3(0, 0, 0), Rivel::vec3(side, side, side)),
          sizingGrid(side, side, side, [&sizing](int i, int j, int k) {
              return sizing(Rivel::vec3(i + 0.5, j + 0.5, k + 0.5));
          }) {
        std::vector<Rivel::AbstractScalarField*> list;
        for (const Field& f : fields) {
            materials.push_back(std::make_unique<FunctionField>(box, f));
            list.push_back(materials.back().get());
        }
        volume = std::make_unique<Rivel::Volume>(list, side, side, side);
        volume->setSizingField(sizingGrid.field.get());
    }
    AnalyticVolume(int side, const std::vector<Field>& fields, float sizing)
        : AnalyticVolume(side, fields, [sizing](const Rivel::vec3&) { return sizing; }) {}

    double cubeVolume() const { return box.size.x * box.size.y * box.size.z; }

    Rivel::BoundingBox box;
    std::vector<std::unique_ptr<FunctionField>> materials;
    FloatGrid sizingGrid;
    std::unique_ptr<Rivel::Volume> volume;
};

// Stages 1 to 4 run on the mesher's own implementation, which keeps the mesh (it is never handed
// out). Interface points placed by hand belong to the mesh, like those the interface stage makes.
struct Lattice {
    explicit Lattice(const Rivel::Volume* volume) : mesher(volume), imp(*mesher.implementation()) {
        capture([&] {
            imp.createBackgroundMesh();
            imp.buildAdjacency(false);
            imp.sampleVolume(false);
            imp.computeAlphas(false);
        });
        mesh = imp.m_backgroundMesh;
    }
    Lattice(const Lattice&) = delete;
    Lattice& operator=(const Lattice&) = delete;

    Rivel::Vertex* newPoint(int order, const Rivel::vec3& pos) {
        auto* v = new Rivel::Vertex(imp.m_inputVolume->numberOfMaterials());
        v->order = order;
        v->pos = pos;
        mesh->interfacePoints.push_back(v);
        return v;
    }

    // Cuts where the two end materials cross along each edge with different labels, triples at
    // the centroid of a face's three cuts, quadruples at the centroid of a tet with six cuts: the
    // interface stage's rules for where interface points go, without its violation tests.
    void setInterfacesByHand() {
        const Rivel::Volume& vol = *imp.m_inputVolume;
        for (auto& entry : mesh->halfEdges) {
            Rivel::HalfEdge* h = entry.second;
            Rivel::Vertex* s = h->mate->vertex;
            Rivel::Vertex* d = h->vertex;
            if (h->cut || s->label == d->label) continue;
            const int a = s->label, b = d->label;
            const Rivel::vec3 &ps = s->pos, &pd = d->pos;
            double t;
            if (s->exterior == d->exterior) {
                double fs = double(vol.valueAt(ps, a)) - double(vol.valueAt(ps, b));
                double fd = double(vol.valueAt(pd, b)) - double(vol.valueAt(pd, a));
                t = std::clamp(fs / (fd + fs), 0.0, 1.0);
            } else {
                t = fractionInsideBox(s->exterior ? pd : ps, s->exterior ? ps : pd);
                if (s->exterior) t = 1 - t;
            }
            Rivel::Vertex* cut = newPoint(1, (1 - t) * ps + t * pd);
            cut->label = std::uint8_t(s->exterior == d->exterior ? a : std::min(a, b));
            cut->membership[a] = cut->membership[b] = 1;
            h->cut = h->mate->cut = cut;
        }
        for (size_t i = 0; i < mesh->halfFaceCount(); ++i) {
            Rivel::HalfFace* f = &mesh->halfFaces[i];
            if (f->triple || !f->halfEdges[0]->cut || !f->halfEdges[1]->cut || !f->halfEdges[2]->cut)
                continue;
            Rivel::vec3 c =
                (f->halfEdges[0]->cut->pos + f->halfEdges[1]->cut->pos + f->halfEdges[2]->cut->pos) / 3.0;
            f->triple = newPoint(2, c);
            if (f->mate) f->mate->triple = f->triple;
        }
        for (Rivel::Tet* t : mesh->tets) {
            Rivel::Vertex* v[4];
            Rivel::HalfEdge* e[6];
            Rivel::HalfFace* f[4];
            mesh->getAdjacencyListsForTet(t, v, e, f);
            if (t->quadruple || std::any_of(e, e + 6, [](Rivel::HalfEdge* h) { return !h->cut; })) continue;
            t->quadruple = newPoint(3, 0.25 * (((v[0]->pos + v[1]->pos) + v[2]->pos) + v[3]->pos));
            t->quadruple->label = std::min(v[0]->label, v[1]->label);
        }
        imp.m_interfacesComputed = true;
    }

    // The fraction of the way from an inside point to an outside one at which the segment leaves
    // the volume's box.
    double fractionInsideBox(const Rivel::vec3& in, const Rivel::vec3& out) const {
        const Rivel::BoundingBox& box = imp.m_inputVolume->bounds();
        double r = 1;
        for (int c = 0; c < 3; ++c) {
            if (out[c] > box.maxCorner()[c]) r = std::min(r, (box.maxCorner()[c] - in[c]) / (out[c] - in[c]));
            if (out[c] < box.minCorner()[c]) r = std::min(r, (box.minCorner()[c] - in[c]) / (out[c] - in[c]));
        }
        return r;
    }

    Captured generalize(bool verbose = false) {
        return capture([&] { imp.generalizeTets(verbose); });
    }
    Captured stencil(bool verbose = false) {
        return capture([&] { imp.stencilBackgroundTets(verbose); });
    }

    Rivel::RivelMesher mesher;
    Rivel::RivelMesherImp& imp;
    Rivel::TetMesh* mesh = nullptr;
};

// Every finished mesh: positive tets that fill the cube exactly, conforming, unfolded and closed.
inline void expectSoundMesh(const MeshReport& r, double cubeVolume) {
    EXPECT_GT(r.tets, 0u);
    EXPECT_EQ(r.nonPositive, 0u) << "smallest volume " << r.minVolume;
    EXPECT_NEAR(r.volume, cubeVolume, 1e-9 * cubeVolume);
    EXPECT_EQ(r.overfullFaces, 0u);
    EXPECT_EQ(r.foldedFaces, 0u);
    EXPECT_EQ(r.openFaces, 0u);
    EXPECT_EQ(r.listFaults, 0u);
}

} // namespace RivelTest
