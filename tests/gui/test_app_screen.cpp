// What the user sees on the screen, what the keyboard reaches, and a window that keeps answering
// while it works. These read the X server's contents, need the main window active or time the
// event loop, so they have the display and the processors to themselves (no other test program's
// window covers theirs, takes the keyboard or slows the X server).
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Camera.h"
#include "DockTestSupport.h"
#include "MeshViewFixtures.h"
#include "RivelMesher.h"
#include "SignalRecorder.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::contains;
using AppTest::finishJobs;
using AppTest::settle;

// What the screen shows: the window that a Windows entry brings up draws its mesh at once, each
// face that turns towards the eye in its material's colour at its projected centre. (The toolkit
// would leave it black until the main window was resized.)
TEST_F(AppFixture, AWindowChosenInTheWindowsMenuShowsItsMesh) {
    Rivel::TetMesh* meshes[2] = {cube({0, 1, 2, 3, 1}).release(), cube({2, 2, 2, 2, 2}).release()};
    capture([&] {
        for (Rivel::TetMesh* m : meshes) data()->addMesh(m);
        window->createWindow(meshes[0], "first");
        window->createWindow(meshes[1], "second");
        settle();
    });
    activate();
    for (int entry : {0, 1}) {
        SCOPED_TRACE(entry);
        window->m_windowsMenu->actions()[entry]->trigger();
        settle();
        MeshWindow* view = active();
        ASSERT_TRUE(view && view->m_mesh == meshes[entry]);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        const QImage shown = screen.copy(QRect(view->mapTo(window.get(), QPoint(0, 0)), view->size()));
        const int W = view->width(), H = view->height();
        const auto F = MeshWindow::frustumFor(W, H);
        const Mat4 M =
            multiply(frustum(F[0], F[1], F[2], F[3], F[4], F[5]), fromFloats(view->m_camera->viewMatrix()));
        int checked = 0;
        expectFacesAtTheirCentres(shown, *meshes[entry], M, view->m_camera->e(), W, H, checked);
        EXPECT_GE(checked, 3);
    }
}

// Ctrl+O belongs to Import Volume alone, also while Import Sizing Field is enabled.
TEST_F(AppFixture, ControlOOpensTheImportVolumeDialog) {
    for (bool withWindow : {false, true}) {
        SCOPED_TRACE(withWindow ? "a volume window active" : "no window");
        if (withWindow) {
            capture([&] { window->createWindow(DockTest::ballVolume(data()), "Volume"); });
            settle();
            ASSERT_TRUE(window->m_importSizingFieldAction->isEnabled());
        }
        activate();
        dialogs.asked.clear();
        // Where the user's keys go: the widget with the keyboard focus.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window.get(), Qt::Key_O, Qt::ControlModifier);
        settle();
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].caption.toStdString(), "Select Indicator Functions");
    }
}

// The atlas's nine materials with a sizing field of the user's (a computed one alone would take
// minutes in the sanitizer build): while Construct Mesh runs, a timer of the GUI thread keeps
// firing, the dock's buttons and the data commands are off, the cursor is busy and the status bar
// names each stage with its seconds; at the end the mesh is registered once, with the signals of
// one addition.
TEST_F(AppFixture, TheEventLoopTurnsWhileTheAtlasIsMeshed) {
    REQUIRE_UNU();
    dialogs.openNames.push_back(AppTest::atlasFiles());
    capture([&] {
        window->m_importVolumeAction->trigger();
        settle();
    });
    ASSERT_EQ(data()->volumes().size(), 1u);
    ASSERT_TRUE(AppTest::makeNrrd("sizes.nrrd", "float", {13, 16, 14}, std::vector<double>(13 * 16 * 14, 8),
                                  "raw", "-sp 4 4 4"));
    dialogs.openName.push_back(QDir::current().absoluteFilePath("sizes.nrrd"));
    Captured out = capture([&] { window->importSizingField(); });
    ASSERT_TRUE(contains(out.out, "Sizing Field Set")) << out.err;

    AppTest::Recorder log(*data());
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0, ticksWithSomethingOn = 0;
    // What the status bar says while the job runs.
    std::vector<std::string> said;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window.get(), [&](const QString& m) {
        if (window->jobs()->running()) said.push_back(m.toStdString());
    });
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!window->jobs()->running()) return;
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
        if (AppTest::enabledButtons(window->mesherDock()) != "000000000" ||
            window->m_importVolumeAction->isEnabled() || window->m_exportMeshAction->isEnabled() ||
            window->m_removeExternalTetsAction->isEnabled() || window->cursor().shape() != Qt::BusyCursor)
            ++ticksWithSomethingOn;
    });
    out = capture([&] {
        QTest::mouseClick(window->mesherDock()->findChild<QToolButton*>("createMeshButton"), Qt::LeftButton);
        EXPECT_TRUE(window->jobs()->running()) << "the click returns while the work goes on";
        clock.start();
        timer.start();
        finishJobs();
        timer.stop();
        settle();
    });
    Rivel::RivelMesher* mesher = window->mesherDock()->focusedMesher();
    ASSERT_TRUE(mesher && mesher->stencilsDone()) << out.err;
    EXPECT_GT(ticks, 10) << "the work took " << clock.elapsed() << " ms";
    EXPECT_LE(longestGap, 100) << "the event loop stopped turning for " << longestGap << " ms";
    EXPECT_EQ(ticksWithSomethingOn, 0);
    // A stage and its seconds, from the first stage on (a short one may pass unnamed).
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], "Create Background Mesh \u2014 0 s");
    const std::set<std::string> stages = {"Create Background Mesh", "Build Adjacency",    "Sample Volume",
                                          "Compute Alphas",         "Compute Interfaces", "Generalize Tets",
                                          "Snap and Warp",          "Stencil Tets"};
    const QRegularExpression line("^(.+) \u2014 [0-9]+ s$");
    for (const std::string& m : said) {
        const QRegularExpressionMatch match = line.match(QString::fromStdString(m));
        EXPECT_TRUE(match.hasMatch() && stages.count(match.captured(1).toStdString())) << m;
    }

    ASSERT_EQ(data()->meshes().size(), 1u);
    EXPECT_EQ(data()->meshes()[0], mesher->getTetMesh());
    EXPECT_EQ(log.names,
              (std::vector<std::string>{"dataChanged", "dataAdded", "meshAdded", "meshListChanged"}));
    EXPECT_EQ(AppTest::enabledButtons(window->mesherDock()), "000000000") << "every stage has run";
    EXPECT_TRUE(window->m_importVolumeAction->isEnabled());
    EXPECT_TRUE(window->m_exportMeshAction->isEnabled());
    EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);
}
