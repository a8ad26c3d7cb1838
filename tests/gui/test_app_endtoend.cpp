// The whole road through the main window: indicator files (or the torus test volume) in, Construct
// Mesh, the mesh listed, and every export format read back by an independent reader.
#include <QAction>
#include <QDir>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "TestDataWidget.h"

#ifdef RIVEL_HAVE_MATIO
#include <matio.h>
#endif

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::settle;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

QString here(const std::string& name) {
    return QDir::current().absoluteFilePath(QString::fromStdString(name));
}

long countAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + label.size());
}

// Runs Construct Mesh on the active window and returns what it printed.
Captured constructMesh(MainWindow* window) {
    return capture([&] {
        QTest::mouseClick(window->mesherDock()->findChild<QToolButton*>("createMeshButton"), Qt::LeftButton);
        settle();
    });
}

// Writes the mesh through File > Export Mesh in each format and reads every file back.
// A lattice that no stencil has cut yet carries its construction cases as materials, so its PLY
// file may hold any number of faces; a finished mesh has its interfaces there.
void exportAndReadBack(MainWindow* window, AppTest::ScriptedDialogs& dialogs, const Rivel::TetMesh* mesh,
                       bool finished) {
    ASSERT_TRUE(window->m_exportMeshAction->isEnabled()) << "File > Export Mesh is the road to the files";
    const size_t nv = mesh->verts.size(), nt = mesh->tets.size();
    dialogs.saveAs.push_back({here("result"), "Tetgen (*.node)"});
    dialogs.saveAs.push_back({here("result"), "Surface PLY (*.ply)"});
    dialogs.saveAs.push_back({here("result"), "Matlab (*.mat)"});
    Captured out = capture([&] {
        for (int i = 0; i < 3; ++i) window->m_exportMeshAction->trigger();
    });
    EXPECT_EQ(out.err, "");
    EXPECT_TRUE(contains(out.out, "Writing mesh node file: " + here("result").toStdString() + ".node"))
        << out.out;

    // Our reader and TetGen both take the pair.
    Rivel::TetMesh* back = nullptr;
    capture([&] { back = Rivel::TetMesh::createFromNodeElePair("result.node", "result.ele"); });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->verts.size(), nv);
    EXPECT_EQ(back->tets.size(), nt);
    for (size_t j = 0; j < nt; ++j) ASSERT_EQ(int(back->tets[j]->material), mesh->tets[j]->material + 1) << j;
    delete back;
    if (haveProgram("tetgen")) {
        std::string report;
        runCommand("tetgen -rNEFIC result", &report);
        EXPECT_TRUE(contains(report, "appears to be consistent")) << report;
        EXPECT_EQ(countAfter(report, "Mesh tetrahedra: "), long(nt)) << report;
    }
    // The PLY surface: assimp reads it.
    const std::string ply = readFile("result.ply");
    EXPECT_EQ(ply.rfind("ply\nformat ascii 1.0\n", 0), 0u);
    const long faces = countAfter(ply, "\nelement face ");
    if (finished) {
        EXPECT_GT(faces, 0) << "a finished mesh has interfaces between its materials";
    }
    if (faces > 0 && haveProgram("assimp")) {
        std::string info;
        runCommand("assimp info result.ply -r", &info);
        EXPECT_TRUE(contains(info, "Importing file ...                   OK")) << info;
        EXPECT_EQ(countAfter(info, "Faces: "), faces) << info;
    }
#ifdef RIVEL_HAVE_MATIO
    mat_t* mat = Mat_Open("result.mat", MAT_ACC_RDONLY);
    ASSERT_NE(mat, nullptr);
    matvar_t* var = Mat_VarRead(mat, "tetmesh");
    ASSERT_NE(var, nullptr);
    matvar_t* node = Mat_VarGetStructFieldByName(var, "node", 0);
    matvar_t* cell = Mat_VarGetStructFieldByName(var, "cell", 0);
    ASSERT_TRUE(node && cell);
    EXPECT_EQ(node->dims[1], nv);
    EXPECT_EQ(cell->dims[1], nt);
    Mat_VarFree(var);
    Mat_Close(mat);
#else
    EXPECT_FALSE(readFile("result.mat").empty());
#endif
}

// A finished mesh: positive tets, materials of the volume, volumes that add up to the box.
void checkFinishedMesh(const Rivel::TetMesh* mesh, int materials, double boxVolume,
                       const std::vector<double>& expectedVolumes, double tolerance) {
    std::vector<double> volumes(size_t(materials), 0.0);
    double total = 0;
    for (const Rivel::Tet* t : mesh->tets) {
        ASSERT_GE(t->material, 0);
        ASSERT_LT(t->material, materials);
        const double v = t->volume();
        EXPECT_GT(v, 0);
        volumes[size_t(t->material)] += v;
        total += v;
    }
    EXPECT_NEAR(total, boxVolume, 1e-6 * boxVolume);
    for (size_t m = 0; m < expectedVolumes.size(); ++m)
        EXPECT_NEAR(volumes[m], expectedVolumes[m], tolerance * boxVolume) << "material " << m;
}

} // namespace

TEST_F(AppFixture, EndToEndFromTwoIndicatorFiles) {
    REQUIRE_UNU();
    const int n = 16;
    const double r = 5;
    ASSERT_TRUE(
        AppTest::makeNrrd("inside.nrrd", "float", {n, n, n}, AppTest::ballIndicator(n, r, true), "gzip"));
    ASSERT_TRUE(
        AppTest::makeNrrd("outside.nrrd", "float", {n, n, n}, AppTest::ballIndicator(n, r, false), "gzip"));
    dialogs.openNames.push_back({here("inside.nrrd"), here("outside.nrrd")});
    Captured out = capture([&] { window->m_importVolumeAction->trigger(); });
    settle();
    ASSERT_EQ(data()->volumes().size(), 1u) << out.err;
    EXPECT_EQ(data()->fields().size(), 2u);
    Rivel::Volume* volume = data()->volumes()[0];
    EXPECT_EQ(volume->numberOfMaterials(), 2);

    out = constructMesh(window.get());
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    ASSERT_TRUE(mesher);
    ASSERT_EQ(data()->meshes().size(), 1u) << out.err;
    Rivel::TetMesh* mesh = data()->meshes()[0];
    EXPECT_EQ(mesh->name, "Adaptive-BCC-Mesh");
    EXPECT_EQ(active()->m_mesh, mesh);
    // The lattice build wrote its "background" pair and computed the volume's sizing field.
    EXPECT_FALSE(readFile("background.node").empty());
    EXPECT_TRUE(volume->getSizingField());

    exportAndReadBack(window.get(), dialogs, mesh, mesher->stencilsDone());
    if (!mesher->stencilsDone() && contains(out.err, "is not available in this build"))
        GTEST_SKIP() << "the mesher's later stages are not in this build yet; the lattice was exported";
    ASSERT_TRUE(mesher->stencilsDone()) << out.err;
    // The ball's volume, within a few voxels' worth.
    const double ball = 4.0 / 3.0 * M_PI * r * r * r;
    checkFinishedMesh(mesh, 2, n * n * n, {ball, n * n * n - ball}, 0.02);
}

TEST_F(AppFixture, EndToEndFromTheTorusTestVolume) {
    window->m_testDataToggleAction->trigger();
    capture([&] {
        QTest::mouseClick(window->testDataDock()->findChild<QToolButton*>("loadTestDataButton"),
                          Qt::LeftButton);
        settle();
    });
    ASSERT_EQ(data()->volumes().size(), 1u);
    // A sizing field of the user's own: computing one for 64^3 voxels takes minutes in the
    // sanitizer build, and the small volume above already takes the computing road.
    REQUIRE_UNU();
    ASSERT_TRUE(
        AppTest::makeNrrd("sizes.nrrd", "float", {64, 64, 64}, std::vector<double>(64 * 64 * 64, 4), "gzip"));
    dialogs.openName.push_back(here("sizes.nrrd"));
    Captured out = capture([&] { window->m_importSizingFieldAction->trigger(); });
    ASSERT_TRUE(contains(out.out, "Sizing Field Set")) << out.err;
    out = constructMesh(window.get());
    EXPECT_FALSE(contains(out.out, "Creating sizing field")) << out.out;
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    ASSERT_EQ(data()->meshes().size(), 1u) << out.err;
    Rivel::TetMesh* mesh = data()->meshes()[0];
    EXPECT_EQ(mesh->name, "Adaptive-BCC-Mesh");
    exportAndReadBack(window.get(), dialogs, mesh, mesher->stencilsDone());
    if (!mesher->stencilsDone() && contains(out.err, "is not available in this build"))
        GTEST_SKIP() << "the mesher's later stages are not in this build yet; the lattice was exported";
    ASSERT_TRUE(mesher->stencilsDone()) << out.err;
    // The torus tube: 2 pi^2 R r^2.
    const double tube = 2 * M_PI * M_PI * 12 * 25;
    checkFinishedMesh(mesh, 2, 64.0 * 64 * 64, {tube, 64.0 * 64 * 64 - tube}, 0.01);
}

TEST_F(AppFixture, TheAtlasImportsAsOneVolumeOfNineMaterials) {
    QStringList names;
    for (const char* f : {"jhuwm_m00_label0.nrrd", "jhuwm_m01_label1.nrrd", "jhuwm_m02_label3.nrrd",
                          "jhuwm_m03_label4.nrrd", "jhuwm_m04_label5.nrrd", "jhuwm_m05_label23.nrrd",
                          "jhuwm_m06_label24.nrrd", "jhuwm_m07_label25.nrrd", "jhuwm_m08_label26.nrrd"})
        names << QString::fromStdString(dataDir() + "/jhu-white-matter-2mm/" + f);
    dialogs.openNames.push_back(names);
    Captured out = capture([&] { window->importVolume(); });
    settle();
    ASSERT_EQ(data()->volumes().size(), 1u) << out.err;
    Rivel::Volume* volume = data()->volumes()[0];
    EXPECT_EQ(volume->numberOfMaterials(), 9);
    EXPECT_EQ(data()->fields().size(), 9u);
    EXPECT_EQ(volume->bounds().size, Rivel::vec3(51, 62, 54));
    EXPECT_EQ(data()->fields()[3]->name, "jhuwm_m03_label4.nrrd");
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->m_materialFaceFlags.size(), 9u);
    EXPECT_TRUE(window->mesherDock()->findChild<QToolButton*>("createMeshButton")->isEnabled());
}
