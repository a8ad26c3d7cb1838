// The whole road through the main window: indicator files (or the torus test volume, or the atlas
// through the sizing-field and view-options docks) in, Construct Mesh, the mesh listed, and every
// export format read back by an independent reader.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QStandardItem>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DataManagerWidget.h"
#include "MeshBuffers.h"
#include "MeshViewOptionsWidget.h"
#include "MiniFieldWidget.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "SizingFieldWidget.h"
#include "TestDataWidget.h"
#include "VolumeDataWidget.h"

#ifdef RIVEL_HAVE_MATIO
#include <matio.h>
#endif

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::atlasFiles;
using AppTest::finishJobs;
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
        for (int i = 0; i < 3; ++i) {
            window->m_exportMeshAction->trigger();
            finishJobs();
        }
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
    Captured out = capture([&] {
        window->m_importVolumeAction->trigger();
        finishJobs();
    });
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

// One 0/1 mask of the atlas alone (the background label): its complement is 1 - mask, so where the
// mask is 0 the second material wins (with the negation both were 0 there, and the tie gave the
// whole box to the mask). A coarse sizing field of the user's keeps the mesh small.
TEST_F(AppFixture, ASingleMaskMeshesAsObjectAndBackground) {
    REQUIRE_UNU();
    dialogs.openNames.push_back({atlasFiles()[0]});
    Captured out = capture([&] {
        window->m_importVolumeAction->trigger();
        settle();
    });
    ASSERT_EQ(data()->fields().size(), 2u) << out.err;
    Rivel::Volume* volume = data()->volumes().at(0);
    auto* mask = dynamic_cast<Rivel::FloatField*>(volume->m_materials[0]);
    ASSERT_TRUE(mask);
    const Rivel::AbstractScalarField* complement = volume->m_materials[1];
    EXPECT_EQ(complement->name, "jhuwm_m00_label0.nrrd-inverse");
    size_t inside = 0, wrong = 0;
    const Rivel::vec3 size = mask->dataBounds().size;
    for (int z = 0; z < int(size.z); ++z)
        for (int y = 0; y < int(size.y); ++y)
            for (int x = (y + z) % 3; x < int(size.x); x += 3) {
                const float m = *mask->data(x, y, z);
                const Rivel::vec3 p(x + 0.5, y + 0.5, z + 0.5);
                wrong += (m != 0 && m != 1) || complement->valueAt(p) != 1 - m ||
                         volume->maxAt(p) != (m == 1 ? 0 : 1);
                inside += m == 1;
            }
    EXPECT_EQ(wrong, 0u) << "voxels whose complement is not 1 - mask, or not owned by the larger field";
    ASSERT_GT(inside, 0u);

    ASSERT_TRUE(AppTest::makeNrrd("sizes.nrrd", "float", {13, 16, 14}, std::vector<double>(13 * 16 * 14, 16),
                                  "raw", "-sp 4 4 4"));
    dialogs.openName.push_back(here("sizes.nrrd"));
    out = capture([&] { window->m_importSizingFieldAction->trigger(); });
    ASSERT_TRUE(contains(out.out, "Sizing Field Set")) << out.err;
    out = constructMesh(window.get());
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    ASSERT_TRUE(mesher && mesher->stencilsDone()) << out.err;
    std::vector<size_t> tets(3, 0);
    for (const Rivel::Tet* t : mesher->getTetMesh()->tets) {
        ASSERT_GE(t->material, 0);
        ASSERT_LE(t->material, 2) << "two materials and the exterior";
        ++tets[size_t(t->material)];
    }
    EXPECT_GT(tets[0], 0u) << "the mask";
    EXPECT_GT(tets[1], 0u) << "the tracts, outside the mask";
}

TEST_F(AppFixture, TheAtlasImportsAsOneVolumeOfNineMaterials) {
    dialogs.openNames.push_back(atlasFiles());
    Captured out = capture([&] {
        window->importVolume();
        finishJobs();
    });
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

// The atlas through the docks: a sizing field of coarser elements from the sizing-field dock, the
// mesh from the mesher dock, and the view-options dock turning the cube's outer faces into the
// material's own surfaces. The window closes at the end with every dock populated.
TEST_F(AppFixture, TheAtlasThroughTheDocks) {
    window->resize(1280, 1000);
    settle();
    dialogs.openNames.push_back(atlasFiles());
    Captured out = capture([&] {
        window->m_importVolumeAction->trigger();
        settle();
    });
    ASSERT_EQ(data()->volumes().size(), 1u) << out.err;
    Rivel::Volume* volume = data()->volumes()[0];

    // Sample Scale 0.5 (a sizing sample per two voxels) keeps the sanitizer build within seconds: at
    // the default 2 the field alone takes 40 s and the mesh minutes. Both fields below use it.
    SizingFieldWidget* sizing = window->m_sizingFieldDock;
    auto spin = [&](const char* name) { return sizing->findChild<QDoubleSpinBox*>(name); };
    auto compute = [&] {
        return capture([&] {
            QTest::mouseClick(sizing->findChild<QPushButton*>("computeSizingFieldButton"), Qt::LeftButton);
            settle();
        });
    };
    spin("scaleSpinBox")->setValue(0.5);
    out = compute();
    ASSERT_TRUE(contains(out.out, "done!")) << out.out << out.err;
    // What the default Size Multiplier gives, counted on its lattice alone: the stencil only adds tets.
    size_t defaultLatticeTets = 0;
    {
        Rivel::TetMesh* lattice = nullptr;
        capture([&] {
            Rivel::RivelMesher probe(volume);
            probe.createBackgroundMesh();
            lattice = probe.getBackgroundMesh();
        });
        ASSERT_TRUE(lattice);
        defaultLatticeTets = lattice->tets.size();
        delete lattice;
    }
    spin("factorSpinBox")->setValue(2);
    out = compute();
    ASSERT_TRUE(contains(out.out, "done!")) << out.out << out.err;
    Rivel::AbstractScalarField* coarse = volume->getSizingField();

    out = constructMesh(window.get());
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    ASSERT_TRUE(mesher);
    ASSERT_TRUE(mesher->stencilsDone()) << out.err;
    EXPECT_FALSE(contains(out.out, "Creating sizing field")) << "the dock's field is used";
    EXPECT_EQ(volume->getSizingField(), coarse);
    ASSERT_EQ(data()->meshes().size(), 1u);
    Rivel::TetMesh* mesh = data()->meshes()[0];
    EXPECT_LT(mesh->tets.size(), defaultLatticeTets);
    for (const Rivel::Tet* t : mesh->tets) {
        ASSERT_GE(t->material, 0);
        ASSERT_LE(t->material, 9) << "nine materials and the exterior";
    }

    // The view before: the cube's outer faces, some of them material 0's boundary.
    MeshViewOptionsWidget* options = window->m_viewOptionsDock;
    ASSERT_EQ(options->materialsModel()->rowCount(), 9);
    auto click = [&](const char* name) {
        QCheckBox* box = options->findChild<QCheckBox*>(name);
        capture([&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); });
    };
    MeshWindow* view = active();
    click("showEdgesCheckbox"); // plain colours, no outlines
    const QImage before = view->grabFramebuffer();
    const float* c = MeshBuffers::colorForLabel(0);
    const QColor material0(MeshBuffers::channelByte(c[0]), MeshBuffers::channelByte(c[1]),
                           MeshBuffers::channelByte(c[2]));
    auto isMaterial0 = [&](const QImage& image, int x, int y) {
        const QColor p = image.pixelColor(x, y);
        return std::abs(p.red() - material0.red()) <= 2 && std::abs(p.green() - material0.green()) <= 2 &&
               std::abs(p.blue() - material0.blue()) <= 2;
    };
    std::vector<QPoint> outerFaces; // where the cube shows material 0 before
    for (int y = 0; y < before.height(); y += 4)
        for (int x = 0; x < before.width(); x += 4)
            if (isMaterial0(before, x, y)) outerFaces.push_back(QPoint(x, y));
    ASSERT_GT(outerFaces.size(), 1000u) << "material 0 borders the box on the sides in view";
    auto shareOfMaterial0 = [&](const QImage& image) {
        size_t n = 0;
        for (const QPoint& p : outerFaces) n += isMaterial0(image, p.x(), p.y()) ? 1 : 0;
        return double(n) / double(outerFaces.size());
    };
    // Surfaces only: the interfaces, and of the boundary only what a flagged material owns.
    click("showSurfacesCheckbox");
    ASSERT_TRUE(view->m_showSurfacesOnly);
    const double unflagged = shareOfMaterial0(view->grabFramebuffer());
    capture([&] { options->materialsModel()->item(0, 1)->setCheckState(Qt::Checked); });
    ASSERT_TRUE(view->m_materialFaceFlags[0]);
    const QImage flagged = view->grabFramebuffer();
    flagged.save("atlas-surfaces-material0.png");
    EXPECT_LT(unflagged, 0.2);
    EXPECT_GT(shareOfMaterial0(flagged), 0.95);

    // Every dock holds something when the window goes (the fixture closes it): the data manager's
    // items with the volume's panel open and selected, the sizing dock's list, the material rows.
    VolumeDataWidget* volumeItem = window->m_dataManagerDock->volumeItem(volume);
    ASSERT_TRUE(volumeItem);
    EXPECT_EQ(volumeItem->materialTiles().size(), 9u);
    EXPECT_EQ(volumeItem->sizingTile()->field(), coarse);
    capture([&] {
        QTest::mouseClick(volumeItem->findChild<QToolButton*>("detailViewButton"), Qt::LeftButton);
        data()->setSelection(DataManager::identity(volume));
        settle();
    });
    EXPECT_TRUE(volumeItem->isOpen() && volumeItem->isSelected());
}
