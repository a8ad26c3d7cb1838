// The mesh view on what the mesher really makes: the lattice after each stage and the finished
// mesh, with every overlay switched on. Nothing the view is shown ends the process.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "MeshBuffers.h"
#include "MeshViewFixtures.h"
#include "MeshWindow.h"

using namespace RivelTest;
using Rivel::vec3;

namespace {

QColor centrePixel(MeshWindow& w) {
    QImage image = w.grabFramebuffer();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool near(const QColor& c, int r, int g, int b) {
    return std::abs(c.red() - r) <= 2 && std::abs(c.green() - g) <= 2 && std::abs(c.blue() - b) <= 2;
}

// Every overlay and star on, each key that steps or switches pressed: a frame each.
std::string everyOverlay(MeshWindow& w) {
    return capture([&] {
               w.m_showCuts = true;
               w.m_showViolationPolytopes = true;
               w.m_clippingOn = w.m_clippingSliderDown = true;
               w.m_clipPlane[0] = 1, w.m_clipPlane[3] = 4;
               for (int mode = 0; mode < 4; ++mode) {
                   w.m_starMode = mode;
                   for (Qt::Key key : {Qt::Key_K, Qt::Key_K, Qt::Key_J, Qt::Key_J, Qt::Key_J}) {
                       QTest::keyClick(&w, key);
                       w.grabFramebuffer();
                   }
               }
               w.m_showCuts = w.m_showViolationPolytopes = w.m_clippingOn = w.m_clippingSliderDown = false;
               w.m_starMode = 0;
           })
        .err;
}

} // namespace

TEST(MeshViewPipeline, EachStageAndTheFinishedMesh) {
    BallVolume ball(8, 2.6, 2.0f);
    auto window = std::make_unique<MeshWindow>(nullptr);
    window->resize(480, 400);
    capture([&] {
        window->setVolume(&ball.volume);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    });
    std::unique_ptr<Rivel::RivelMesher> mesher(window->m_mesher); // the window never deletes it

    // Stage 1 makes the lattice's tets; its faces come with the adjacency of stage 2. Until the
    // stencil its tets carry the construction case that made them, shown as a material.
    std::unique_ptr<Rivel::TetMesh> mesh = runStages(*mesher, 1);
    ASSERT_TRUE(mesh);
    capture([&] { window->setMesh(mesh.get()); });
    EXPECT_EQ(window->m_faceVertexCount, 0);
    capture([&] {
        mesher->buildAdjacency();
        window->updateMesh();
    });
    EXPECT_EQ(window->m_faceVertexCount,
              MeshBuffers::buildBackgroundFaces(*mesh, window->bufferOptions(),
                                                MeshBuffers::LatticeColors::ByTetMaterial)
                  .vertexCount());
    EXPECT_GT(window->m_faceVertexCount, 0);
    window->grabFramebuffer().save("stage2-lattice.png");

    // Stages 3 to 5 on the same mesh: labels, then cuts.
    capture([&] {
        mesher->sampleVolume();
        mesher->computeAlphas();
        mesher->computeInterfaces();
        window->updateMesh();
    });
    ASSERT_TRUE(mesher->interfacesComputed());
    MeshBuffers::CutBuffer cuts = MeshBuffers::buildCuts(*mesh, true);
    EXPECT_GT(cuts.cutCount(), 0);
    EXPECT_EQ(window->m_cutCount, cuts.cutCount());
    EXPECT_EQ(window->m_violationLineCount, cuts.segmentCount());
    // Every cut lies on the ball's surface, up to the lattice's linear interpolation.
    for (int i = 0; i < cuts.cutCount(); ++i) {
        vec3 p(cuts.points[3 * i], cuts.points[3 * i + 1], cuts.points[3 * i + 2]);
        EXPECT_NEAR(Rivel::length(p - ball.box.center()), 2.6, 0.35);
    }
    // Clipped at x = 4, the cuts inside show.
    window->m_showCuts = true;
    window->m_clippingOn = true;
    window->m_clipPlane[0] = 1, window->m_clipPlane[3] = 4;
    capture([&] { window->updateMesh(); });
    EXPECT_EQ(window->m_cutCount, cuts.cutCount());
    window->grabFramebuffer().save("stage5-cuts-clipped.png");
    window->m_showCuts = window->m_clippingOn = false;
    capture([&] { window->updateMesh(); });
    EXPECT_EQ(everyOverlay(*window), ""); // every tet of the lattice has three edges at each vertex

    // Stages 6 to 8: the finished mesh, shown by the output builder.
    capture([&] {
        mesher->generalizeTets();
        mesher->snapsAndWarp();
        mesher->stencilTets();
        window->updateMesh();
    });
    ASSERT_TRUE(mesher->stencilsDone());
    EXPECT_EQ(window->m_faceVertexCount,
              MeshBuffers::buildOutputFaces(*mesh, window->bufferOptions()).vertexCount());
    window->grabFramebuffer().save("stage8-finished.png");

    // Surfaces only: the ball's surface, a 0|1 interface (#00aaa0), fills the middle of the view.
    window->m_showSurfacesOnly = true;
    window->m_showEdges = false;
    capture([&] { window->updateMesh(); });
    EXPECT_TRUE(near(centrePixel(*window), 0, 170, 160)) << centrePixel(*window).name().toStdString();
    window->m_showEdges = true;
    window->grabFramebuffer().save("stage8-surfaces.png");
    // Clipped at x = 4 with material 1 flagged: the near half, the faces reaching across, and
    // beyond the plane only the flagged interface.
    window->m_showSurfacesOnly = false;
    window->m_clippingOn = true;
    window->m_clipPlane[0] = 1, window->m_clipPlane[3] = 4;
    window->m_materialFaceFlags = {false, true};
    capture([&] { window->updateMesh(); });
    EXPECT_EQ(window->m_faceVertexCount,
              MeshBuffers::buildOutputFaces(*mesh, window->bufferOptions()).vertexCount());
    window->grabFramebuffer().save("stage8-clipped.png");
    window->m_clippingOn = false;
    capture([&] { window->updateMesh(); });

    // The lattice's alphas do not fit the stencil's tets: the polytope overlay leaves those out,
    // says so once per tet, and keeps drawing.
    std::string err = everyOverlay(*window);
    std::vector<std::string> lines = linesOf(err);
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("PROBLEM! tet ", 0), 0u) << line;
    EXPECT_EQ(everyOverlay(*window), "");
    EXPECT_FALSE(window->m_renderingDisabled);
    window.reset();
}
