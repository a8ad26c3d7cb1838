#pragma once
// Small meshes and a hostile locale for the tests of the mesh files and the quality measures.
#include <array>
#include <locale>
#include <memory>
#include <vector>

#include "TetMesh.h"

namespace RivelTest {

struct TetSpec {
    int v[4];
    int material;
};

// A mesh whose vertex k is points[k] (index k) and whose tets are built by createTet in order.
inline std::unique_ptr<Rivel::TetMesh> meshOf(const std::vector<Rivel::vec3>& points,
                                              const std::vector<TetSpec>& tets) {
    std::vector<Rivel::Vertex*> verts;
    for (size_t k = 0; k < points.size(); ++k) {
        auto* v = new Rivel::Vertex();
        v->pos = points[k];
        v->index = int(k);
        verts.push_back(v);
    }
    auto mesh = std::make_unique<Rivel::TetMesh>(verts, std::vector<Rivel::Tet*>());
    for (const TetSpec& t : tets)
        mesh->createTet(verts[size_t(t.v[0])], verts[size_t(t.v[1])], verts[size_t(t.v[2])],
                        verts[size_t(t.v[3])], t.material);
    return mesh;
}

// The unit cube split into five tets around the tet (3,0,6,5) of its corners; corner k
// is (k & 1, k >> 1 & 1, k >> 2 & 1). All five have positive volume; they add up to 1.
inline std::unique_ptr<Rivel::TetMesh> fiveTetCube(const int materials[5]) {
    std::vector<Rivel::vec3> corners;
    for (int k = 0; k < 8; ++k) corners.push_back(Rivel::vec3(k & 1, (k >> 1) & 1, (k >> 2) & 1));
    return meshOf(corners, {{{1, 0, 3, 5}, materials[0]},
                            {{3, 0, 2, 6}, materials[1]},
                            {{5, 0, 6, 4}, materials[2]},
                            {{6, 3, 5, 7}, materials[3]},
                            {{3, 0, 6, 5}, materials[4]}});
}

// Sets, for its lifetime, a global C++ locale that writes "0,5" and groups thousands as "1.234",
// as a European desktop locale would.
class CommaLocale {
public:
    CommaLocale() : m_saved(std::locale::global(std::locale(std::locale::classic(), new Punct))) {}
    ~CommaLocale() { std::locale::global(m_saved); }

private:
    struct Punct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale m_saved;
};

} // namespace RivelTest
