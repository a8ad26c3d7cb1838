// The view-options dock writes the active mesh window's view state: each display box its member,
// the clipping controls the plane, the material rows the per-material flags. A rebuild of the
// window's buffers shows in its face count, which the tests spoil beforehand.
#include <QCheckBox>
#include <QSlider>
#include <QStandardItem>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ConstantField.h"
#include "DockTestSupport.h"
#include "MeshViewOptionsWidget.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::settle;
using Rivel::vec3;

namespace {

// A registered volume of n constant materials over a box of the given size.
Rivel::Volume* constantVolume(DataManager* data, int n, vec3 size) {
    std::vector<Rivel::AbstractScalarField*> fields;
    for (int i = 0; i < n; ++i) {
        // Field i holds the value i everywhere, so n = 3 gives materials with the values 0, 1 and
        // 2. The shared box starts at the origin, and its size becomes the window's data bounds
        // that the clipping test checks.
        auto* f = new Rivel::ConstantField<float>(float(i), Rivel::BoundingBox(vec3(), size));
        data->addField(f);
        fields.push_back(f);
    }
    auto* v = new Rivel::Volume(fields, 0, 0, 0);
    data->addVolume(v);
    return v;
}

// A vertex count is never negative, so even a rebuild that ends with no faces, and so a count of
// 0, is told apart from no rebuild.
constexpr int kSpoiled = -1;

class ViewOptions : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window->resize(1280, 1000);
        settle();
    }
    MeshViewOptionsWidget* dock() const { return window->m_viewOptionsDock; }
    // findChild() matches both type and object name and gives null when nothing fits, so a renamed
    // control shows up as a null pointer at run time.
    template <typename W> W* child(const char* name) const { return dock()->findChild<W*>(name); }
    CheckableItemModel* rows() const { return dock()->materialsModel(); }
    // A rebuild after this sets the count again.
    void spoilFaceCount() const { active()->m_faceVertexCount = kSpoiled; }
    // Meaningful only after spoilFaceCount() on the same window: a count that was never spoiled
    // reads as rebuilt.
    bool rebuilt() const { return active()->m_faceVertexCount != kSpoiled; }
    // A row reads as its text, F or - for faces, C or - for cells, then a blank. Row 1 with its
    // faces checked gives "1F- ", and a model without rows gives an empty string.
    std::string rowTexts() const {
        std::string s;
        for (int i = 0; i < rows()->rowCount(); ++i)
            s += rows()->item(i, 0)->text().toStdString() +
                 (rows()->item(i, 1)->checkState() == Qt::Checked ? "F" : "-") +
                 (rows()->item(i, 2)->checkState() == Qt::Checked ? "C" : "-") + " ";
        return s;
    }
    // sub counts the windows in the order they were created, the default order of subWindowList().
    // It is not checked against the list's length.
    void activate(int sub) const {
        window->mdiArea()->setActiveSubWindow(window->mdiArea()->subWindowList()[sub]);
        settle();
    }
};

} // namespace

TEST_F(ViewOptions, EachDisplayBoxWritesItsMember) {
    capture([&] {
        window->createWindow(DockTest::oneTet(data()), "Mesh");
        settle();
    });
    ASSERT_TRUE(active());
    struct Box {
        const char* name;
        bool MeshWindow::*member;
        bool rebuilds;
    };
    // The last two change what the face buffer holds, its choice of faces or their colours, so
    // they rebuild it. The six above them must leave the spoiled count alone.
    const Box boxes[] = {
        {"showAxisCheckbox", &MeshWindow::m_showAxis, false},
        {"showBBoxCheckbox", &MeshWindow::m_showBBox, false},
        {"showParticlesCheckbox", &MeshWindow::m_showParticles, false},
        {"showFacesCheckbox", &MeshWindow::m_showFaces, false},
        {"showEdgesCheckbox", &MeshWindow::m_showEdges, false},
        {"showCutsCheckbox", &MeshWindow::m_showCuts, false},
        {"showSurfacesCheckbox", &MeshWindow::m_showSurfacesOnly, true},
        {"colorByQualityCheckbox", &MeshWindow::m_colorByQuality, true},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        QCheckBox* box = child<QCheckBox>(b.name);
        ASSERT_TRUE(box);
        // Two clicks test both directions whatever the member's default is, and put it back for
        // the next box.
        for (int click = 0; click < 2; ++click) {
            const bool before = active()->*b.member;
            spoilFaceCount();
            // QCheckBox answers clicks on its indicator and label, not on the empty space beside
            // them. The click therefore goes near the left edge, since the centre of a wide box
            // can miss both.
            capture([&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); });
            EXPECT_EQ(box->isChecked(), active()->*b.member);
            EXPECT_NE(active()->*b.member, before) << "click " << click;
            EXPECT_EQ(rebuilt(), b.rebuilds);
        }
    }
    // Activation copies the window's box, faces, edges and cuts flags into the boxes.
    active()->m_showEdges = false;
    active()->m_showCuts = true;
    // The flags were written without the dock and the window is already active, so focus() is
    // called by hand to make the dock read them.
    capture([&] { dock()->focus(window->mdiArea()->currentSubWindow()); });
    EXPECT_FALSE(child<QCheckBox>("showEdgesCheckbox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("showCutsCheckbox")->isChecked());
}

TEST_F(ViewOptions, ClippingPlanesOnAKnownBox) {
    Rivel::Volume* volume = constantVolume(data(), 2, vec3(10, 20, 30));
    capture([&] {
        window->createWindow(volume, "Volume");
        settle();
    });
    ASSERT_EQ(active()->m_dataBounds.size, vec3(10, 20, 30));
    QCheckBox* clipping = child<QCheckBox>("clippingCheckbox");
    QCheckBox* axes[3] = {child<QCheckBox>("xCheckbox"), child<QCheckBox>("yCheckbox"),
                          child<QCheckBox>("zCheckbox")};
    QSlider* sliders[3] = {child<QSlider>("xSlider"), child<QSlider>("ySlider"), child<QSlider>("zSlider")};
    for (QCheckBox* a : axes) EXPECT_FALSE(a->isEnabled());

    spoilFaceCount();
    capture([&] { QTest::mouseClick(clipping, Qt::LeftButton, {}, QPoint(8, clipping->height() / 2)); });
    EXPECT_TRUE(active()->m_clippingOn);
    EXPECT_TRUE(rebuilt());
    // The x axis at its slider's 50: the plane through the middle of the box's x extent.
    const float* plane = active()->m_clipPlane;
    // The first three numbers are the normal, the last is the offset along it. plane points at the
    // window's own values, so the later checks read what the latest click wrote.
    const float middle[4] = {1, 0, 0, 5.0f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(plane[i], middle[i], 1e-5) << i;
    EXPECT_TRUE(sliders[0]->isEnabled());
    EXPECT_FALSE(sliders[1]->isEnabled());

    // The order of the cases matters. Starting from x they pick y, z, y and x, so each click lands
    // on an axis that is not yet checked. They end on x, whose slider the dragging part below
    // uses.
    struct Case {
        int axis, value;
        std::vector<float> plane;
    };
    // From 0.5 % before the box's start to 0.5 % past its end.
    const Case cases[] = {{1, 100, {0, 1, 0, 20.1f}},
                          {2, 0, {0, 0, 1, -0.15f}},
                          {1, 20, {0, 1, 0, 3.94f}},
                          {0, 75, {1, 0, 0, 7.525f}}};
    // The slider's range of 0 to 100 covers 101 % of the box's extent: y at 20 gives 20 * (0.2 *
    // 1.01 - 0.005) = 3.94, and x at 75 gives 10 * (0.75 * 1.01 - 0.005) = 7.525.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis * 1000 + c.value);
        // The value is set before the count is spoiled, so the rebuild seen below comes from
        // choosing the axis and not from the slider.
        sliders[c.axis]->setValue(c.value);
        spoilFaceCount();
        capture([&] {
            QTest::mouseClick(axes[c.axis], Qt::LeftButton, {}, QPoint(8, axes[c.axis]->height() / 2));
        });
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(plane[i], c.plane[i], 1e-5) << i;
        EXPECT_TRUE(rebuilt());
        for (int a = 0; a < 3; ++a) EXPECT_EQ(sliders[a]->isEnabled(), a == c.axis);
    }

    // Dragging a slider: without sync only its press and release rebuild; with sync every move does.
    QCheckBox* sync = child<QCheckBox>("syncClippingCheckbox");
    for (bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "sync" : "no sync");
        if (sync->isChecked() != synced)
            QTest::mouseClick(sync, Qt::LeftButton, {}, QPoint(8, sync->height() / 2));
        EXPECT_EQ(active()->m_syncClipping, synced);
        QSlider* s = sliders[0];
        spoilFaceCount();
        // setSliderDown() emits the press and release signals without a mouse. The count is
        // spoiled again before each of the three steps, so each is judged alone.
        capture([&] { s->setSliderDown(true); });
        EXPECT_TRUE(active()->m_clippingSliderDown);
        EXPECT_TRUE(rebuilt());
        spoilFaceCount();
        // Setting the present position again would emit nothing, so the target is always a
        // different one: the first pass goes from 75 to 40, the second from 40 to 60.
        capture([&] { s->setSliderPosition(s->sliderPosition() == 40 ? 60 : 40); });
        EXPECT_EQ(rebuilt(), synced);
        spoilFaceCount();
        capture([&] { s->setSliderDown(false); });
        EXPECT_FALSE(active()->m_clippingSliderDown);
        EXPECT_TRUE(rebuilt());
    }

    // Clipping off: the axis boxes go grey, the checked axis's slider stays.
    capture([&] { QTest::mouseClick(clipping, Qt::LeftButton, {}, QPoint(8, clipping->height() / 2)); });
    EXPECT_FALSE(active()->m_clippingOn);
    for (QCheckBox* a : axes) EXPECT_FALSE(a->isEnabled());
    EXPECT_TRUE(sliders[0]->isEnabled());
}

TEST_F(ViewOptions, MaterialRowsFollowTheActiveWindow) {
    Rivel::Volume* three = constantVolume(data(), 3, vec3(4, 4, 4));
    Rivel::Volume* two = constantVolume(data(), 2, vec3(4, 4, 4));
    capture([&] {
        Rivel::TetMesh* mesh = DockTest::oneTet(data());
        // The creation order gives the indices passed to activate(). Windows 0 and 1 show the same
        // volume, so flags kept per volume and not per window would show up as a mix of the two.
        window->createWindow(three, "three");
        window->createWindow(three, "three again");
        window->createWindow(two, "two");
        window->createWindow(mesh, "mesh");
        settle();
    });
    activate(0);
    EXPECT_EQ(rowTexts(), "0-- 1-- 2-- ");
    // Faces of row 1: the window's flag, a rebuild.
    spoilFaceCount();
    capture([&] { rows()->item(1, 1)->setCheckState(Qt::Checked); });
    EXPECT_EQ(active()->m_materialFaceFlags, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(rebuilt());
    capture([&] { rows()->item(2, 2)->setCheckState(Qt::Checked); });
    EXPECT_EQ(active()->m_materialCellFlags, (std::vector<bool>{false, false, true}));
    MeshWindow* first = active();

    // The same number of materials keeps the rows and shows that window's flags.
    QStandardItem* kept = rows()->item(1, 1);
    activate(1);
    EXPECT_EQ(rowTexts(), "0-- 1-- 2-- ");
    // Equal pointers show that the row items were reused and just their check states rewritten.
    // kept is compared but not read, since refilling the rows could have deleted it.
    EXPECT_EQ(rows()->item(1, 1), kept);
    EXPECT_EQ(first->m_materialFaceFlags, (std::vector<bool>{false, true, false})) << "left as it was";
    activate(0);
    EXPECT_EQ(rowTexts(), "0-- 1F- 2-C ");
    activate(2);
    EXPECT_EQ(rowTexts(), "0-- 1-- ");
    activate(3);
    EXPECT_EQ(rowTexts(), "") << "a window without a volume has no materials";
}

TEST_F(ViewOptions, ARowBeyondTheWindowsFlagsChangesNothing) {
    Rivel::Volume* volume = constantVolume(data(), 3, vec3(4, 4, 4));
    capture([&] {
        window->createWindow(volume, "Volume");
        settle();
    });
    ASSERT_EQ(rows()->rowCount(), 3);
    // Rows shown for a window whose flags have since shrunk.
    active()->m_materialFaceFlags.assign(2, false);
    // Three rows now face two flags, so row 2 is one past the end of both vectors.
    active()->m_materialCellFlags.assign(2, false);
    spoilFaceCount();
    capture([&] {
        rows()->item(2, 1)->setCheckState(Qt::Checked);
        rows()->item(2, 2)->setCheckState(Qt::Checked);
    });
    EXPECT_EQ(active()->m_materialFaceFlags, (std::vector<bool>{false, false}));
    EXPECT_EQ(active()->m_materialCellFlags, (std::vector<bool>{false, false}));
    EXPECT_FALSE(rebuilt());
    // Without a window the rows write nowhere.
    window->closeAllSubWindows();
    settle();
    ASSERT_EQ(active(), nullptr);
    // The rows have to outlast the last window here, because the item is dereferenced without a
    // check.
    capture([&] { rows()->item(0, 1)->setCheckState(Qt::Checked); });
    QCheckBox* clipping = child<QCheckBox>("clippingCheckbox");
    capture([&] { QTest::mouseClick(clipping, Qt::LeftButton, {}, QPoint(8, clipping->height() / 2)); });
    EXPECT_TRUE(child<QCheckBox>("xCheckbox")->isEnabled()) << "the dock's own controls still follow";
}
