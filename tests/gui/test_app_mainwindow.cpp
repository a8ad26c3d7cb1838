// The main window: what the user sees at start, and how the actions follow the sub-windows.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ConstantField.h"
#include "DataManagerWidget.h"
#include "DockTestSupport.h"
#include "MeshFixtures.h"
#include "MeshViewOptionsWidget.h"
#include "RivelWidget.h"
#include "SizingFieldWidget.h"
#include "TestDataWidget.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::settle;
using DockTest::oneTet;

namespace {

// Points at the recording test's local vector, and is null at any other time. It must be cleared
// before that vector goes out of scope.
std::vector<std::string>* qtMessages = nullptr;

// Qt takes the message handler as a plain function pointer, which can't capture anything, so the
// destination is the file-level pointer above. While installed it takes the place of Qt's own
// output: messages are stored, not printed.
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (qtMessages) qtMessages->push_back(text.toStdString());
}

// Texts keep their "&" mnemonic marks, and a separator becomes "|", so an expected list checks
// grouping and order as well as names.
std::vector<std::string> entriesOf(const QMenu* menu) {
    std::vector<std::string> names;
    for (const QAction* a : menu->actions())
        names.push_back(a->isSeparator() ? "|" : a->text().toStdString());
    return names;
}

// Filled by position, both in statesOf and in the expected values, so the field order matters:
// {true, false, true, true, true} means that only Export Mesh is off. A new field has to be added
// to the comparison, the printer, statesOf and each expected list.
struct ActionStates {
    bool importSizing, exportMesh, close, closeAll, resetCamera;
    bool operator==(const ActionStates& o) const {
        return importSizing == o.importSizing && exportMesh == o.exportMesh && close == o.close &&
               closeAll == o.closeAll && resetCamera == o.resetCamera;
    }
};

// Lets gtest print both sides of a failed comparison by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const ActionStates& s) {
    return out << "importSizing " << s.importSizing << " export " << s.exportMesh << " close " << s.close
               << " closeAll " << s.closeAll << " reset " << s.resetCamera;
}

ActionStates statesOf(const MainWindow& w) {
    return {w.m_importSizingFieldAction->isEnabled(), w.m_exportMeshAction->isEnabled(),
            w.m_closeAction->isEnabled(), w.m_closeAllAction->isEnabled(),
            w.m_resetCameraAction->isEnabled()};
}

// A small volume of two constant materials, registered.
Rivel::Volume* smallVolume(DataManager* data) {
    const Rivel::BoundingBox box(Rivel::vec3(0, 0, 0), Rivel::vec3(8, 8, 8));
    auto* a = new Rivel::ConstantField<float>(1, box);
    auto* b = new Rivel::ConstantField<float>(0, box);
    // The fields are registered as well as the volume built from them; the tests keep bare
    // pointers and delete none of the three.
    data->addField(a);
    data->addField(b);
    auto* v = new Rivel::Volume({a, b}, 0, 0, 0);
    data->addVolume(v);
    return v;
}

} // namespace

// A plain TEST with its own window, because the handler has to be installed before the constructor
// makes the connections. Qt reports a failed connection only at run time, as a warning that names
// QObject::connect.
TEST(MainWindowStart, EveryFormConnectionIsMade) {
    std::vector<std::string> messages;
    qtMessages = &messages;
    QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    {
        // The inner scope destroys the window while the handler is still installed, so messages
        // from its destruction are recorded too.
        MainWindow window("Rivel 2.0 Beta");
        window.show();
        settle();
    }
    qInstallMessageHandler(previous);
    qtMessages = nullptr;
    // Other Qt messages are tolerated; only those about connections fail the test.
    for (const std::string& m : messages) EXPECT_EQ(m.find("QObject::connect"), std::string::npos) << m;
}

TEST_F(AppFixture, AtStart) {
    EXPECT_EQ(window->windowTitle().toStdString(), "Rivel 2.0 Beta");
    EXPECT_GE(window->width(), 1024);
    EXPECT_EQ(MainWindow::instance(), window.get());
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(statesOf(*window), (ActionStates{false, false, false, false, false}));
    EXPECT_TRUE(window->m_importVolumeAction->isEnabled());
    EXPECT_TRUE(window->m_importMeshAction->isEnabled());
    EXPECT_EQ(window->m_importVolumeAction->shortcut().toString().toStdString(), "Ctrl+O");
    EXPECT_EQ(window->m_exportMeshAction->shortcut().toString().toStdString(), "Ctrl+S");
    EXPECT_EQ(window->m_exitAction->shortcut().toString().toStdString(), "Ctrl+Q");

    // Docks: sizing field, test data (hidden) and mesher on the left, top to bottom; data manager
    // and view options on the right.
    struct Dock {
        QDockWidget* dock;
        const char* title;
        Qt::DockWidgetArea area;
        bool shown;
        // Null where the test has no toggle action to check, as for the data manager.
        QAction* toggle;
    };
    const Dock docks[] = {
        {window->m_sizingFieldDock, "Sizing Field Creator", Qt::LeftDockWidgetArea, true,
         window->m_sizingFieldToggleAction},
        {window->testDataDock(), "Test Data", Qt::LeftDockWidgetArea, false, window->m_testDataToggleAction},
        {window->mesherDock(), "Kerving Tool", Qt::LeftDockWidgetArea, true, window->m_mesherToggleAction},
        {window->m_dataManagerDock, "Data Manager", Qt::RightDockWidgetArea, true, nullptr},
        {window->m_viewOptionsDock, "Mesh View Options", Qt::RightDockWidgetArea, true,
         window->m_viewOptionsToggleAction},
    };
    for (const Dock& d : docks) {
        SCOPED_TRACE(d.title);
        // Stops the test here on a null dock, since the next lines dereference it.
        ASSERT_TRUE(d.dock);
        EXPECT_EQ(d.dock->windowTitle().toStdString(), d.title);
        EXPECT_EQ(window->dockWidgetArea(d.dock), d.area);
        EXPECT_EQ(d.dock->isVisible(), d.shown);
        if (d.toggle) {
            EXPECT_TRUE(d.toggle->isCheckable());
            EXPECT_EQ(d.toggle->isChecked(), d.shown);
        }
    }
    // Top to bottom within each area, in the order the docks were added.
    auto above = [](QWidget* a, QWidget* b) {
        // Positions are mapped to the top-level window so that docks with different parents
        // compare in one coordinate system.
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    };
    // The test data dock lies between these two but is hidden at this point, so its position isn't
    // compared.
    EXPECT_TRUE(above(window->m_sizingFieldDock, window->mesherDock()));
    EXPECT_TRUE(above(window->m_dataManagerDock, window->m_viewOptionsDock));
    EXPECT_EQ(window->testDataDock()->size(), QSize(210, 75));

    std::vector<std::string> menus;
    for (QAction* a : window->menuBar()->actions()) menus.push_back(a->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Edit", "&Compute", "&View", "&Tools", "&Windows",
                                               "&Help"}));
    EXPECT_EQ(entriesOf(window->m_fileMenu),
              (std::vector<std::string>{"&Import Volume", "&Import Sizing Field", "&Import Mesh", "|",
                                        "&Export Mesh", "|", "&Close", "&Close All", "|", "E&xit"}));
    EXPECT_EQ(entriesOf(window->m_toolsMenu),
              (std::vector<std::string>{"Sizing Field Creator", "Test Data", "|", "Kerving Tool", "|",
                                        "Mesh View Options", "|"}));
    EXPECT_TRUE(window->m_windowsMenu->actions().isEmpty());

    // The test-data toggle shows its dock.
    window->m_testDataToggleAction->trigger();
    settle();
    EXPECT_TRUE(window->testDataDock()->isVisible());
}

TEST_F(AppFixture, ActionsFollowTheSubWindows) {
    Rivel::Volume* volume = smallVolume(data());
    Captured out = capture([&] {
        window->createWindow(volume, "First");
        settle();
    });
    EXPECT_NE(out.out.find("Rivel Widget has Volume from Window\n"), std::string::npos) << out.out;
    // The window has a volume but no mesh yet, so only Export Mesh stays off.
    EXPECT_EQ(statesOf(*window), (ActionStates{true, false, true, true, true}));
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->m_volume, volume);
    EXPECT_TRUE(active()->m_mesher);
    EXPECT_EQ(window->meshers().size(), 1u);

    // A mesh window enables Export Mesh as well.
    Rivel::TetMesh* mesh = oneTet(data());
    window->createWindow(mesh, "Mesh");
    settle();
    EXPECT_EQ(statesOf(*window), (ActionStates{true, true, true, true, true}));
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->m_mesh, mesh);
    EXPECT_EQ(active()->m_cameraType, 0);
    // Only the volume window got a mesher, which is why the count is still one at the end of this
    // test.
    EXPECT_EQ(active()->m_mesher, nullptr);
    EXPECT_EQ(entriesOf(window->m_windowsMenu), (std::vector<std::string>{"First", "Mesh"}));

    // Null opens nothing.
    window->createWindow(static_cast<Rivel::Volume*>(nullptr), "none");
    // The cast chooses the overload; a bare nullptr would fit both the volume and the mesh
    // version.
    window->createWindow(static_cast<Rivel::TetMesh*>(nullptr), "none");
    settle();
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 2);

    // A Windows entry gives that window the keyboard.
    MeshWindow* first = qobject_cast<MeshWindow*>(window->mdiArea()->subWindowList()[0]->widget());
    // Sub-windows are listed in creation order by default, so entry 0 and sub-window 0 are both
    // "First". "Mesh" was active until now, so the focus really has to move.
    window->m_windowsMenu->actions()[0]->trigger();
    settle();
    EXPECT_EQ(window->focusWidget(), first);

    // Closing everything leaves Close and Close All enabled and empties the Windows menu.
    window->closeAllSubWindows();
    settle();
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 0);
    // This differs from the start state, where Close and Close All are off as well.
    EXPECT_EQ(statesOf(*window), (ActionStates{false, false, true, true, false}));
    EXPECT_TRUE(window->m_windowsMenu->actions().isEmpty());
    EXPECT_EQ(active(), nullptr);
    // The mesher outlives its window.
    EXPECT_EQ(window->meshers().size(), 1u);
}

// Both windows show the same volume, so the titles tell them apart. "B" was opened last and is the
// current one, so Close must leave "A".
TEST_F(AppFixture, CloseTakesTheCurrentWindow) {
    Rivel::Volume* volume = smallVolume(data());
    window->createWindow(volume, "A");
    window->createWindow(volume, "B");
    settle();
    window->m_closeAction->trigger();
    settle();
    ASSERT_EQ(window->mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(entriesOf(window->m_windowsMenu), (std::vector<std::string>{"A"}));
    // The commands that need a window do nothing without one.
    window->closeAllSubWindows();
    settle();
    // The slots are called directly, which bypasses the disabled actions, so each has to cope with
    // a missing window itself.
    Captured out = capture([&] {
        window->resetCamera();
        window->computeMeshAngles();
        window->removeExternalTets();
        window->removeLockedTets();
        window->exportMesh();
        window->importSizingField();
    });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
    // Importing a sizing field would normally ask for a file; an empty list shows that the command
    // returned before any dialog.
    EXPECT_TRUE(dialogs.asked.empty());
}
