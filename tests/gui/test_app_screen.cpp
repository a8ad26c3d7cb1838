// What the user sees on the screen and what the keyboard reaches. These read the X server's
// contents and need the main window active, so they have the display to themselves (no other test
// program's window covers theirs or takes the keyboard).
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "Camera.h"
#include "DockTestSupport.h"
#include "MeshViewFixtures.h"

using namespace RivelTest;
using AppTest::AppFixture;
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
