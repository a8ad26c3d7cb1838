// The mesh window as a user sees it: its state after construction and hand-overs, and what it
// draws, read back from the framebuffer under a real GL context.
#include <gtest/gtest.h>

#include <QImage>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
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
            fields.push_back(
                std::make_unique<Rivel::ConstantField<float>>(float(i), Rivel::BoundingBox(vec3(), size)));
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
    Mat4 M =
        multiply(frustum(F[0], F[1], F[2], F[3], F[4], F[5]), fromFloats(window->m_camera->viewMatrix()));
    int checked = 0;
    expectFacesAtTheirCentres(image, *mesh, M, window->m_camera->e(), W, H, checked);
    EXPECT_GE(checked, 3); // three sides of the cube face the eye, two triangles each
    EXPECT_TRUE(near(pixel(image, vec3(2, 2, 0)), {255, 255, 255, 255}));
}

namespace {

// A window that counts its frames.
class CountingWindow : public MeshWindow {
public:
    int frames = 0;

protected:
    void paintGL() override {
        ++frames;
        MeshWindow::paintGL();
    }
};

void drag(MeshWindow& w, QPoint from, QPoint to, Qt::MouseButtons buttons) {
    Qt::MouseButton first = buttons & Qt::LeftButton ? Qt::LeftButton : Qt::RightButton;
    QMouseEvent press(QEvent::MouseButtonPress, from, w.mapToGlobal(from), first, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent move(QEvent::MouseMove, to, w.mapToGlobal(to), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &move);
}

void wheel(MeshWindow& w, QPoint angle) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &e);
}

std::vector<std::string> keyLines(MeshWindow& w, Qt::Key key) {
    return linesOf(capture([&] { QTest::keyClick(&w, key); }).out);
}

} // namespace

TEST(MeshWindowState, ConstructionDefaults) {
    MeshWindow w(nullptr);
    EXPECT_NE(dynamic_cast<TrackballCamera*>(w.m_camera), nullptr);
    EXPECT_EQ(w.m_cameraType, 1);
    EXPECT_EQ(w.m_mesher, nullptr);
    EXPECT_EQ(w.m_mesh, nullptr);
    EXPECT_EQ(w.m_volume, nullptr);
    EXPECT_EQ(w.m_starMode, 0);
    EXPECT_EQ(w.m_currentVertex + w.m_currentEdge + w.m_currentFace, 0);
    for (bool on : {w.m_showFaces, w.m_showEdges, w.m_showBBox, w.m_showAxis, w.m_showParticles})
        EXPECT_TRUE(on);
    for (bool off : {w.m_showCuts, w.m_showViolationPolytopes, w.m_clippingOn, w.m_clippingSliderDown,
                     w.m_syncClipping, w.m_showSurfacesOnly, w.m_colorByQuality, w.m_renderingDisabled})
        EXPECT_FALSE(off);
    EXPECT_TRUE(w.m_materialFaceFlags.empty());
    EXPECT_EQ(std::vector<float>(w.m_cutsColor, w.m_cutsColor + 4),
              std::vector<float>({0.1f, 0.1f, 0.1f, 1.0f}));
    EXPECT_EQ(w.m_dataBounds.size, vec3());
    EXPECT_TRUE(w.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(w.hasMouseTracking());
    EXPECT_EQ(w.focusPolicy(), Qt::ClickFocus);

    // A parent that is no widget does not become the parent.
    QObject notAWidget;
    MeshWindow orphan(&notAWidget);
    EXPECT_EQ(orphan.parentWidget(), nullptr);

    auto F = MeshWindow::frustumFor(800, 400);
    EXPECT_DOUBLE_EQ(F[1], 0.08284271247461902);
    EXPECT_DOUBLE_EQ(F[0], -0.08284271247461902);
    EXPECT_DOUBLE_EQ(F[3], 0.04142135623730951);
    EXPECT_DOUBLE_EQ(F[5], 2000);
    for (double x : MeshWindow::frustumFor(800, 0)) EXPECT_TRUE(std::isfinite(x));
}

TEST(MeshWindowState, VolumesMeshesCamerasAndFlags) {
    ConstantVolume three(3, vec3(4, 2, 2)), two(2);
    MeshWindow w(nullptr);
    capture([&] { w.setVolume(three.volume.get()); });
    ASSERT_NE(w.m_mesher, nullptr);
    Rivel::RivelMesher* mesher = w.m_mesher;
    EXPECT_EQ(w.m_materialFaceFlags, std::vector<bool>(3, false));
    EXPECT_EQ(w.m_materialCellFlags, std::vector<bool>(3, false));
    EXPECT_NEAR(Rivel::length(w.m_camera->t() - vec3(2, 1, 1)), 0, 1e-6); // the volume's centre
    capture([&] { w.setVolume(two.volume.get()); });
    EXPECT_EQ(w.m_mesher, mesher); // handed the new volume, not replaced
    EXPECT_EQ(w.m_materialFaceFlags.size(), 2u);

    // A dock's change of a flag survives a new mesh; the camera keeps the volume as its target.
    w.m_materialFaceFlags[1] = true;
    auto mesh = withAdjacency(meshOf({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {5, 5, 6}}, {{{0, 1, 2, 3}, 0}}));
    capture([&] { w.setMesh(mesh.get()); });
    EXPECT_TRUE(w.m_materialFaceFlags[1]);
    EXPECT_EQ(w.m_dataBounds.origin, vec3(0, 0, 0));
    EXPECT_EQ(w.m_dataBounds.maxCorner(), vec3(6, 6, 6));
    delete w.m_mesher; // the window never deletes its mesher

    // A mesh window: the target camera frames the mesh's box.
    MeshWindow m(nullptr);
    m.m_cameraType = 0;
    m.initializeCamera();
    m.initializeCamera(); // twice: one live camera (the leak check holds the first to account)
    ASSERT_NE(dynamic_cast<TargetCamera*>(m.m_camera), nullptr);
    capture([&] { m.setMesh(mesh.get()); });
    EXPECT_NEAR(Rivel::length(m.m_camera->t() - mesh->bounds.center()), 0, 1e-6);
    EXPECT_EQ(m.m_dataBounds.maxCorner(), vec3(6, 6, 6));
    Camera* kept = m.m_camera;
    m.m_cameraType = 7;
    m.initializeCamera();
    EXPECT_EQ(m.m_camera, kept);
    // A camera type written without a new camera does not make the window misuse the old one.
    m.m_cameraType = 1;
    capture([&] { m.setMesh(mesh.get()); });
    m.m_cameraType = 0;
    capture([&] { m.setVolume(two.volume.get()); });
    delete m.m_mesher;
}

TEST(MeshWindowState, StarIndicesStayInsideASmallerMesh) {
    auto big = cube({0, 1, 2, 3, 1});
    auto small = withAdjacency(meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}, 0}}));
    MeshWindow w(nullptr);
    capture([&] { w.setMesh(big.get()); });
    w.m_currentVertex = 7, w.m_currentEdge = 30, w.m_currentFace = 19, w.m_starMode = 2;
    capture([&] { w.setMesh(small.get()); });
    EXPECT_LT(w.m_currentVertex, 4);
    EXPECT_LT(w.m_currentEdge, 12);
    EXPECT_LT(w.m_currentFace, 4);
    EXPECT_EQ(w.m_starMode, 2);
    w.m_currentVertex = 3;
    capture([&] { w.setMesh(big.get()); });
    EXPECT_EQ(w.m_currentVertex, 3); // an index in range is kept
}

// While a job changes its mesh, a shown window paints the buffers it has: a rebuild asked for
// meanwhile waits for the end of the job, and the keys that count the mesh do nothing.
TEST(MeshWindowState, ABusyWindowWaitsToRebuild) {
    auto mesh = cube({0, 1, 2, 3, 1});
    auto window = shownWindow(320, 240, [&](MeshWindow& w) { w.setMesh(mesh.get()); });
    const int whole = window->m_faceVertexCount;
    ASSERT_GT(whole, 0);
    window->setBusy(true);
    // With the plane through the cube the lattice view also takes the faces whose tets reach beyond it.
    window->m_clippingOn = true;
    window->m_clipPlane[0] = 1, window->m_clipPlane[3] = 0.5f;
    capture([&] {
        window->updateMesh();
        window->updateGL();
    });
    EXPECT_EQ(window->m_faceVertexCount, whole);
    EXPECT_TRUE(keyLines(*window, Qt::Key_K).empty());
    capture([&] { window->setBusy(false); });
    const MeshBuffers::ViewBuffers fresh =
        MeshBuffers::buildViewBuffers(mesh.get(), window->bufferOptions(), MeshBuffers::Progress());
    EXPECT_NE(fresh.faces.vertexCount(), whole);
    EXPECT_EQ(window->m_faceVertexCount, fresh.faces.vertexCount());
    EXPECT_EQ(keyLines(*window, Qt::Key_K).size(), 3u);
}

TEST(MeshWindowBindings, EachKeyReportsOnStandardOutput) {
    auto mesh = cube({0, 1, 2, 3, 1}); // 8 vertices, 36 half-edge entries, 5 tets
    MeshWindow w(nullptr);
    capture([&] { w.setMesh(mesh.get()); });
    EXPECT_EQ(keyLines(w, Qt::Key_J),
              (std::vector<std::string>{"vertex index: 7", "edge index: 35", "face index: 19"}));
    EXPECT_EQ(keyLines(w, Qt::Key_K),
              (std::vector<std::string>{"vertex index: 0", "edge index: 0", "face index: 0"}));
    EXPECT_EQ(keyLines(w, Qt::Key_K),
              (std::vector<std::string>{"vertex index: 1", "edge index: 1", "face index: 1"}));
    std::vector<std::string> modes;
    for (int i = 0; i < 4; ++i) modes.push_back(keyLines(w, Qt::Key_M).at(0));
    EXPECT_EQ(modes, (std::vector<std::string>{"Vertex-Star Mode", "Edge-Star Mode", "Face-Star Mode",
                                               "No-Star Mode"}));
    EXPECT_EQ(keyLines(w, Qt::Key_0), std::vector<std::string>{"Show Violation Polytopes: 1"});
    EXPECT_EQ(keyLines(w, Qt::Key_0), std::vector<std::string>{"Show Violation Polytopes: 0"});
    w.m_camera->pan(30, 30);
    EXPECT_EQ(keyLines(w, Qt::Key_Space), std::vector<std::string>{"reseting camera"});
    EXPECT_EQ(w.m_camera->t(), TrackballCamera().t());
    EXPECT_TRUE(keyLines(w, Qt::Key_X).empty());

    // Control is held across windows until released.
    MeshWindow other(nullptr);
    QTest::keyPress(&w, Qt::Key_Control);
    EXPECT_TRUE(ctrl_down);
    float dist = dynamic_cast<TrackballCamera*>(other.m_camera)->m_dist;
    capture([&] { wheel(other, QPoint(0, 120)); });
    EXPECT_EQ(dynamic_cast<TrackballCamera*>(other.m_camera)->m_dist, dist);
    QTest::keyRelease(&other, Qt::Key_Control);
    EXPECT_FALSE(ctrl_down);

    // Without a mesh, J and K have nothing to count.
    EXPECT_TRUE(keyLines(other, Qt::Key_J).empty());
    EXPECT_TRUE(keyLines(other, Qt::Key_K).empty());
    // An empty mesh: the indices stay at 0.
    Rivel::TetMesh empty;
    capture([&] { other.setMesh(&empty); });
    EXPECT_EQ(keyLines(other, Qt::Key_J),
              (std::vector<std::string>{"vertex index: 0", "edge index: 0", "face index: 0"}));
}

TEST(MeshWindowBindings, MouseDragsAndWheel) {
    auto mesh = cube({0, 1, 2, 3, 1});
    auto w = shownWindow(300, 200, [&](MeshWindow& m) {
        m.m_cameraType = 0;
        m.initializeCamera();
        m.setMesh(mesh.get());
    });
    auto* target = dynamic_cast<TargetCamera*>(w->m_camera);
    ASSERT_NE(target, nullptr);

    // Right button 10 pixels right and 4 down: pan by (-10, 4).
    vec3 e = target->e(), side = target->m_side, up = target->m_up;
    capture([&] { drag(*w, QPoint(100, 100), QPoint(110, 104), Qt::RightButton); });
    EXPECT_NEAR(Rivel::length(target->e() - (e + 0.05 * (-10.0 * side + 4.0 * up))), 0, 1e-6);
    EXPECT_EQ(w->m_lastX, 110);
    EXPECT_EQ(w->m_lastY, 104);

    // Both buttons: no camera moves, the frame is still drawn again.
    CountingWindow counted;
    counted.resize(100, 100);
    capture([&] {
        counted.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&counted));
    });
    std::vector<float> before(counted.m_camera->viewMatrix(), counted.m_camera->viewMatrix() + 16);
    int frames = counted.frames;
    drag(counted, QPoint(10, 10), QPoint(40, 30), Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(std::vector<float>(counted.m_camera->viewMatrix(), counted.m_camera->viewMatrix() + 16),
              before);
    EXPECT_EQ(dynamic_cast<TrackballCamera*>(counted.m_camera)->rot(), QQuaternion());
    EXPECT_GT(counted.frames, frames);
    // The left button turns the trackball.
    drag(counted, QPoint(50, 50), QPoint(70, 40), Qt::LeftButton);
    EXPECT_NE(dynamic_cast<TrackballCamera*>(counted.m_camera)->rot(), QQuaternion());

    // The left button on the target camera yaws it; the wheel zooms by the fixed ratio.
    e = target->e();
    capture([&] { drag(*w, QPoint(100, 100), QPoint(60, 100), Qt::LeftButton); });
    EXPECT_GT(Rivel::length(target->e() - e), 0.01);
    float dist = target->m_dist;
    capture([&] { wheel(*w, QPoint(0, 120)); });
    EXPECT_FLOAT_EQ(target->m_dist, float(dist / 1.05));
    capture([&] { wheel(*w, QPoint(0, -120)); });
    EXPECT_NEAR(target->m_dist, dist, 1e-5);
    dist = target->m_dist;
    capture([&] { wheel(*w, QPoint(0, 0)); }); // a touchpad's phase event carries no angle
    EXPECT_EQ(target->m_dist, dist);
}

TEST(MeshWindowRendering, TrackballTurnsTheModelAboutTheVolumeCentre) {
    // The unit cube's five tets inside a volume of the same box; nothing meshed yet, so the
    // faces show their tets' materials.
    ConstantVolume volume(2);
    auto mesh = cube({0, 1, 2, 3, 1});
    const int W = 300, H = 300;
    auto window = shownWindow(W, H, [&](MeshWindow& w) {
        w.m_showBBox = false;
        w.setVolume(volume.volume.get());
        w.setMesh(mesh.get());
    });
    auto* ball = dynamic_cast<TrackballCamera*>(window->m_camera);
    ball->setBallSize(W, H);
    ball->rotateBetween(QVector2D(150, 150), QVector2D(190, 120));
    window->updateGL();
    QImage image = window->grabFramebuffer();

    // model = T(c) * rot * R0 * T(-c)
    const double r0[9] = {0.261093, -0.0523809, 0.963891,  -0.435186, 0.884911,
                          0.165969, -0.861652,  -0.462805, 0.208249};
    Mat4 R0{r0[0], r0[3], r0[6], 0, r0[1], r0[4], r0[7], 0, r0[2], r0[5], r0[8], 0, 0, 0, 0, 1};
    QMatrix4x4 q;
    q.rotate(ball->rot());
    Mat4 rot = fromFloats(q.constData());
    vec3 c(0.5, 0.5, 0.5);
    Mat4 model = multiply(multiply(translation(c), rot), multiply(R0, translation(-1 * c)));
    auto F = MeshWindow::frustumFor(W, H);
    Mat4 M = multiply(multiply(frustum(F[0], F[1], F[2], F[3], F[4], F[5]), fromFloats(ball->viewMatrix())),
                      model);
    // The eye in model coordinates: the inverse of model applied to the eye (rotations are orthogonal).
    Mat4 inverseModel = multiply(multiply(translation(c), Mat4{r0[0], r0[1], r0[2], 0, r0[3], r0[4], r0[5], 0,
                                                               r0[6], r0[7], r0[8], 0, 0, 0, 0, 1}),
                                 multiply(fromFloats(q.transposed().constData()), translation(-1 * c)));
    vec3 eye = ball->e();
    vec3 eyeInModel(
        inverseModel[0] * eye.x + inverseModel[4] * eye.y + inverseModel[8] * eye.z + inverseModel[12],
        inverseModel[1] * eye.x + inverseModel[5] * eye.y + inverseModel[9] * eye.z + inverseModel[13],
        inverseModel[2] * eye.x + inverseModel[6] * eye.y + inverseModel[10] * eye.z + inverseModel[14]);
    int checked = 0;
    expectFacesAtTheirCentres(image, *mesh, M, eyeInModel, W, H, checked);
    EXPECT_GE(checked, 2);
    EXPECT_TRUE(near(pixel(image, vec3(1, 1, 0)), {255, 255, 255, 255}));
    delete window->m_mesher;
}

TEST(MeshWindowRendering, AVolumeAloneShowsItsBoxOrNothing) {
    ConstantVolume volume(2, vec3(2, 2, 2));
    auto window = shownWindow(200, 200, [&](MeshWindow& w) { w.setVolume(volume.volume.get()); });
    auto darkPixels = [&] {
        QImage image = window->grabFramebuffer();
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_GT(darkPixels(), 100);
    window->m_showBBox = false;
    window->updateGL();
    EXPECT_EQ(darkPixels(), 0);
    delete window->m_mesher;
}

TEST(MeshWindowRendering, AMeshHandedOverBeforeTheFirstShowAndAfterANewContext) {
    auto mesh = cube({0, 1, 2, 3, 1});
    const int W = 240, H = 200;
    auto window = std::make_unique<MeshWindow>(nullptr);
    window->resize(W, H);
    window->m_cameraType = 0;
    window->initializeCamera();
    capture([&] { window->setMesh(mesh.get()); }); // no GL context yet
    EXPECT_EQ(window->m_faceVertexCount, 36);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        QImage image = window->grabFramebuffer();
        auto F = MeshWindow::frustumFor(W, H);
        Mat4 M =
            multiply(frustum(F[0], F[1], F[2], F[3], F[4], F[5]), fromFloats(window->m_camera->viewMatrix()));
        int checked = 0;
        expectFacesAtTheirCentres(image, *mesh, M, window->m_camera->e(), W, H, checked);
        EXPECT_GE(checked, 3);
        EXPECT_FALSE(window->m_renderingDisabled);
    };
    capture([&] {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    });
    check("first show");

    // Moved into another top-level window: a new context, initializeGL again.
    QWidget frame;
    frame.resize(W, H);
    capture([&] {
        window->setParent(&frame);
        window->move(0, 0);
        frame.show();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    });
    check("new context");
    capture([&] { window->updateMesh(); });
    check("rebuilt in the new context");
    window->setParent(nullptr); // the frame must not delete it
}

TEST(MeshWindowRendering, UpdateGLDrawsAtOnceAlsoInsideAnotherWindow) {
    // The mesher dock runs several stages in one slot and asks for a frame after each.
    CountingWindow alone;
    QWidget frame;
    frame.resize(150, 150);
    auto* inside = new CountingWindow();
    inside->setParent(&frame);
    inside->resize(100, 100);
    alone.resize(100, 100);
    capture([&] {
        alone.show();
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    });
    for (CountingWindow* w : {&alone, inside}) {
        for (int i = 0; i < 3; ++i) {
            int frames = w->frames;
            w->updateGL();
            EXPECT_EQ(w->frames, frames + 1);
        }
    }
}

TEST(MeshWindowRendering, ALatticeWithoutInterfacesKeepsNoOldViolationSegments) {
    ConstantVolume volume(2);
    auto mesh = cube({0, 1, 2, 3, 1});
    auto window = shownWindow(100, 100, [&](MeshWindow& w) { w.setVolume(volume.volume.get()); });
    // Segments of an earlier lattice, then a new one whose interfaces are not computed yet.
    window->m_violationLineCount = 5;
    capture([&] { window->setMesh(mesh.get()); });
    EXPECT_EQ(window->m_violationLineCount, 0);
    EXPECT_EQ(window->m_cutCount, 0);
    window->m_showCuts = true;
    capture([&] { window->updateGL(); });
    delete window->m_mesher;
}
