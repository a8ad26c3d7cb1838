// The data-manager dock and its items as a user meets them: the column after an import and a
// mesh, the items' menus and rename dialogs, selection, and what a dropped field does to a volume.
// Menus and dialogs are answered from a timer inside their own event loop; drops are routed as
// the toolkit routes them. Every case runs under the sanitizer build, which reports an item used
// after it was freed.
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ConstantField.h"
#include "DataManagerWidget.h"
#include "DockTestSupport.h"
#include "FieldDataWidget.h"
#include "FieldPayload.h"
#include "MeshDataWidget.h"
#include "MeshFixtures.h"
#include "MeshViewOptionsWidget.h"
#include "MiniFieldWidget.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "VolumeDataWidget.h"

using namespace RivelTest;
using AppTest::contains;
using AppTest::finishJobs;
using AppTest::settle;
using DockTest::ballField;
using DockTest::ballVolume;
using DockTest::chooseFromContextMenu;
using DockTest::dropOn;
using DockTest::fieldMime;
using DockTest::oneTet;

namespace {

QString here(const std::string& name) {
    return QDir::current().absoluteFilePath(QString::fromStdString(name));
}

// The main window tall enough for the data-manager dock to show its items.
class DataDock : public AppTest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window->resize(1280, 1000);
        settle();
    }
    DataManagerWidget* dock() const { return window->m_dataManagerDock; }
    // Scrolls the item into the dock's view, so that clicks and drops land on it.
    void reveal(QWidget* item) const {
        dock()->findChild<QScrollArea*>("scrollArea")->ensureWidgetVisible(item);
        settle();
    }
    void open(DataItemWidget* item) const {
        reveal(item);
        if (!item->isOpen())
            QTest::mouseClick(item->findChild<QToolButton*>("detailViewButton"), Qt::LeftButton);
        settle();
    }
    std::vector<std::string> tileNames(const VolumeDataWidget* item) const {
        std::vector<std::string> names;
        for (const MiniFieldWidget* tile : item->materialTiles())
            names.push_back(tile->findChild<QLabel*>("label")->text().toStdString());
        return names;
    }
    // From now on, what the data manager announces goes into `notices`: "materials" or "data".
    void recordNotices() {
        notices.clear();
        QObject::connect(data(), &DataManager::volumeMaterialsChanged, dock(),
                         [this](Rivel::Volume*) { notices.push_back("materials"); });
        QObject::connect(data(), &DataManager::dataChanged, dock(), [this] { notices.push_back("data"); });
    }
    std::vector<std::string> notices;
};

// The text of one of the item's labels, by its object name.
std::string labelText(const QWidget* item, const char* name) {
    const QLabel* label = item->findChild<QLabel*>(name);
    return label ? label->text().toStdString() : "(no label " + std::string(name) + ")";
}

// On the item's header bar, clear of the tiles: a drop there is the item's own.
bool dropOnItem(VolumeDataWidget* item, const QMimeData* mime) {
    return DockTest::dropAt(item, QPoint(item->width() / 2, 10), mime);
}

// A signed indicator (its inverse is the outside) of a ball of radius 3 in a 12 x 12 x 8 box, off
// the sample corners (the sizing field finds no
// feature around a shape centred on one): the octree's cube reaches past the box, so the mesh has
// external tets.
std::vector<double> flatBall() {
    std::vector<double> v;
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const double dx = x + 0.5 - 5.7, dy = y + 0.5 - 6.2, dz = z + 0.5 - 4.1;
                v.push_back(dx * dx + dy * dy + dz * dz < 9 ? 1.0 : -1.0);
            }
    return v;
}

} // namespace

TEST_F(DataDock, ColumnAfterImportingOneFileAndMeshing) {
    REQUIRE_UNU();
    ASSERT_TRUE(AppTest::makeNrrd("ball.nrrd", "float", {12, 12, 8}, flatBall()));
    dialogs.openNames.push_back({here("ball.nrrd")});
    Captured out = capture([&] {
        window->m_importVolumeAction->trigger();
        settle();
    });
    ASSERT_EQ(data()->volumes().size(), 1u) << out.err;
    Rivel::Volume* volume = data()->volumes()[0];
    const std::vector<Rivel::AbstractScalarField*> fields = data()->fields();
    ASSERT_EQ(fields.size(), 2u);
    VolumeDataWidget* volumeItem = dock()->volumeItem(volume);
    ASSERT_TRUE(volumeItem);
    EXPECT_EQ(dock()->items(), (std::vector<QWidget*>{volumeItem, dock()->fieldItem(fields[0]),
                                                      dock()->fieldItem(fields[1])}));
    EXPECT_TRUE(contains(out.out, "Updating Data List\nCreated New\n")) << out.out;
    EXPECT_EQ(tileNames(volumeItem), (std::vector<std::string>{"ball.nrrd", "ball.nrrd-inverse"}));
    EXPECT_EQ(labelText(volumeItem, "materialsCountValueLabel"), "2");
    EXPECT_EQ(labelText(volumeItem, "dimensionsValueLabel"), "[12, 12, 8]");
    // The inverse is not a voxel grid: its own box, no spacing, nothing to export.
    FieldDataWidget* inverseItem = dock()->fieldItem(fields[1]);
    EXPECT_EQ(labelText(inverseItem, "dimensionsValueLabel"), "[12, 12, 8]");
    EXPECT_EQ(labelText(inverseItem, "spacingValueLabel"), "Custom");

    out = capture([&] {
        QTest::mouseClick(window->mesherDock()->findChild<QToolButton*>("createMeshButton"), Qt::LeftButton);
        settle();
    });
    ASSERT_EQ(data()->meshes().size(), 1u) << out.err;
    Rivel::TetMesh* mesh = data()->meshes()[0];
    MeshDataWidget* meshItem = dock()->meshItem(mesh);
    ASSERT_TRUE(meshItem);
    // The mesh goes on top; the volume keeps its item, which now shows the computed sizing field.
    EXPECT_EQ(dock()->items(), (std::vector<QWidget*>{meshItem, volumeItem, dock()->fieldItem(fields[0]),
                                                      dock()->fieldItem(fields[1])}));
    QLayout* column = dock()->findChild<QScrollArea*>("scrollArea")->widget()->layout();
    EXPECT_TRUE(column->itemAt(column->count() - 1)->spacerItem()) << "the spacer stays last";
    EXPECT_EQ(volumeItem->sizingTile()->field(), volume->getSizingField());
    EXPECT_EQ(meshItem->title().toStdString(), "Adaptive-BCC-Mesh");

    // The counts follow the mesh as it changes in place.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after meshing" : "after Remove External Tets");
        EXPECT_EQ(labelText(meshItem, "vertsValueLabel"), std::to_string(mesh->verts.size()));
        EXPECT_EQ(labelText(meshItem, "tetsValueLabel"), std::to_string(mesh->tets.size()));
        const size_t before = mesh->tets.size();
        capture([&] {
            window->m_removeExternalTetsAction->trigger();
            finishJobs();
        });
        if (round == 0) {
            ASSERT_LT(mesh->tets.size(), before) << "the octree's cube reaches past the box";
        }
    }
}

// Stage by stage, the lattice is listed after the first step and cut up by the later ones: its
// item's counts follow each step.
TEST_F(DataDock, MeshCountsFollowTheMesherSteps) {
    REQUIRE_UNU();
    ASSERT_TRUE(AppTest::makeNrrd("ball.nrrd", "float", {12, 12, 8}, flatBall()));
    dialogs.openNames.push_back({here("ball.nrrd")});
    capture([&] {
        window->m_importVolumeAction->trigger();
        settle();
    });
    RivelWidget* mesher = window->mesherDock();
    capture([&] {
        mesher->createBackgroundMesh();
        finishJobs();
    });
    ASSERT_EQ(data()->meshes().size(), 1u);
    Rivel::TetMesh* mesh = data()->meshes()[0];
    MeshDataWidget* item = dock()->meshItem(mesh);
    ASSERT_TRUE(item);
    const size_t latticeTets = mesh->tets.size();
    for (void (RivelWidget::*step)() :
         {&RivelWidget::sampleVolume, &RivelWidget::computeAlphas, &RivelWidget::computeInterfaces,
          &RivelWidget::generalizeTets, &RivelWidget::snapAndWarp, &RivelWidget::stencilTets})
        capture([&] {
            (mesher->*step)();
            finishJobs();
        });
    ASSERT_TRUE(mesher->focusedMesher()->stencilsDone());
    ASSERT_NE(mesh->tets.size(), latticeTets) << "the stencil cuts the lattice's tets";
    EXPECT_EQ(dock()->meshItem(mesh), item);
    EXPECT_EQ(labelText(item, "tetsValueLabel"), std::to_string(mesh->tets.size()));
    EXPECT_EQ(labelText(item, "vertsValueLabel"), std::to_string(mesh->verts.size()));
}

TEST_F(DataDock, OneItemPerObject) {
    Rivel::ScalarField<float>* field = ballField("twice");
    capture([&] {
        data()->addField(field);
        data()->addField(field);
        data()->addMesh(nullptr);
    });
    ASSERT_EQ(data()->fields().size(), 2u);
    FieldDataWidget* item = dock()->fieldItem(field);
    ASSERT_TRUE(item);
    EXPECT_EQ(dock()->items(), (std::vector<QWidget*>{item}));
    QPointer<FieldDataWidget> watch(item);
    capture([&] {
        data()->removeField(field);
        settle();
    });
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(dock()->items().empty());
}

TEST_F(DataDock, DeleteFieldFromItsMenuRemovesOnlyThatItem) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::AbstractScalarField* ball = volume->m_materials[0];
    Rivel::AbstractScalarField* inverse = volume->m_materials[1];
    Rivel::ScalarField<float>* extra = ballField("extra");
    capture([&] {
        data()->addField(extra);
        settle();
    });
    VolumeDataWidget* volumeItem = dock()->volumeItem(volume);
    FieldDataWidget* ballItem = dock()->fieldItem(ball);
    open(volumeItem);
    reveal(ballItem);
    capture([&] { QTest::mouseClick(ballItem, Qt::LeftButton, {}, QPoint(ballItem->width() / 2, 5)); });
    ASSERT_TRUE(ballItem->isSelected());

    struct Step {
        Rivel::AbstractScalarField* field;
        std::vector<std::string> tiles;
    };
    // A field that no volume holds, then a material of the volume.
    const Step steps[] = {{extra, {"ball", "ball-inverse"}}, {inverse, {"ball"}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.field->name);
        FieldDataWidget* item = dock()->fieldItem(s.field);
        ASSERT_TRUE(item);
        QPointer<FieldDataWidget> watch(item);
        reveal(item);
        capture([&] {
            chooseFromContextMenu(item, "Delete Field");
            settle();
        });
        EXPECT_TRUE(watch.isNull()) << "the item goes once its handler is done";
        EXPECT_EQ(dock()->fieldItem(s.field), nullptr);
        EXPECT_EQ(tileNames(volumeItem), s.tiles);
    }
    // The others kept their items, open panel and selection look.
    EXPECT_EQ(dock()->items(), (std::vector<QWidget*>{volumeItem, ballItem}));
    EXPECT_TRUE(volumeItem->isOpen());
    EXPECT_TRUE(ballItem->isSelected());
    EXPECT_EQ(data()->fields(), (std::vector<Rivel::AbstractScalarField*>{ball}));
}

TEST_F(DataDock, RenameKeepsTheItemAndExportProposesTheNewName) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::AbstractScalarField* ball = volume->m_materials[0];
    Rivel::TetMesh* mesh = nullptr;
    capture([&] {
        mesh = oneTet(data());
        settle();
    });
    const QString newName = QString::fromUtf8("Maillage \xc3\xa9t\xc3\xa9 \xe2\x9c\x93");
    const std::string utf8 = newName.toUtf8().toStdString();
    struct Case {
        const char* what;
        DataItemWidget* item;
        const char* rename;
        const char* exportEntry; // null: the item exports nothing
        std::function<std::string()> name;
    };
    const Case cases[] = {
        {"mesh", dock()->meshItem(mesh), "Rename Mesh", "Export Mesh", [&] { return mesh->name; }},
        {"field", dock()->fieldItem(ball), "Rename Field", "Export Field", [&] { return ball->name; }},
        {"volume", dock()->volumeItem(volume), "Rename Volume", nullptr, [&] { return volume->name(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.item);
        reveal(c.item);
        const std::string before = c.name();
        // A rejected dialog changes nothing.
        capture([&] {
            DockTest::answerNextDialog(newName, false);
            chooseFromContextMenu(c.item, c.rename);
            settle();
        });
        EXPECT_EQ(c.name(), before);
        capture([&] {
            DockTest::answerNextDialog(newName);
            chooseFromContextMenu(c.item, c.rename);
            settle();
        });
        // Stored as UTF-8; the same widget shows it.
        EXPECT_EQ(c.name(), utf8);
        EXPECT_EQ(c.item->title(), newName);
        EXPECT_TRUE(std::find(dock()->items().begin(), dock()->items().end(), c.item) !=
                    dock()->items().end());
        if (c.exportEntry) {
            dialogs.asked.clear();
            capture([&] {
                chooseFromContextMenu(c.item, c.exportEntry);
                settle();
            });
            ASSERT_EQ(dialogs.asked.size(), 1u);
            EXPECT_EQ(dialogs.asked[0].dir, QDir::currentPath() + "/" + newName);
        }
    }
    // The volume's tile shows the renamed field.
    EXPECT_EQ(tileNames(dock()->volumeItem(volume))[0], utf8);
}

TEST_F(DataDock, ClickSelectsAndControlClickAddsOrRemoves) {
    Rivel::Volume* volume = ballVolume(data());
    settle();
    DataItemWidget* items[3] = {dock()->volumeItem(volume), dock()->fieldItem(volume->m_materials[0]),
                                dock()->fieldItem(volume->m_materials[1])};
    auto press = [&](int i, Qt::KeyboardModifiers mods) {
        reveal(items[i]);
        capture([&] { QTest::mouseClick(items[i], Qt::LeftButton, mods, QPoint(items[i]->width() / 2, 5)); });
    };
    auto looks = [&] {
        std::string s;
        for (DataItemWidget* item : items) s += item->isSelected() ? "1" : "0";
        return s;
    };
    struct Step {
        int item;
        Qt::KeyboardModifiers mods;
        const char* selected;
    };
    const Step steps[] = {{1, Qt::NoModifier, "010"},      {0, Qt::ControlModifier, "110"},
                          {2, Qt::ControlModifier, "111"}, {1, Qt::ControlModifier, "101"},
                          {2, Qt::NoModifier, "001"},      {2, Qt::ControlModifier, "000"}};
    for (const Step& s : steps) {
        press(s.item, s.mods);
        EXPECT_EQ(looks(), s.selected) << "after a click on item " << s.item;
    }
    // The selected look is the blue-grey bar.
    press(0, Qt::NoModifier);
    EXPECT_TRUE(items[0]->findChild<QWidget*>("headerWidget")->styleSheet().contains("rgb(137, 156, 191)"));
    EXPECT_TRUE(items[1]->findChild<QWidget*>("headerWidget")->styleSheet().contains("rgb(177, 177, 177)"));

    // A double click opens and closes the panel; with Control it leaves the panel alone.
    QWidget* item = items[1];
    for (bool expectOpen : {true, false}) {
        capture([&] { QTest::mouseDClick(item, Qt::LeftButton, {}, QPoint(item->width() / 2, 5)); });
        EXPECT_EQ(items[1]->isOpen(), expectOpen);
        EXPECT_EQ(item->findChild<QWidget*>("infoWidget")->isVisible(), expectOpen);
    }
    capture(
        [&] { QTest::mouseDClick(item, Qt::LeftButton, Qt::ControlModifier, QPoint(item->width() / 2, 5)); });
    EXPECT_FALSE(items[1]->isOpen());
}

TEST_F(DataDock, ADroppedFieldBecomesAMaterialOfTheOpenVolume) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::ScalarField<float>* extra = ballField("extra");
    capture([&] {
        data()->addField(extra);
        window->createWindow(volume, "Volume");
        settle();
        window->mesherDock()->createBackgroundMesh();
        finishJobs();
        settle();
    });
    Rivel::RivelMesher* mesher = active()->m_mesher;
    ASSERT_TRUE(mesher->backgroundMeshCreated());
    ASSERT_EQ(active()->m_materialFaceFlags.size(), 2u);
    VolumeDataWidget* item = dock()->volumeItem(volume);
    reveal(item);
    // The payload as any writer of the format lays it out: the address, most significant byte first.
    auto payload = fieldMime(DockTest::addressBytes(extra));
    ASSERT_EQ(FieldPayload::bytesOf(extra), DockTest::addressBytes(extra));

    recordNotices();
    EXPECT_FALSE(dropOnItem(item, payload.get())) << "a closed item takes none";
    EXPECT_EQ(volume->numberOfMaterials(), 2);
    open(item);
    Captured out = capture([&] {
        EXPECT_TRUE(dropOnItem(item, payload.get()));
        settle();
    });
    ASSERT_EQ(volume->numberOfMaterials(), 3);
    EXPECT_EQ(volume->m_materials.back(), extra);
    // The meshers start over before the dock rebuilds; the window and the view options follow.
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[0], "materials");
    EXPECT_EQ(notices[1], "data");
    EXPECT_FALSE(mesher->backgroundMeshCreated());
    EXPECT_EQ(active()->m_materialFaceFlags.size(), 3u);
    EXPECT_EQ(window->m_viewOptionsDock->materialsModel()->rowCount(), 3);
    EXPECT_EQ(tileNames(item), (std::vector<std::string>{"ball", "ball-inverse", "extra"}));
    EXPECT_EQ(dock()->volumeItem(volume), item);

    // The same field again changes nothing.
    notices.clear();
    EXPECT_FALSE(dropOnItem(item, payload.get()));
    EXPECT_EQ(volume->numberOfMaterials(), 3);
    EXPECT_TRUE(notices.empty());
}

TEST_F(DataDock, DropsThatNameNoLiveFieldChangeNothing) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::ScalarField<float>* extra = ballField("extra");
    Rivel::ConstantField<float> unregistered(1.0f,
                                             Rivel::BoundingBox(Rivel::vec3(), Rivel::vec3(12, 12, 12)));
    capture([&] {
        data()->addField(extra);
        settle();
    });
    VolumeDataWidget* item = dock()->volumeItem(volume);
    open(item);
    const QByteArray good = DockTest::addressBytes(extra);
    auto plainText = std::make_unique<QMimeData>();
    plainText->setText("text..");
    struct Case {
        const char* what;
        std::unique_ptr<QMimeData> mime;
    };
    Case cases[] = {
        {"7 bytes", fieldMime(good.left(7))},
        {"9 bytes", fieldMime(good + QByteArray(1, '\0'))},
        {"address 0", fieldMime(QByteArray(8, '\0'))},
        {"an unregistered field", fieldMime(DockTest::addressBytes(&unregistered))},
        {"plain text", std::move(plainText)},
    };
    recordNotices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(dropOnItem(item, c.mime.get()));
        EXPECT_FALSE(dropOn(item->sizingTile(), c.mime.get()));
        EXPECT_EQ(volume->numberOfMaterials(), 2);
        EXPECT_EQ(volume->getSizingField(), nullptr);
    }
    EXPECT_TRUE(notices.empty());
}

// The sizing tile takes what File > Import Sizing Field takes: a float voxel grid of finite positive
// sizes, at no finer than a tenth of the volume's voxel. Anything else would be read as what it is
// not, or keep the lattice build from ending.
TEST_F(DataDock, TheSizingTileTakesOnlyWhatCanBeASizingField) {
    Rivel::Volume* volume = ballVolume(data());
    auto* empty = new Rivel::ScalarField<float>(nullptr, 0, 0, 0);
    empty->name = "empty";
    Rivel::ScalarField<float>* indicator = ballField("indicator"); // zeros outside the ball
    auto gridOf = [](const char* name, float value, double spacing) {
        float* samples = new float[6 * 6 * 6];
        std::fill(samples, samples + 6 * 6 * 6, value);
        auto* f = new Rivel::ScalarField<float>(samples, 6, 6, 6);
        f->setScale(Rivel::vec3(spacing, spacing, spacing));
        f->name = name;
        return f;
    };
    Rivel::ScalarField<float>* tooFine = gridOf("too fine", 3, 0.05);
    Rivel::ScalarField<float>* sizes = gridOf("sizes", 3, 2);
    capture([&] {
        for (Rivel::AbstractScalarField* f : {static_cast<Rivel::AbstractScalarField*>(empty),
                                              static_cast<Rivel::AbstractScalarField*>(indicator),
                                              static_cast<Rivel::AbstractScalarField*>(tooFine),
                                              static_cast<Rivel::AbstractScalarField*>(sizes)})
            data()->addField(f);
        window->createWindow(volume, "Volume");
        settle();
        // The lattice build computes a sizing field that only the volume holds.
        window->mesherDock()->createBackgroundMesh();
        finishJobs();
        settle();
    });
    ASSERT_TRUE(volume->getSizingField());
    VolumeDataWidget* item = dock()->volumeItem(volume);
    open(item);
    struct Case {
        Rivel::AbstractScalarField* dropped;
        const char* refusal; // null: taken
    };
    const Case cases[] = {{volume->m_materials[1], "not a float voxel grid"},
                          {empty, "not a float voxel grid"},
                          {indicator, "not a finite positive size"},
                          {tooFine, "finer than a tenth of the volume's voxel"},
                          {sizes, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped->name);
        Rivel::AbstractScalarField* before = volume->getSizingField();
        auto payload = fieldMime(DockTest::addressBytes(c.dropped));
        Captured out = capture([&] {
            dropOn(item->sizingTile(), payload.get());
            settle();
        });
        EXPECT_EQ(volume->getSizingField(), c.refusal ? before : c.dropped);
        EXPECT_EQ(item->sizingTile()->field(), volume->getSizingField());
        if (c.refusal)
            EXPECT_TRUE(contains(out.out, "Not a sizing field") && contains(out.out, c.refusal)) << out.out;
        else
            EXPECT_FALSE(contains(out.out, "Not a sizing field")) << out.out;
    }
    // The computed field it replaced was held by nothing else and is gone (the leak check would
    // say otherwise). The tile's Remove Field leaves the volume without one; the field stays listed.
    capture([&] {
        chooseFromContextMenu(item->sizingTile(), "Remove Field");
        settle();
    });
    EXPECT_EQ(volume->getSizingField(), nullptr);
    EXPECT_EQ(item->sizingTile()->field(), nullptr);
    EXPECT_EQ(data()->fields().back(), sizes);
}

// File > Import Sizing Field names the field after its file and tells the dock, so that the open
// volume item's sizing tile shows the new field at once.
TEST_F(DataDock, AnImportedSizingFieldShowsOnTheVolumesTile) {
    REQUIRE_UNU();
    Rivel::Volume* volume = ballVolume(data());
    capture([&] {
        window->createWindow(volume, "Volume");
        settle();
    });
    VolumeDataWidget* item = dock()->volumeItem(volume);
    open(item);
    recordNotices();
    for (const char* file : {"coarse.nrrd", "fine.nrrd"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(AppTest::makeNrrd(file, "float", {12, 12, 12}, std::vector<double>(1728, 3)));
        dialogs.openName.push_back(here(file));
        notices.clear();
        capture([&] { window->m_importSizingFieldAction->trigger(); });
        ASSERT_TRUE(volume->getSizingField());
        EXPECT_EQ(volume->getSizingField()->name, file);
        EXPECT_EQ(notices, (std::vector<std::string>{"data"}));
        EXPECT_EQ(dock()->volumeItem(volume), item);
        EXPECT_EQ(item->sizingTile()->field(), volume->getSizingField());
        EXPECT_EQ(labelText(item->sizingTile(), "label"), file);
    }
}

TEST_F(DataDock, ATileRemovesItsMaterial) {
    Rivel::Volume* volume = ballVolume(data());
    Rivel::AbstractScalarField* ball = volume->m_materials[0];
    Rivel::AbstractScalarField* inverse = volume->m_materials[1];
    capture([&] {
        window->createWindow(volume, "Volume");
        settle();
        window->mesherDock()->createBackgroundMesh();
        finishJobs();
        settle();
    });
    Rivel::RivelMesher* mesher = active()->m_mesher;
    VolumeDataWidget* item = dock()->volumeItem(volume);
    open(item);
    std::vector<MiniFieldWidget*> tiles = item->materialTiles();
    ASSERT_EQ(tiles.size(), 2u);
    QPointer<MiniFieldWidget> removed(tiles[1]);
    recordNotices();
    Captured out = capture([&] {
        chooseFromContextMenu(tiles[1], "Remove Field");
        settle();
    });
    EXPECT_TRUE(removed.isNull()) << "the tile goes once its handler is done";
    EXPECT_EQ(item->materialTiles(), (std::vector<MiniFieldWidget*>{tiles[0]}));
    EXPECT_EQ(volume->m_materials, (std::vector<Rivel::AbstractScalarField*>{ball}));
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[0], "materials");
    EXPECT_EQ(notices[1], "data");
    EXPECT_FALSE(mesher->backgroundMeshCreated());
    EXPECT_EQ(active()->m_materialFaceFlags.size(), 1u);
    // Still listed: only the volume let go of it.
    EXPECT_EQ(data()->fields(), (std::vector<Rivel::AbstractScalarField*>{ball, inverse}));
    EXPECT_EQ(labelText(item, "materialsCountValueLabel"), "1");
    // A dismissed menu says so and changes nothing.
    out = capture([&] {
        chooseFromContextMenu(tiles[0], "");
        settle();
    });
    EXPECT_EQ(out.out, "Canceled\n");
    EXPECT_EQ(volume->numberOfMaterials(), 1);
}
