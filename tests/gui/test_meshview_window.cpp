// The mesh window as a user sees it: its state after construction and hand-overs, and what it
// draws, read back from the framebuffer under a real GL context.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <memory>

#include "Camera.h"
#include "ConstantField.h"
#include "MeshBuffers.h"
#include "MeshViewFixtures.h"
#include "MeshWindow.h"
#include "RivelMesher.h"
#include "Volume.h"

using namespace RivelTest;
using Rivel::vec3;

namespace {

// A volume of n constant materials over a box of the given size (origin 0).
struct ConstantVolume {
    explicit ConstantVolume(int n, vec3 size = vec3(1, 1, 1)) {
        for (int i = 0; i < n; ++i)
            fields.push_back(std::make_unique<Rivel::ConstantField<float>>(float(i), Rivel::BoundingBox(vec3(), size)));
        std::vector<Rivel::AbstractScalarField*> raw;
        for (auto& f : fields) raw.push_back(f.get());
        volume = std::make_unique<Rivel::Volume>(raw, 0, 0, 0);
    }
    std::vector<std::unique_ptr<Rivel::ConstantField<float>>> fields;
    std::unique_ptr<Rivel::Volume> volume;
};

// The window is deleted on close; the tests never close it, so a plain owner is safe.
std::unique_ptr<MeshWindow> shownWindow(int w, int h, const std::function<void(MeshWindow&)>& prepare) {
    auto window = std::make_unique<MeshWindow>(nullptr);
    window->resize(w, h);
    capture([&] {
        prepare(*window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->updateGL();
    });
    return window;
}

MeshBuffers::Rgba pixel(const QImage& image, const vec3& at) {
    QColor c = image.pixelColor(int(at.x), int(at.y));
    return {std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()), std::uint8_t(c.alpha())};
}

bool near(const MeshBuffers::Rgba& a, const MeshBuffers::Rgba& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

MeshBuffers::Rgba colorBytes(int label) {
    const float* c = MeshBuffers::colorForLabel(label);
    return {MeshBuffers::channelByte(c[0]), MeshBuffers::channelByte(c[1]), MeshBuffers::channelByte(c[2]), 255};
}

// Every boundary face that turns towards the eye shows its tet's colour at its centre.
void expectFacesAtTheirCentres(const QImage& image, const Rivel::TetMesh& mesh, const Mat4& modelViewProjection,
                               const vec3& eyeInModel, int W, int H, int& checked) {
    for (const Rivel::Face* f : mesh.faces) {
        int side = f->tets[0] >= 0 ? 0 : 1;
        if (f->tets[1 - side] >= 0) continue; // interior
        vec3 outward = side == 0 ? f->normal : -1 * f->normal;
        vec3 centre = (mesh.verts[size_t(f->verts[0])]->pos + mesh.verts[size_t(f->verts[1])]->pos +
                       mesh.verts[size_t(f->verts[2])]->pos) / 3.0;
        if (dot(outward, eyeInModel - centre) <= 1e-9) continue;
        vec3 at = toPixel(modelViewProjection, centre, W, H);
        int material = mesh.tets[size_t(f->tets[side])]->material;
        SCOPED_TRACE("face with tet " + std::to_string(f->tets[side]));
        EXPECT_TRUE(near(pixel(image, at), colorBytes(material % 4)))
            << "at " << at.x << "," << at.y << ": " << int(pixel(image, at).r) << " " << int(pixel(image, at).g) << " "
            << int(pixel(image, at).b);
        ++checked;
    }
}

} // namespace

TEST(MeshWindowRendering, TargetCameraShowsEachFaceInItsMaterialColour) {
    auto mesh = cube({0, 1, 2, 3, 1});
    const int W = 320, H = 240;
    auto window = shownWindow(W, H, [&](MeshWindow& w) {
        w.m_cameraType = 0;
        w.initializeCamera();
        w.setMesh(mesh.get());
    });
    QImage image = window->grabFramebuffer();
    ASSERT_EQ(image.width(), W);

    auto F = MeshWindow::frustumFor(W, H);
    Mat4 M = multiply(frustum(F[0], F[1], F[2], F[3], F[4], F[5]), fromFloats(window->m_camera->viewMatrix()));
    int checked = 0;
    expectFacesAtTheirCentres(image, *mesh, M, window->m_camera->e(), W, H, checked);
    EXPECT_GE(checked, 3); // three sides of the cube face the eye, two triangles each
    EXPECT_TRUE(near(pixel(image, vec3(2, 2, 0)), {255, 255, 255, 255}));
}
