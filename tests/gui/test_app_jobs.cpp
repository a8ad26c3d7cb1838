// Long work runs off the GUI thread, one job at a time: a command given while a job runs is
// refused (not queued) and says so on the console and in the status bar; a failed command shows
// its reason in the status bar too; a window that shows what a job changes paints what it has; the
// main window closed during a job waits for it and frees everything once.
#include <QAction>
#include <QDir>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DataManagerWidget.h"
#include "DockTestSupport.h"
#include "MeshViewOptionsWidget.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "SignalRecorder.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::contains;
using AppTest::finishJobs;
using AppTest::settle;

namespace {

// Opens a small volume window and returns it, with the mesher dock focused on it.
MeshWindow* openBall(MainWindow* window) {
    capture([&] {
        window->createWindow(DockTest::ballVolume(window->dataManager()), "Volume");
        settle();
    });
    return window->activeWindow();
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string status(const MainWindow* window) {
    return window->statusBar()->currentMessage().toStdString();
}

} // namespace

// Pressed again while the first runs (the button is off, and the slot called all the same), a
// command is refused with one line: nothing is queued, the lattice is built once and the mesh
// listed once.
TEST_F(AppFixture, ACommandDuringAJobIsRefusedNotQueued) {
    MeshWindow* view = openBall(window.get());
    RivelWidget* dock = window->mesherDock();
    QToolButton* construct = dock->findChild<QToolButton*>("createMeshButton");
    bool started = false, enabled = true, busy = false, viewOptions = true, dataItems = true;
    std::string said;
    Captured out = capture([&] {
        QTest::mouseClick(construct, Qt::LeftButton);
        started = window->jobs()->running();
        enabled = construct->isEnabled();
        QTest::mouseClick(construct, Qt::LeftButton);
        dock->createMesh();
        said = status(window.get());
        // The data commands are refused the same way; the view shows the job's mesher: it is busy.
        window->importVolume();
        window->removeExternalTets();
        busy = view->isBusy();
        // The view options would rebuild the busy view's buffers, the data items change the data.
        viewOptions = window->m_viewOptionsDock->widget()->isEnabled();
        dataItems = window->m_dataManagerDock->findChild<QScrollArea*>()->widget()->isEnabled();
        finishJobs();
        settle();
    });
    ASSERT_TRUE(started);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(said.rfind("Construct Mesh not started: ", 0), 0u) << said;
    EXPECT_TRUE(busy);
    EXPECT_FALSE(viewOptions);
    EXPECT_FALSE(dataItems);
    EXPECT_TRUE(window->m_viewOptionsDock->widget()->isEnabled() &&
                window->m_dataManagerDock->findChild<QScrollArea*>()->widget()->isEnabled());
    EXPECT_FALSE(view->isBusy());
    EXPECT_EQ(count(out.err, "Construct Mesh not started: "), 1u) << out.err;
    EXPECT_EQ(count(out.err, "Import Volume not started: "), 1u) << out.err;
    EXPECT_TRUE(dialogs.asked.empty()) << "a refused import asks for no file";
    EXPECT_EQ(count(out.out, "Writing mesh node file: background.node"), 1u) << out.out;
    ASSERT_EQ(data()->meshes().size(), 1u);
    EXPECT_EQ(data()->meshes()[0]->name, "Adaptive-BCC-Mesh");
    EXPECT_TRUE(dock->focusedMesher()->stencilsDone()) << out.err;
}

// The main window asked to close while a job runs stays until the job's current stage is done,
// says so, registers what the job made and then closes; destroyed during a job, it waits for the
// work the same way. The sanitizer build reports anything freed twice or never.
TEST_F(AppFixture, ClosingDuringAJobWaitsAndEndsCleanly) {
    openBall(window.get());
    bool started = false, closed = true, visible = false;
    std::string said;
    Captured out = capture([&] {
        QTest::mouseClick(window->mesherDock()->findChild<QToolButton*>("createMeshButton"), Qt::LeftButton);
        started = window->jobs()->running();
        closed = window->close();
        visible = window->isVisible();
        said = status(window.get());
        finishJobs();
        settle();
    });
    ASSERT_TRUE(started);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(contains(said, "the window closes when it is done")) << said;
    EXPECT_FALSE(window->isVisible());
    // The lattice was made before the close and is listed; the stages after it were skipped.
    ASSERT_EQ(data()->meshes().size(), 1u) << out.err;
    EXPECT_FALSE(window->mesherDock()->focusedMesher()->stencilsDone());

    // A second window, destroyed while its job runs.
    window = std::make_unique<MainWindow>(QString("Rivel 2.0 Beta"));
    window->setFileDialogs(&dialogs);
    window->show();
    openBall(window.get());
    capture([&] {
        window->mesherDock()->createMesh();
        started = window->jobs()->running();
        window.reset();
    });
    EXPECT_TRUE(started);
}

// A command that fails says why in the status bar as well as on the console.
TEST_F(AppFixture, AFailedCommandShowsItsReasonInTheStatusBar) {
    REQUIRE_UNU();
    ASSERT_TRUE(AppTest::makeNrrd("a.nrrd", "float", {4, 4, 4}, std::vector<double>(64, 1)));
    ASSERT_TRUE(AppTest::makeNrrd("thin.nrrd", "float", {4, 4, 2}, std::vector<double>(32, 1)));
    const QString here = QDir::currentPath() + "/";
    const QString cube = QString::fromStdString(dataDir() + "/tetgen-cube/cube.1");
    ASSERT_TRUE(AppTest::makeNrrd("zero.nrrd", "float", {4, 4, 4}, std::vector<double>(64, 0)));
    struct Case {
        const char* name;
        std::function<void()> command;
        const char* says;   // the status bar's message starts with it
        bool restOnConsole; // the rest of the message is the console's own words
    };
    const Case cases[] = {
        {"volumes that do not match",
         [&] {
             dialogs.openNames.push_back({here + "a.nrrd", here + "thin.nrrd"});
             window->importVolume();
         },
         "Failed to load image data: ", true},
        {"a mesh of another kind",
         [&] {
             dialogs.openNames.push_back({cube + ".node", here + "mesh.face"});
             window->importMesh();
         },
         "Invalid input extension: ", false},
        {"a mesh that is not there",
         [&] {
             dialogs.openNames.push_back({here + "gone.node", here + "gone.ele"});
             window->importMesh();
         },
         "Invalid Mesh: ", true},
        {"a sizing field that is no size",
         [&] {
             window->createWindow(DockTest::ballVolume(data()), "Volume");
             settle();
             dialogs.openName.push_back(here + "zero.nrrd");
             window->importSizingField();
         },
         "Sizing Field not set: ", true},
        {"a stage before the stages it needs (the dock's button is off)",
         [&] { window->mesherDock()->computeInterfaces(); }, "Cannot compute interfaces: ", true},
        {"a mesh written where there is no directory",
         [&] {
             dialogs.saveAs.push_back({here + "no-such-dir/x", "Tetgen (*.node)"});
             window->exportMesh(DockTest::oneTet(data()));
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->statusBar()->clearMessage();
        Captured out = capture([&] {
            c.command();
            finishJobs();
        });
        const std::string shown = status(window.get());
        ASSERT_EQ(shown.rfind(c.says, 0), 0u) << shown;
        const std::string rest = shown.substr(std::string(c.says).size());
        EXPECT_FALSE(rest.empty());
        if (c.restOnConsole) {
            EXPECT_TRUE(contains(out.err, rest)) << shown << "\n" << out.err;
        }
    }
}
