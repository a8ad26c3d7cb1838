// The README's library example as a caller builds it: it sees only the public headers and links
// only the library, so a public header that leans on a private one fails to compile here. It meshes
// a ball, writes the result, reads it back with its adjacency and checks what a caller relies on.
#include <cmath>
#include <cstdio>
#include <vector>

#include "Rivel.h"
#include "TetMesh.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "readme_example: %s\n", what);
        ++failures;
    }
}

} // namespace

int main() {
    const int n = 12;
    // One indicator grid per material: at every point the material whose field is largest owns it.
    std::vector<float> inside(n * n * n), outside(n * n * n); // x fastest
    for (int z = 0, i = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x, ++i) {
                const double dx = x + 0.5 - 6.2, dy = y + 0.5 - 5.9, dz = z + 0.5 - 6.1;
                inside[i] = float(3.5 - std::sqrt(dx * dx + dy * dy + dz * dz));
                outside[i] = -inside[i];
            }
    Rivel::ScalarField<float> a(inside.data(), n, n, n), b(outside.data(), n, n, n);
    Rivel::Volume volume({&a, &b}, n, n, n);

    Rivel::TetMesh* mesh = Rivel::createMeshFromVolume(&volume, /*verbose*/ false);
    check(mesh != nullptr, "no mesh");
    if (!mesh) return 1;
    const size_t tets = mesh->tets.size();
    bool ball = false, rest = false;
    for (const Rivel::Tet* t : mesh->tets) {
        ball = ball || t->material == 0;
        rest = rest || t->material == 1;
    }
    check(ball && rest, "a material has no tet");
    mesh->writeNodeEle("result", false, true, false);
    delete mesh;
    // The sizing field the mesher computed for this volume, and its samples, are the caller's.
    auto* sizing = static_cast<Rivel::ScalarField<float>*>(volume.getSizingField());
    check(sizing != nullptr, "the volume was given no sizing field");
    if (sizing) {
        delete[] sizing->data();
        delete sizing;
    }

    Rivel::TetMesh* back = Rivel::TetMesh::createFromNodeElePair("result.node", "result.ele");
    check(back != nullptr, "result.node/.ele not read back");
    if (!back) return 1;
    back->constructFaces();
    back->constructBottomUpIncidences(false);
    check(back->tets.size() == tets, "a different number of tets read back");
    bool positive = true;
    for (const Rivel::Tet* t : back->tets) positive = positive && t->volume() > 0;
    check(positive, "a tet read back is not positive");
    delete back;
    return failures == 0 ? 0 : 1;
}
