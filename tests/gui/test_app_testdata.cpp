// The test-data dock: the torus volume it loads, the files it saves, and the unconnected builders.
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "AppTestSupport.h"
#include "MeshFixtures.h"
#include "TestDataWidget.h"
#include "TestVolumes.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::finishJobs;
using AppTest::settle;
using Rivel::vec3;

namespace {

// A plain, case-sensitive substring search. An empty part is found in every text, so pass one that
// says something.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Triggers the dock's toggle action first, so that the button is clicked in a dock on show. A
// second call in the same test would trigger the toggle again, which is why the repeated load
// further down clicks the button directly. Events are settled after each of the two steps.
void clickLoad(MainWindow* window) {
    window->m_testDataToggleAction->trigger();
    settle();
    QTest::mouseClick(window->testDataDock()->findChild<QToolButton*>("loadTestDataButton"), Qt::LeftButton);
    settle();
}

} // namespace

TEST_F(AppFixture, LoadTestDataRegistersTheTorusAndOpensIt) {
    // Neither connection has a context object, so both last as long as the data manager and the
    // second load appends here too. The order is therefore compared right after the first load.
    std::vector<std::string> arrived;
    QObject::connect(data(), &DataManager::fieldAdded, [&] { arrived.push_back("field"); });
    QObject::connect(data(), &DataManager::volumeAdded, [&] { arrived.push_back("volume"); });
    Captured out = capture([&] { clickLoad(window.get()); });
    EXPECT_TRUE(contains(out.out, "Loading Torus Data\n")) << out.out;
    // Both fields have to be registered before the volume that refers to them.
    EXPECT_EQ(arrived, (std::vector<std::string>{"field", "field", "volume"}));
    const auto fields = data()->fields();
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->name, "Torus_asFloat");
    EXPECT_EQ(fields[1]->name, "InverseTorus_asFloat");
    // at() throws if the load registered no volume, so the test fails here instead of reading past
    // the end of the list.
    Rivel::Volume* volume = data()->volumes().at(0);
    EXPECT_EQ(volume->name(), "Torus Data");
    // Compares pointers and their order: material 0 is the torus grid, material 1 its inverse, the
    // very objects that the data manager holds.
    EXPECT_EQ(volume->m_materials, fields);
    EXPECT_EQ(volume->getSizingField(), nullptr);
    EXPECT_EQ(volume->bounds().size, vec3(64, 64, 64));
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->m_volume, volume);
    EXPECT_EQ(window->m_windowsMenu->actions().at(0)->text().toStdString(), "Torus Data");

    // Inside the tube the torus is positive and its inverse negative; both are float grids.
    auto* torus = dynamic_cast<Rivel::FloatField*>(fields[0]);
    ASSERT_TRUE(torus);
    EXPECT_EQ(torus->dataBounds().size, vec3(64, 64, 64));
    // The half offsets hit a voxel centre, here that of cell (32, 44, 32). With x running fastest,
    // that is sample 32 + 64 * (44 + 64 * 32) = 133920.
    EXPECT_GT(torus->valueAt(32.5, 44.5, 32.5), 0);
    EXPECT_DOUBLE_EQ(fields[1]->valueAt(32.5, 44.5, 32.5), -torus->valueAt(32.5, 44.5, 32.5));
    // Twelve units back along y lies the hole of the torus, outside the tube, so the sign turns.
    EXPECT_LT(torus->valueAt(32.5, 32.5, 32.5), 0);

    // Again: a second, independent set.
    capture([&] {
        QTest::mouseClick(window->testDataDock()->findChild<QToolButton*>("loadTestDataButton"),
                          Qt::LeftButton);
    });
    settle();
    // Two more fields and one more volume: loading again neither replaces nor reuses the first
    // set.
    EXPECT_EQ(data()->fields().size(), 4u);
    EXPECT_EQ(data()->volumes().size(), 2u);
    EXPECT_NE(data()->volumes()[1], volume);
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(window->testDataDock()->size(), QSize(210, 75));
}

TEST_F(AppFixture, SaveTestDataWritesEveryMaterial) {
    capture([&] { clickLoad(window.get()); });
    auto* torus = dynamic_cast<Rivel::FloatField*>(data()->fields().at(0));
    ASSERT_TRUE(torus);
    // finishJobs() belongs inside the capture, because the job may still be printing its lines
    // after the click has returned.
    Captured out = capture([&] {
        QTest::mouseClick(window->testDataDock()->findChild<QToolButton*>("saveTestDataButton"),
                          Qt::LeftButton);
        finishJobs();
    });
    EXPECT_EQ(linesOf(out.out),
              (std::vector<std::string>{"Writing file material_0.nrrd", "Writing file material_1.nrrd"}));
    EXPECT_EQ(out.err, "");
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(m);
        const std::string file = readFile("material_" + std::to_string(m) + ".nrrd");
        // The header ends at the first blank line, so the samples start at end + 2, past both
        // newlines.
        const size_t end = file.find("\n\n");
        ASSERT_NE(end, std::string::npos);
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // or npos.
        EXPECT_EQ(file.rfind("NRRD0004\n", 0), 0u);
        EXPECT_TRUE(contains(file.substr(0, end), "\nsizes: 64 64 64\n"));
        // Unlike the sizes pattern, this one has no closing newline: the origin is the last header
        // line, and substr(0, end) cuts its newline off.
        EXPECT_TRUE(contains(file.substr(0, end), "\nspace origin: (0,0,0)"));
        // 262144 floats of 4 bytes make 1048576 bytes, with nothing allowed after them.
        EXPECT_EQ(file.size() - (end + 2), size_t(64 * 64 * 64 * 4));
        // Byte for byte: this header, then each material sampled at the voxel centres.
        const Rivel::AbstractScalarField* material = data()->volumes().at(0)->m_materials.at(size_t(m));
        // Filled with x innermost, the order in which the file stores its samples. A different
        // nesting would fail the comparison below.
        std::vector<float> samples;
        for (int z = 0; z < 64; ++z)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    samples.push_back(float(material->valueAt(x + 0.5, y + 0.5, z + 0.5)));
        // Compared within EXPECT_TRUE, so that a failure prints the header alone and not a
        // megabyte of raw samples.
        EXPECT_TRUE(file == "NRRD0004\n"
                            "# Complete NRRD file format specification at:\n"
                            "# http://teem.sourceforge.net/nrrd/format.html\n"
                            "type: float\n"
                            "dimension: 3\n"
                            "space dimension: 3\n"
                            "sizes: 64 64 64\n"
                            "centerings: node node node\n"
                            "endian: little\n"
                            "encoding: raw\n"
                            "space origin: (0,0,0)\n"
                            "\n" +
                                littleEndianFloats(samples))
            << file.substr(0, end);
    }
    // The skip leaves the test at this point. Everything above has already been checked without
    // the tool.
    if (!AppTest::haveUnu()) GTEST_SKIP() << "teem-unu is needed to read the files back";
    // Sampled at the cell centres, the samples are the grid's own.
    const std::vector<double> back = AppTest::nrrdValues("material_0.nrrd");
    ASSERT_EQ(back.size(), size_t(64 * 64 * 64));
    // A step of 97 tests 2703 of the 262144 samples. As 97 is odd and the row length is 64, the
    // step drifts through every x position. The values come back as doubles and are narrowed to
    // float for an exact comparison.
    for (size_t i = 0; i < back.size(); i += 97) ASSERT_EQ(float(back[i]), torus->data()[i]) << i;
}

TEST_F(AppFixture, SaveTestDataNeedsAVolumeAndReportsWhatItCannotWrite) {
    TestDataWidget* dock = window->testDataDock();
    // First case: no window is open, so there is no volume to save and the call must stay silent.
    Captured out = capture([&] {
        dock->saveTestData();
        finishJobs();
    });
    EXPECT_EQ(out.out, "");
    // Second case: a window is open but shows a mesh, here a single tetrahedron. It must neither
    // print nor write.
    Rivel::TetMesh* mesh =
        meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}, 0}}).release();
    data()->addMesh(mesh);
    capture([&] { window->createWindow(mesh, "mesh"); });
    settle();
    out = capture([&] {
        dock->saveTestData();
        finishJobs();
    });
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(readFile("material_0.nrrd").empty());

    capture([&] { clickLoad(window.get()); });
    // A directory in the way of the first file.
    ASSERT_EQ(mkdir("material_0.nrrd", 0755), 0);
    // Third case: a volume is there, but material_0.nrrd cannot be opened as a file. The error has
    // to name it, and the loop over the materials has to go on to the second file.
    out = capture([&] {
        dock->saveTestData();
        finishJobs();
    });
    EXPECT_TRUE(contains(out.err, "material_0.nrrd")) << out.err;
    EXPECT_FALSE(readFile("material_1.nrrd").empty());
}

// Runs without the fixture and makes its own main window, which supplies the dock whose builders
// are called and the data manager that may receive their fields.
TEST(TestDataBuilders, VolumesSizingFieldsAndLines) {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(QString("Rivel 2.0 Beta"));
    TestDataWidget* dock = window->testDataDock();
    struct Case {
        const char* name;
        // A pointer to a member function, so that one loop can run every builder on the same dock
        // through dock->*c.build.
        Rivel::Volume* (TestDataWidget::*build)();
        const char* line;
        double side;
        vec3 probe;    // a point of the sizing field
        double sizing; // its value there; 0: no sizing field
    };
    // The last two rows run one builder twice to probe its sizing field at two places, 16 at one
    // and 2 at the other. The variable slice expects 1.1 + 30/31, about 2.0677, rounded to float.
    const Case cases[] = {
        {"Constant Field Test",
         &TestDataWidget::createConstantData,
         "Loading Constant Field Test = Constant Field Test\n",
         32,
         {3.5, 3.5, 3.5},
         5},
        {"Constant Field Test",
         &TestDataWidget::createHighDensityPatches,
         "Loading Constant Field Test = Constant Field Test\n",
         32,
         {20.5, 1.5, 9.5},
         5},
        // This builder registers its sizing field, and the data-manager dock follows.
        {"2D-Constant",
         &TestDataWidget::create2DSliceData,
         "Loading 2D-Constant\nUpdating Data List\n",
         31,
         {4.5, 7.5, 15.5},
         2},
        {"2D Constant Field Test",
         &TestDataWidget::create2DVariableSliceData,
         "Loading 2D Constant Field Test\n",
         31,
         {10.5, 7.5, 15.5},
         float(1.1 + 30.0 / 31)},
        {"Sphere Data",
         &TestDataWidget::createOldData,
         "Loading Old Test Data\n",
         64,
         {11.5, 10.5, 12.5},
         0.4f},
        {"Smooth Densities", &TestDataWidget::createSmoothDensities, "", 64, {60.5, 5.5, 60.5}, 16},
        {"Smooth Densities", &TestDataWidget::createSmoothDensities, "", 64, {8.5, 8.5, 8.5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rivel::Volume* volume = nullptr;
        Captured out = capture([&] { volume = (dock->*c.build)(); });
        ASSERT_TRUE(volume);
        EXPECT_EQ(out.out, c.line);
        EXPECT_EQ(volume->name(), c.name);
        EXPECT_EQ(volume->numberOfMaterials(), 2);
        EXPECT_EQ(volume->bounds().size, vec3(c.side, c.side, c.side));
        ASSERT_TRUE(volume->getSizingField());
        // Both sides are narrowed to float, since the expected values are a mix of float and
        // double constants.
        EXPECT_FLOAT_EQ(float(volume->getSizingField()->valueAt(c.probe)), float(c.sizing));
        // The second material is the torus: positive on its tube.
        const double mid = c.side / 2 - (c.side == 31 ? 1 : 0);
        // The probe is (32, 44, 32) for side 64, (16, 22, 16) for side 32 and (14.5, 20.5, 14.5)
        // for side 31.
        EXPECT_GT(volume->m_materials[1]->valueAt(vec3(mid, mid + (c.side == 64 ? 12 : 6), mid)), 0);
        // The list of registered fields goes along because a builder may have given its sizing
        // grid to the data manager. That grid must survive this call: its name is read after the
        // loop.
        TestData::deleteTestVolume(volume, window->dataManager()->fields());
    }
    // Only the 2-D slice registers its sizing grid itself.
    ASSERT_EQ(window->dataManager()->fields().size(), 1u);
    EXPECT_EQ(window->dataManager()->fields()[0]->name, "constant-plane");
    float r = TestData::randf();
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
}
