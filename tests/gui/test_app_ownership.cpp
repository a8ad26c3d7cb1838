// One ownership rule for the whole application: nothing is deleted while a window, a mesher or
// another field still uses it. Each case runs under the sanitizer build, which reports any use of
// freed memory and, at the end, anything never freed.
#include <QDir>
#include <QMenu>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DockTestSupport.h"
#include "InverseField.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "ScalarField.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::finishJobs;
using AppTest::settle;
using DockTest::ballField;
using DockTest::ballVolume;

namespace {

// Touches every vertex and tet, so that the sanitizer sees a mesh that was freed.
double touch(const Rivel::TetMesh* mesh) {
    double sum = 0;
    for (const Rivel::Tet* t : mesh->tets) sum += t->volume();
    for (const Rivel::Vertex* v : mesh->verts) sum += v->pos.x;
    return sum;
}

int entriesOf(const MainWindow* window) {
    return int(window->m_windowsMenu->actions().size());
}

bool listed(const std::vector<Rivel::TetMesh*>& meshes, const Rivel::TetMesh* m) {
    return std::find(meshes.begin(), meshes.end(), m) != meshes.end();
}

} // namespace

TEST_F(AppFixture, DeletingAVolumeClosesItsWindowsAndTheDockForgetsItsMesher) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::Volume* other = ballVolume(data());
    capture([&] {
        window->createWindow(volume, "one");
        window->createWindow(other, "other");
        window->createWindow(volume, "two");
        settle();
        window->mesherDock()->createBackgroundMesh();
        finishJobs();
    });
    Rivel::TetMesh* lattice = data()->meshes().at(0);
    EXPECT_EQ(window->meshers().size(), 3u);
    ASSERT_EQ(window->mesherDock()->focusedMesher(), active()->m_mesher);

    capture([&] {
        data()->removeVolume(volume);
        settle();
    });
    // Only the window of the other volume is left; its mesher and the dock's are untouched or gone.
    ASSERT_EQ(window->mdiArea()->subWindowList().size(), 1);
    MeshWindow* left = active();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->m_volume, other);
    EXPECT_EQ(window->meshers().size(), 1u);
    EXPECT_EQ(window->meshers()[0], left->m_mesher);
    EXPECT_EQ(entriesOf(window.get()), 1);
    // The dock took the remaining window's mesher when it became active, or none.
    EXPECT_TRUE(window->mesherDock()->focusedMesher() == nullptr ||
                window->mesherDock()->focusedMesher() == left->m_mesher);
    // The lattice made from the deleted volume stays listed and whole.
    EXPECT_TRUE(listed(data()->meshes(), lattice));
    touch(lattice);
    left->updateGL();
}

TEST_F(AppFixture, DeletingTheVolumeOfAClosedWindowTakesTheMesherFromTheDock) {
    Rivel::Volume* volume = ballVolume(data());
    capture([&] { window->createWindow(volume, "one"); });
    settle();
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    ASSERT_TRUE(mesher);
    window->closeAllSubWindows();
    settle();
    EXPECT_EQ(window->mesherDock()->focusedMesher(), mesher);
    capture([&] { data()->removeVolume(volume); });
    EXPECT_EQ(window->mesherDock()->focusedMesher(), nullptr);
    EXPECT_TRUE(window->meshers().empty());
    // The dock's steps have no mesher to run now, and none of them reaches the deleted one.
    Captured out = capture([&] {
        window->mesherDock()->sampleVolume();
        finishJobs();
        window->mesherDock()->topologyActionChanged();
    });
    EXPECT_EQ(out.out, "");
    EXPECT_FALSE(window->mesherDock()->findChild<QToolButton*>("sampleVolumeButton")->isEnabled());
}

TEST_F(AppFixture, DeletingAMaterialRestartsTheMeshersOfItsVolume) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::ScalarField<float>* extra = ballField("extra");
    data()->addField(extra);
    volume->addMaterial(extra);
    capture([&] { window->createWindow(volume, "one"); });
    settle();
    RivelWidget* dock = window->mesherDock();
    Rivel::RivelMesher* mesher = dock->focusedMesher();
    capture([&] {
        dock->createBackgroundMesh();
        finishJobs();
        dock->sampleVolume();
        finishJobs();
    });
    ASSERT_TRUE(mesher->samplingDone());
    Rivel::TetMesh* lattice = mesher->getBackgroundMesh();
    ASSERT_EQ(active()->m_mesh, lattice);

    capture([&] {
        data()->removeField(extra);
        settle();
    });
    EXPECT_EQ(volume->numberOfMaterials(), 2);
    // Labels sampled for three materials are not cut with two: the mesher starts over.
    EXPECT_FALSE(mesher->backgroundMeshCreated());
    EXPECT_FALSE(mesher->samplingDone());
    EXPECT_EQ(active()->m_mesh, nullptr);
    EXPECT_EQ(active()->m_materialFaceFlags.size(), 2u);
    EXPECT_TRUE(dock->findChild<QToolButton*>("createMeshButton")->isEnabled());
    // The old lattice is still listed and whole; a new one can be made.
    EXPECT_TRUE(listed(data()->meshes(), lattice));
    touch(lattice);
    capture([&] {
        dock->createBackgroundMesh();
        finishJobs();
    });
    EXPECT_TRUE(mesher->backgroundMeshCreated());
    EXPECT_NE(mesher->getBackgroundMesh(), lattice);
    EXPECT_EQ(data()->meshes().size(), 2u);
}

TEST_F(AppFixture, AFieldThatAnotherFieldReadsIsNotDeleted) {
    Rivel::Volume* volume = ballVolume(data());
    capture([&] { window->createWindow(volume, "one"); });
    settle();
    Rivel::AbstractScalarField* ball = volume->m_materials[0];
    Rivel::AbstractScalarField* inverse = volume->m_materials[1];
    capture([&] { data()->removeField(ball); });
    EXPECT_EQ(volume->m_materials, (std::vector<Rivel::AbstractScalarField*>{inverse}));
    // The inverse field reads its source: still there.
    EXPECT_EQ(inverse->valueAt(6, 6, 6), -1.0);
    EXPECT_EQ(volume->valueAt(Rivel::vec3(6, 6, 6), 0), -1.0f);
}

TEST_F(AppFixture, ARebuildHandsTheListedMeshOver) {
    Rivel::Volume* volume = ballVolume(data());
    capture([&] { window->createWindow(volume, "one"); });
    settle();
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    capture([&] {
        window->mesherDock()->createBackgroundMesh();
        finishJobs();
    });
    Rivel::TetMesh* first = data()->meshes().at(0);
    // A second lattice build on the same mesher (nothing in the dock offers it, other code may).
    capture([&] { mesher->createBackgroundMesh(); });
    Rivel::TetMesh* second = mesher->getBackgroundMesh();
    ASSERT_NE(second, first);
    EXPECT_TRUE(listed(data()->meshes(), first));
    touch(first);
    active()->setMesh(first);
    // The second one is listed by whoever took it; here the test gives it to the data manager.
    data()->addMesh(second);
}

TEST_F(AppFixture, ReplacingAComputedSizingFieldFreesIt) {
    REQUIRE_UNU();
    Rivel::Volume* volume = ballVolume(data());
    capture([&] { window->createWindow(volume, "one"); });
    settle();
    // The lattice build computes a sizing field and gives it to the volume alone.
    capture([&] {
        window->mesherDock()->createBackgroundMesh();
        finishJobs();
    });
    ASSERT_TRUE(volume->getSizingField());
    ASSERT_TRUE(AppTest::makeNrrd("sizes.nrrd", "float", {12, 12, 12}, std::vector<double>(1728, 3)));
    dialogs.openName.push_back(QDir::current().absoluteFilePath("sizes.nrrd"));
    capture([&] { window->importSizingField(); });
    EXPECT_EQ(volume->getSizingField()->valueAt(1, 1, 1), 3.0);
    // The computed field is gone (the leak check would report it otherwise); the new one goes
    // with the volume.
    capture([&] { data()->removeVolume(volume); });
}
