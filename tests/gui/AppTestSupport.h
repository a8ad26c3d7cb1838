#pragma once
// Shared by the application's GUI tests: answers for the file dialogs, NRRD fixtures made by
// teem-unu, and a main window set up as the program sets it up.
#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Capture.h"
#include "DataManager.h"
#include "FileDialogs.h"
#include "JobRunner.h"
#include "MainWindow.h"
#include "MeshWindow.h"
#include "NrrdFixtures.h"
#include "RivelWidget.h"

namespace AppTest {

// Answers the file dialogs from queues, in order, and records what was asked.
class ScriptedDialogs : public FileDialogs {
public:
    struct Request {
        QString kind, caption, dir, filter;
    };

    std::deque<QStringList> openNames;              // getOpenFileNames
    std::deque<QString> openName;                   // getOpenFileName
    std::deque<std::pair<QString, QString>> saveAs; // getSaveFileName: name, chosen filter
    std::vector<Request> asked;

    QStringList getOpenFileNames(QWidget*, const QString& caption, const QString& dir,
                                 const QString& filter) override {
        asked.push_back({"open files", caption, dir, filter});
        if (openNames.empty()) return {};
        QStringList names = openNames.front();
        openNames.pop_front();
        return names;
    }
    QString getOpenFileName(QWidget*, const QString& caption, const QString& dir,
                            const QString& filter) override {
        asked.push_back({"open file", caption, dir, filter});
        if (openName.empty()) return {};
        QString name = openName.front();
        openName.pop_front();
        return name;
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter) override {
        asked.push_back({"save", caption, dir, filter});
        if (saveAs.empty()) {
            if (selectedFilter) selectedFilter->clear();
            return {};
        }
        auto answer = saveAs.front();
        saveAs.pop_front();
        if (selectedFilter) *selectedFilter = answer.second;
        return answer.first;
    }
};

// The mesher dock's nine buttons, in the order of its enabling table, as "1" (enabled) or "0".
inline std::string enabledButtons(const RivelWidget* dock) {
    static const char* const BUTTONS[9] = {
        "createMeshButton",     "createBackgroundMeshButton", "buildAdjacencyButton",
        "sampleVolumeButton",   "computeAlphasButton",        "computeInterfacesButton",
        "generalizeTetsButton", "snapAndWarpButton",          "stencilTetsButton"};
    std::string on;
    for (const char* name : BUTTONS) {
        const auto* b = dock->findChild<QToolButton*>(name);
        on += b && b->isEnabled() ? "1" : "0";
    }
    return on;
}

// The nine indicator files of the atlas, material by material.
inline QStringList atlasFiles() {
    QStringList names;
    for (const char* f : {"jhuwm_m00_label0.nrrd", "jhuwm_m01_label1.nrrd", "jhuwm_m02_label3.nrrd",
                          "jhuwm_m03_label4.nrrd", "jhuwm_m04_label5.nrrd", "jhuwm_m05_label23.nrrd",
                          "jhuwm_m06_label24.nrrd", "jhuwm_m07_label25.nrrd", "jhuwm_m08_label26.nrrd"})
        names << QString::fromStdString(RivelTest::dataDir() + "/jhu-white-matter-2mm/" + f);
    return names;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Lets the main window's running job end, as a user who waits for it: the event loop turns
// meanwhile.
inline void finishJobs() {
    MainWindow* main = MainWindow::instance();
    QElapsedTimer waited;
    waited.start();
    while (main && main->jobs()->running()) {
        QTest::qWait(5);
        if (waited.elapsed() > 600000) {
            ADD_FAILURE() << "a job still runs after 10 minutes: " << main->jobs()->stage().toStdString();
            return;
        }
    }
}

inline void settle() {
    finishJobs();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // Windows closed with delete-on-close go on the next round of deferred deletions.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// A main window as main() builds it, shown, with scripted file dialogs.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<MainWindow>(QString("Rivel 2.0 Beta"));
        window->setFileDialogs(&dialogs);
        window->resize(900, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void TearDown() override {
        window.reset();
        settle();
    }

    // The first GL view makes the toolkit recreate the main window's native window, which a
    // server without a window manager leaves inactive; keys, shortcuts and focus changes need it
    // active, as a user's window is.
    void activate() {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    DataManager* data() const { return window->dataManager(); }
    MeshWindow* active() const { return window->activeWindow(); }
    int windowCount() const {
        int n = 0;
        for (QMdiSubWindow* sub : window->mdiArea()->subWindowList())
            if (!sub->isHidden() || sub->isVisible()) ++n;
        return n;
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;
};

} // namespace AppTest
