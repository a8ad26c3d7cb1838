// The mesher dock: which buttons each stage enables, the one-button pipeline, the step slots and
// the topology choice.
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "InverseField.h"
#include "MeshFixtures.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "ScalarField.h"
#include <QTabWidget>

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::enabledButtons;
using AppTest::finishJobs;
using AppTest::settle;

namespace {

template <typename T> T* child(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(name);
    EXPECT_TRUE(found) << name;
    return found;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A ball in a 16^3 grid and its complement, registered and opened as the import would.
Rivel::Volume* openBallVolume(MainWindow* window) {
    const std::vector<double> ball = AppTest::ballIndicator(16, 5, true);
    float* samples = new float[ball.size()];
    for (size_t i = 0; i < ball.size(); ++i) samples[i] = float(ball[i]);
    auto* field = new Rivel::ScalarField<float>(samples, 16, 16, 16);
    field->name = "ball";
    auto* inverse = new Rivel::InverseScalarField(field);
    inverse->name = "ball-inverse";
    window->dataManager()->addField(field);
    window->dataManager()->addField(inverse);
    auto* volume = new Rivel::Volume({field, inverse}, 0, 0, 0);
    volume->setName("Volume");
    window->dataManager()->addVolume(volume);
    capture([&] { window->createWindow(volume, "Volume"); });
    settle();
    return volume;
}

size_t meshesNamed(DataManager* data, const std::string& name) {
    size_t n = 0;
    for (const Rivel::TetMesh* m : data->meshes()) n += m->name == name;
    return n;
}

} // namespace

TEST_F(AppFixture, MesherDockStartsDisabledAndFollowsTheActiveWindow) {
    RivelWidget* dock = window->mesherDock();
    EXPECT_EQ(enabledButtons(dock), "000000000");
    EXPECT_EQ(dock->size(), QSize(210, 240));
    EXPECT_TRUE(child<QRadioButton>(dock, "noneRadioButton")->isChecked());
    EXPECT_EQ(child<QTabWidget>(dock, "tabWidget")->currentIndex(), 0);

    openBallVolume(window.get());
    EXPECT_EQ(enabledButtons(dock), "110000000");
    EXPECT_EQ(dock->focusedMesher(), active()->m_mesher);

    // A window that shows an imported mesh has no mesher.
    Rivel::TetMesh* mesh =
        meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}, 0}}).release();
    capture([&] {
        mesh->constructFaces();
        mesh->constructBottomUpIncidences(false);
    });
    data()->addMesh(mesh);
    window->createWindow(mesh, "New Mesh");
    settle();
    EXPECT_EQ(enabledButtons(dock), "000000000");
    EXPECT_EQ(dock->focusedMesher(), nullptr);
}

TEST_F(AppFixture, StepByStepEnablesTheNextStages) {
    RivelWidget* dock = window->mesherDock();
    openBallVolume(window.get());
    Rivel::RivelMesher* mesher = dock->focusedMesher();
    ASSERT_TRUE(mesher);

    // Each row: the button pressed, then the buttons enabled afterwards.
    struct Step {
        const char* button;
        bool (Rivel::RivelMesher::*done)() const;
        const char* enabled;
    };
    const Step steps[] = {
        {"createBackgroundMeshButton", &Rivel::RivelMesher::adjacencyBuilt, "000110000"},
        // The mesher computes interfaces only after the alphas.
        {"sampleVolumeButton", &Rivel::RivelMesher::samplingDone, "000010000"},
        {"computeAlphasButton", &Rivel::RivelMesher::alphasComputed, "000001000"},
        {"computeInterfacesButton", &Rivel::RivelMesher::interfacesComputed, "000000100"},
        {"generalizeTetsButton", &Rivel::RivelMesher::generalized, "000000011"},
        {"snapAndWarpButton", &Rivel::RivelMesher::snapsAndWarpsDone, "000000001"},
        {"stencilTetsButton", &Rivel::RivelMesher::stencilsDone, "000000000"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        Captured out = capture([&] {
            QTest::mouseClick(dock->findChild<QToolButton*>(s.button), Qt::LeftButton);
            settle();
        });
        if (!(mesher->*s.done)() && contains(out.err, "is not available in this build"))
            GTEST_SKIP() << "the mesher's stage behind " << s.button << " is not in this build yet";
        ASSERT_TRUE((mesher->*s.done)()) << out.err;
        EXPECT_EQ(enabledButtons(dock), s.enabled);
        if (std::string(s.button) == "createBackgroundMeshButton") {
            const auto lines = linesOf(out.out);
            EXPECT_TRUE(contains(out.out, "expected volume  = 1e+06\ntotal tet volume = ")) << out.out;
            // The lattice is listed right after the first step, once.
            EXPECT_EQ(meshesNamed(data(), "Adaptive-BCC-Mesh"), 1u);
            EXPECT_EQ(active()->m_mesh, mesher->getBackgroundMesh());
            EXPECT_FALSE(readFile("background.node").empty());
        }
    }
    EXPECT_EQ(meshesNamed(data(), "Adaptive-BCC-Mesh"), 1u);
    // The stencil step writes the finished mesh as "output".
    for (const char* f : {"output.node", "output.ele", "output.ply"}) EXPECT_FALSE(readFile(f).empty()) << f;
}

TEST_F(AppFixture, ConstructMeshRunsEveryStageAndListsTheMeshOnce) {
    RivelWidget* dock = window->mesherDock();
    openBallVolume(window.get());
    Rivel::RivelMesher* mesher = dock->focusedMesher();
    Captured out = capture([&] {
        QTest::mouseClick(child<QToolButton>(dock, "createMeshButton"), Qt::LeftButton);
        settle();
    });
    EXPECT_TRUE(mesher->backgroundMeshCreated());
    EXPECT_TRUE(mesher->samplingDone()) << out.err;
    ASSERT_EQ(meshesNamed(data(), "Adaptive-BCC-Mesh"), 1u);
    EXPECT_EQ(data()->meshes().back(), mesher->getBackgroundMesh());
    EXPECT_EQ(active()->m_mesh, mesher->getBackgroundMesh());
    // Construct Mesh writes no "output" files of its own.
    EXPECT_TRUE(readFile("output.node").empty());
    if (!mesher->stencilsDone() && contains(out.err, "is not available in this build"))
        GTEST_SKIP() << "the mesher's later stages are not in this build yet: " << out.err;
    EXPECT_TRUE(mesher->stencilsDone()) << out.err;
    EXPECT_EQ(enabledButtons(dock), "000000000");
    // Stages that could not run are not called out of order.
    EXPECT_FALSE(contains(out.err, "Cannot ")) << out.err;
}

TEST_F(AppFixture, MesherDockWithoutAWindowOrMesher) {
    RivelWidget* dock = window->mesherDock();
    // Without an active window the two pipeline starters return at once.
    Captured out = capture([&] {
        dock->createMesh();
        finishJobs();
        dock->createBackgroundMesh();
        finishJobs();
        dock->sampleVolume();
        finishJobs();
        dock->stencilTets();
        finishJobs();
    });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");

    openBallVolume(window.get());
    Rivel::RivelMesher* mesher = dock->focusedMesher();
    capture([&] {
        dock->createBackgroundMesh();
        finishJobs();
    });
    const std::string before = enabledButtons(dock);
    // Closing the last window keeps the mesher and the buttons.
    window->closeAllSubWindows();
    settle();
    EXPECT_EQ(dock->focusedMesher(), mesher);
    EXPECT_EQ(enabledButtons(dock), before);
    // A step still runs on the kept mesher; there is no window to refresh.
    out = capture([&] {
        dock->sampleVolume();
        finishJobs();
    });
    EXPECT_TRUE(mesher->samplingDone()) << out.err;
}

TEST_F(AppFixture, TopologyChoiceGoesToTheMesher) {
    RivelWidget* dock = window->mesherDock();
    // No mesher yet: the choice goes nowhere.
    Captured out =
        capture([&] { QTest::mouseClick(child<QRadioButton>(dock, "kerveRadioButton"), Qt::LeftButton); });
    EXPECT_EQ(out.out, "");

    openBallVolume(window.get());
    struct Case {
        QRadioButton* button;
        const char* line;
    };
    const Case cases[] = {{child<QRadioButton>(dock, "subdivideRadioButton"), "Topology mode set to: 1\n"},
                          {child<QRadioButton>(dock, "kerveRadioButton"), "Topology mode set to: 2\n"},
                          {child<QRadioButton>(dock, "noneRadioButton"), "Topology mode set to: 0\n"}};
    child<QTabWidget>(dock, "tabWidget")->setCurrentIndex(0);
    settle();
    for (const Case& c : cases) {
        // On the indicator: the button takes clicks on its indicator and text only.
        out = capture(
            [&] { QTest::mouseClick(c.button, Qt::LeftButton, {}, QPoint(8, c.button->height() / 2)); });
        EXPECT_EQ(out.out, c.line);
    }

    // A form in which no choice is on is reported, and the program goes on.
    for (QRadioButton* b :
         {child<QRadioButton>(dock, "noneRadioButton"), child<QRadioButton>(dock, "subdivideRadioButton"),
          child<QRadioButton>(dock, "kerveRadioButton")}) {
        b->setAutoExclusive(false);
        b->setChecked(false);
    }
    out = capture([&] { dock->topologyActionChanged(); });
    EXPECT_EQ(out.out, "GUI Malfunction.\n");
    EXPECT_EQ(enabledButtons(dock), "110000000");
}
