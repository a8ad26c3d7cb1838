/*
 * Ties the application together: menu actions and dock signals arrive here, and what they load or
 * change ends up in the data manager and in MDI sub-windows. Commands that run as jobs share one
 * pattern: refuse if a job runs already, gather the input on the GUI thread, do the work in a
 * JobRunner step and show or register the result in that step's `then`. The two halves exchange
 * results through a shared_ptr. The window owns the meshers in m_meshers and deletes them before
 * the data. Activating a sub-window and starting or ending a job both lead to applyActivation,
 * which enables the commands that depend on the window.
 */
#include "MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "ComplementField.h"
#include "DataManager.h"
#include "DataManagerWidget.h"
#include "ErrorLines.h"
#include "FileDialogs.h"
#include "JobRunner.h"
#include "MeshViewOptionsWidget.h"
#include "MeshWindow.h"
#include "RivelMesher.h"
#include "RivelWidget.h"
#include "SizingFieldCheck.h"
#include "SizingFieldWidget.h"
#include "TestDataWidget.h"
#include "TextConversion.h"
#include "nrrd2rivel.h"

MainWindow* MainWindow::m_instance = nullptr;

Application& Application::instance() {
    static Application application;
    return application;
}

namespace {

// Qt's own dialogs, for a main window that was given none.
FileDialogs& qtDialogs() {
    static FileDialogs dialogs;
    return dialogs;
}

// Null both for no sub-window and for one that holds another kind of widget, so callers need to
// test only the result.
MeshWindow* meshWindowOf(QMdiSubWindow* sub) {
    return sub ? qobject_cast<MeshWindow*>(sub->widget()) : nullptr;
}

} // namespace

MainWindow::MainWindow(const QString& title) : QMainWindow(nullptr) {
    m_instance = this;
    setWindowTitle(title);
    m_mdiArea = new QMdiArea(this);
    setCentralWidget(m_mdiArea);
    setMinimumWidth(1024);
    m_dataManager = new DataManager();
    m_jobs = new JobRunner(this);
    connect(m_jobs, &JobRunner::runningChanged, this, &MainWindow::jobRunningChanged);
    connect(m_jobs, &JobRunner::stageStarted, this, &MainWindow::showJobStatus);
    connect(m_jobs, &JobRunner::commandFailed, this, &MainWindow::showFailure);
    m_statusTimer = new QTimer(this);
    // The interval is also the shortest time between two changes of the job text: showJobStatus
    // reads it back from the timer.
    m_statusTimer->setInterval(250);
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::showJobStatus);
    connect(m_dataManager, &DataManager::volumeAboutToBeRemoved, this, &MainWindow::releaseVolume);
    connect(m_dataManager, &DataManager::volumeMaterialsChanged, this, &MainWindow::restartMeshing);
    connect(m_dataManager, &DataManager::meshListChanged, this, &MainWindow::updateActions);
    // The order is fixed: the docks are given m_dataManager and m_jobs, createActions takes the
    // toggle actions from the docks, and createMenus places the actions made there.
    createDockWindows();
    createActions();
    createMenus();
    // Qt calls slots in the order they were connected, so this window's own commands are brought
    // up to date before the docks turn to the new sub-window.
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_viewOptionsDock, &MeshViewOptionsWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_mesherDock, &RivelWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_sizingFieldDock, &SizingFieldWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_dataManagerDock, &DataManagerWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_testDataDock, &TestDataWidget::focus);
}

// Makes no docks, data manager or job runner; the destructor tests each of these pointers before
// it uses it.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    m_instance = this;
}

MainWindow::~MainWindow() {
    // A job still running ends first, registering what it made, while everything it reaches is here;
    // a close asked for meanwhile is this.
    m_closeWhenDone = false;
    // finishNow ends with runningChanged(false), so jobRunningChanged still runs in here; with
    // m_closeWhenDone set it would call close() on a window that is being destroyed.
    if (m_jobs) m_jobs->finishNow();
    // Windows first (they show volumes and meshes), then the meshers, then the data itself.
    if (m_mesherDock)
        for (Rivel::RivelMesher* mesher : m_meshers) m_mesherDock->forgetMesher(mesher);
    if (m_mdiArea) {
        // Deleted outright, not closed: a closed sub-window is deleted only when the event loop
        // gets to it, which would be after the meshers and the data are gone. subWindowList
        // returns a list of its own, so deleting does not disturb the loop.
        for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) delete sub;
    }
    for (Rivel::RivelMesher* mesher : m_meshers) delete mesher;
    m_meshers.clear();
    if (m_dataManager) {
        m_dataManager->release();
        delete m_dataManager;
        m_dataManager = nullptr;
    }
    // A window made later has put itself into m_instance, and its entry must stay.
    if (m_instance == this) m_instance = nullptr;
}

void MainWindow::createDockWindows() {
    m_mesherDock = new RivelWidget(this, m_dataManager, m_jobs);
    m_dataManagerDock = new DataManagerWidget(this, m_dataManager);
    m_sizingFieldDock = new SizingFieldWidget(this, m_dataManager, m_jobs);
    // The dock gets a function and not a window, so each call finds the window that is current at
    // that moment.
    m_viewOptionsDock = new MeshViewOptionsWidget(this, [this] { return activeWindow(); });
    m_testDataDock = new TestDataWidget(this, m_jobs);
    connect(m_dataManagerDock, &DataManagerWidget::exportFieldRequested, this, &MainWindow::exportField);
    connect(m_dataManagerDock, &DataManagerWidget::exportMeshRequested, this, &MainWindow::exportMesh);
    // A single field can go straight to the data manager; a volume takes the way through
    // openTestVolume because its materials have to be listed as well and a window opened for it.
    connect(m_testDataDock, &TestDataWidget::fieldMade, m_dataManager, &DataManager::addField);
    connect(m_testDataDock, &TestDataWidget::volumeLoaded, this, &MainWindow::openTestVolume);
    addDockWidget(Qt::LeftDockWidgetArea, m_sizingFieldDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_testDataDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_mesherDock);
    addDockWidget(Qt::RightDockWidgetArea, m_dataManagerDock);
    addDockWidget(Qt::RightDockWidgetArea, m_viewOptionsDock);
}

void MainWindow::createActions() {
    // Covers the actions whose slot takes no arguments; the `checked` value that `triggered`
    // carries is dropped. A null shortcut leaves the action without a key.
    auto make = [this](const QString& text, const char* shortcut, bool enabled, void (MainWindow::*slot)()) {
        auto* action = new QAction(text, this);
        if (shortcut) action->setShortcut(QKeySequence(tr(shortcut)));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // One shortcut for one action: the toolkit fires none of several that share it.
    m_importVolumeAction = make(tr("&Import Volume"), "Ctrl+O", true, &MainWindow::importVolume);
    m_importSizingFieldAction =
        make(tr("&Import Sizing Field"), nullptr, false, &MainWindow::importSizingField);
    m_importMeshAction = make(tr("&Import Mesh"), nullptr, true, &MainWindow::importMesh);
    m_closeAction = make(tr("&Close"), nullptr, false, &MainWindow::closeSubWindow);
    m_closeAllAction = make(tr("&Close All"), nullptr, false, &MainWindow::closeAllSubWindows);
    // Built by hand because `make` accepts only slots without parameters, while exportMesh takes a
    // mesh. Null stands for the mesh of the active window.
    m_exportMeshAction = new QAction(tr("&Export Mesh"), this);
    m_exportMeshAction->setShortcut(QKeySequence(tr("Ctrl+S")));
    m_exportMeshAction->setEnabled(false);
    connect(m_exportMeshAction, &QAction::triggered, this, [this]() { exportMesh(nullptr); });
    // Exit goes through close() and so through closeEvent: during a job it waits for the current
    // stage, just as closing the window by its frame does.
    m_exitAction = new QAction(tr("E&xit"), this);
    m_exitAction->setShortcut(QKeySequence(tr("Ctrl+Q")));
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    m_removeExternalTetsAction =
        make(tr("&Remove External Tets"), nullptr, true, &MainWindow::removeExternalTets);
    m_removeLockedTetsAction = make(tr("&Remove Locked Tets"), nullptr, true, &MainWindow::removeLockedTets);
    m_computeAnglesAction = make(tr("Dihedral Angles"), nullptr, true, &MainWindow::computeMeshAngles);
    m_resetCameraAction = make(tr("&Reset Camera"), nullptr, false, &MainWindow::resetCamera);

    // These actions belong to the docks and follow their visibility, so hiding a dock by its own
    // close button also clears the check mark in the menu.
    m_mesherToggleAction = m_mesherDock->toggleViewAction();
    m_mesherToggleAction->setCheckable(true);
    m_viewOptionsToggleAction = m_viewOptionsDock->toggleViewAction();
    m_viewOptionsToggleAction->setCheckable(true);
    m_testDataToggleAction = m_testDataDock->toggleViewAction();
    m_testDataToggleAction->setCheckable(true);
    // This dock starts hidden and is brought up from the Tools menu.
    m_testDataToggleAction->setChecked(false);
    m_testDataDock->hide();
    m_sizingFieldToggleAction = m_sizingFieldDock->toggleViewAction();
    m_sizingFieldToggleAction->setCheckable(true);

    m_aboutAction = make(tr("&About"), nullptr, true, &MainWindow::about);
    m_aboutAction->setStatusTip(tr("Show the About box"));
}

void MainWindow::createMenus() {
    m_fileMenu = new QMenu(tr("&File"), this);
    m_fileMenu->addAction(m_importVolumeAction);
    m_fileMenu->addAction(m_importSizingFieldAction);
    m_fileMenu->addAction(m_importMeshAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exportMeshAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_closeAction);
    m_fileMenu->addAction(m_closeAllAction);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exitAction);

    m_editMenu = new QMenu(tr("&Edit"), this);
    m_editMenu->addAction(m_removeExternalTetsAction);
    m_editMenu->addAction(m_removeLockedTetsAction);

    m_computeMenu = new QMenu(tr("&Compute"), this);
    m_computeMenu->addAction(m_computeAnglesAction);

    m_viewMenu = new QMenu(tr("&View"), this);
    m_viewMenu->addAction(m_resetCameraAction);

    m_toolsMenu = new QMenu(tr("&Tools"), this);
    m_toolsMenu->addAction(m_sizingFieldToggleAction);
    m_toolsMenu->addAction(m_testDataToggleAction);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_mesherToggleAction);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_viewOptionsToggleAction);
    m_toolsMenu->addSeparator();

    // Starts empty: addWindow puts in one entry for each sub-window, and the entry leaves when its
    // window is deleted.
    m_windowsMenu = new QMenu(tr("&Windows"), this);

    m_helpMenu = new QMenu(tr("&Help"), this);
    m_helpMenu->addAction(m_aboutAction);

    // The order in this list is the order in the menu bar. addMenu does not take ownership; the
    // menus are children of this window and go with it.
    for (QMenu* menu :
         {m_fileMenu, m_editMenu, m_computeMenu, m_viewMenu, m_toolsMenu, m_windowsMenu, m_helpMenu})
        menuBar()->addMenu(menu);
}

// The object is not owned and must outlive its use here. Passing null brings Qt's own dialogs
// back.
void MainWindow::setFileDialogs(FileDialogs* dialogs) {
    m_fileDialogs = dialogs;
}

FileDialogs* MainWindow::dialogs() const {
    return m_fileDialogs ? m_fileDialogs : &qtDialogs();
}

QString MainWindow::workingDirectory() const {
    return QDir::currentPath();
}

MeshWindow* MainWindow::activeWindow() const {
    // The current sub-window, not only while the application has the keyboard: a file dialog or
    // another program in front must not make the commands lose their window.
    return m_mdiArea ? meshWindowOf(m_mdiArea->currentSubWindow()) : nullptr;
}

// ---- windows

void MainWindow::addWindow(MeshWindow* window, const QString& title) {
    QMdiSubWindow* sub = m_mdiArea->addSubWindow(window);
    // Closing the window deletes it, which is why the commands that keep a window across a dialog
    // or a job hold it in a QPointer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
    m_closeAction->setEnabled(true);
    m_closeAllAction->setEnabled(true);
    // The entry belongs to the window and leaves the menu with it.
    auto* entry = new QAction(title, window);
    // Naming the window as the context ends the connection together with it, so the captured
    // pointer is not used after the window is gone.
    connect(entry, &QAction::triggered, window, [window]() { window->setFocus(); });
    m_windowsMenu->addAction(entry);
    m_mdiArea->setActiveSubWindow(sub);
}

void MainWindow::createWindow(Rivel::Volume* volume, const QString& title) {
    if (!volume) return;
    auto* window = new MeshWindow(this);
    window->setVolume(volume);
    // setVolume can leave the window with a mesher, and from here on m_meshers owns it. It is
    // entered only once, because the destructor deletes every entry and a duplicate would be
    // deleted twice.
    if (window->m_mesher &&
        std::find(m_meshers.begin(), m_meshers.end(), window->m_mesher) == m_meshers.end())
        m_meshers.push_back(window->m_mesher);
    addWindow(window, title);
}

// Unlike the overload for a volume, this one adds nothing to m_meshers. It does not register the
// mesh either: importMesh hands it to the data manager itself.
void MainWindow::createWindow(Rivel::TetMesh* mesh, const QString& title) {
    if (!mesh) return;
    auto* window = new MeshWindow(this);
    window->m_cameraType = 0;
    window->initializeCamera();
    window->setMesh(mesh);
    addWindow(window, title);
}

void MainWindow::subWindowClosed() {}

void MainWindow::closeSubWindow() {
    if (QMdiSubWindow* sub = m_mdiArea->currentSubWindow()) sub->close();
}

void MainWindow::closeAllSubWindows() {
    m_mdiArea->closeAllSubWindows();
}

// Derives the enabled state afresh from the sub-window and from whether a job runs, so it can be
// called at any time and as often as needed. `sub` may be null, which disables the commands that
// need a window. `announce` is true for a real activation only; updateActions passes false so that
// a job's start or a changed mesh list does not print the line again.
void MainWindow::applyActivation(QMdiSubWindow* sub, bool announce) {
    // While a job runs, nothing that reads or changes data starts.
    const bool free = !(m_jobs && m_jobs->running());
    if (MeshWindow* window = meshWindowOf(sub)) {
        if (announce) std::cout << "Rivel Widget has Volume from Window" << std::endl;
        // A window that shows only a volume has no mesh to export. The camera command further down
        // does not depend on `free` and stays available while a job runs.
        m_exportMeshAction->setEnabled(free && window->m_mesh != nullptr);
        m_importSizingFieldAction->setEnabled(free);
        m_resetCameraAction->setEnabled(true);
    } else {
        m_importSizingFieldAction->setEnabled(false);
        m_exportMeshAction->setEnabled(false);
        m_resetCameraAction->setEnabled(false);
    }
    // The view options rebuild the window's buffers from its mesh: not while a job changes it.
    MeshWindow* window = meshWindowOf(sub);
    // The dock's content is disabled and not the dock, so it can still be moved or hidden. Only
    // the given window counts: with a window that is not busy, the options stay usable during a
    // job.
    m_viewOptionsDock->widget()->setEnabled(!(window && window->isBusy()));
}

// subWindowActivated also comes with null, for instance when the last sub-window has closed; then
// the window commands are disabled and there is nothing to recompose.
void MainWindow::focus(QMdiSubWindow* sub) {
    applyActivation(sub, true);
    if (MeshWindow* window = meshWindowOf(sub)) window->recompose();
}

// For changes that come without an activation: a new mesh list, changed materials, a job's start
// or end.
void MainWindow::updateActions() {
    if (m_mdiArea) applyActivation(m_mdiArea->currentSubWindow(), false);
}

void MainWindow::resetCamera() {
    if (MeshWindow* window = activeWindow()) window->resetView();
}

void MainWindow::about() {
    QMessageBox::about(this, tr("About Rivel 2.0 Beta"),
                       tr("<b>Rivel 2.0 Beta</b><br>"
                          "<a href=\"https://www.qt.io\">Built with Qt</a><br>"
                          "<a href=\"http://teem.sourceforge.net/nrrd/\">NRRD files read through Teem</a><br>"
                          "Written by the Rivel developers"
                          "<p></p>"));
}

// ---- ownership

void MainWindow::releaseVolume(Rivel::Volume* volume) {
    // Everything that refers to the volume lets go of it in this order: the dock forgets the
    // meshers, the windows are emptied and closed, and only then are the meshers deleted. Deleting
    // them earlier would leave the dock or a window with a dangling pointer. The meshers concerned
    // are gathered first because m_meshers shrinks at the end.
    std::vector<Rivel::RivelMesher*> going;
    for (Rivel::RivelMesher* mesher : m_meshers)
        if (mesher->getVolume() == volume) going.push_back(mesher);
    for (Rivel::RivelMesher* mesher : going) m_mesherDock->forgetMesher(mesher);
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) {
        MeshWindow* window = meshWindowOf(sub);
        if (!window) continue;
        // Either link is enough: a window that held only one of the meshers would still point to
        // something deleted below.
        const bool showsVolume = window->m_volume == volume ||
                                 std::find(going.begin(), going.end(), window->m_mesher) != going.end();
        if (!showsVolume) continue;
        // The window is only deleted later; until then it must hold nothing that is about to go.
        window->m_volume = nullptr;
        window->m_mesher = nullptr;
        sub->close();
    }
    for (Rivel::RivelMesher* mesher : going) {
        // `going` was filled from m_meshers, so the search finds its entry. The entry leaves the
        // list before the mesher is deleted.
        m_meshers.erase(std::find(m_meshers.begin(), m_meshers.end(), mesher));
        delete mesher;
    }
}

// Runs after the materials of a volume have changed. Windows on the volume drop their mesh and
// take the volume anew, and the mesher of each such window is noted; the meshers left over are
// then handed the volume directly.
void MainWindow::restartMeshing(Rivel::Volume* volume) {
    // A lattice labelled with the old materials must not be cut with the new ones.
    std::vector<Rivel::RivelMesher*> restarted;
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) {
        MeshWindow* window = meshWindowOf(sub);
        if (!window || window->m_volume != volume) continue;
        window->m_mesh = nullptr; // the mesh stays listed; the window shows the volume again
        window->setVolume(volume);
        window->updateMesh();
        window->updateGL();
        if (window->m_mesher) restarted.push_back(window->m_mesher);
    }
    // Meshers that no window above has dealt with. With meshers A and B on this volume and one
    // window that uses A, the first loop notes A and this one calls setVolume on B alone.
    for (Rivel::RivelMesher* mesher : m_meshers)
        if (mesher->getVolume() == volume &&
            std::find(restarted.begin(), restarted.end(), mesher) == restarted.end())
            mesher->setVolume(volume);
    m_mesherDock->update();
    // The windows above have lost their mesh, so Export Mesh may have to be disabled for the
    // current one.
    updateActions();
    // The material rows follow the active window's new count.
    m_viewOptionsDock->focus(m_mdiArea->currentSubWindow());
}

// ---- import

void MainWindow::openTestVolume(Rivel::Volume* volume) {
    // `volume` must not be null. Its materials are registered before the volume that refers to
    // them, in the same order as in importVolume, and the window comes last.
    for (Rivel::AbstractScalarField* material : volume->m_materials) m_dataManager->addField(material);
    m_dataManager->addVolume(volume);
    createWindow(volume, fromObjectName(volume->name()));
}

void MainWindow::importVolume() {
    // Asked before the dialog opens, so that the user does not choose files for a command that
    // will be refused. start() makes the same check once more.
    if (m_jobs->refuseIfRunning(tr("Import Volume"))) return;
    const QStringList names = dialogs()->getOpenFileNames(this, tr("Select Indicator Functions"),
                                                          workingDirectory(), tr("NRRD (*.nrrd)"));
    if (names.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& name : names) paths.push_back(toFileName(name));
    struct Loaded {
        std::vector<Rivel::AbstractScalarField*> fields;
        std::string why;
    };
    // This function returns while the files are still being read, so the result cannot live on its
    // stack. Both lambdas copy the shared_ptr and thereby see the same Loaded; the worker fills
    // it, and `then` reads it after the worker has been joined.
    auto loaded = std::make_shared<Loaded>();
    JobRunner::Job job;
    job.name = tr("Import Volume");
    job.steps.push_back({job.name,
                         [paths, loaded] {
                             // Taken right before the loader starts, so that the first line after
                             // it is the loader's reason and not an older message.
                             const std::uint64_t mark = ErrorLines::mark();
                             loaded->fields = loadNRRDFiles(paths, true);
                             if (loaded->fields.empty()) loaded->why = ErrorLines::firstSince(mark);
                             // A single indicator function gets its complement as a second
                             // material. One file whose field is named "a" gives the materials "a"
                             // and "a-inverse"; with two or more fields nothing is added.
                             if (loaded->fields.size() == 1) {
                                 auto* inverse = new ComplementField(loaded->fields[0]);
                                 inverse->name = loaded->fields[0]->name + "-inverse";
                                 loaded->fields.push_back(inverse);
                             }
                             // Also returned when nothing was loaded: `then` runs whatever the
                             // work returns, and it recognises the failure by the empty `fields`.
                             return true;
                         },
                         [this, loaded] {
                             if (loaded->fields.empty()) {
                                 std::cerr << "Failed to load image data." << std::endl;
                                 reportFailure("Failed to load image data", loaded->why);
                                 return;
                             }
                             for (Rivel::AbstractScalarField* field : loaded->fields)
                                 m_dataManager->addField(field);
                             auto* volume = new Rivel::Volume(loaded->fields, 0, 0, 0);
                             volume->setName("Volume");
                             m_dataManager->addVolume(volume);
                             createWindow(volume, "Volume");
                         }});
    m_jobs->start(std::move(job));
}

void MainWindow::importSizingField() {
    // The file dialog runs an event loop of its own, in which the window may be closed. The
    // QPointer then turns null, which is why window and volume are tested again after the dialog.
    QPointer<MeshWindow> window = activeWindow();
    if (!window || !window->m_volume) return;
    if (m_jobs->refuseIfRunning(tr("Import Sizing Field"))) return;
    const QString name =
        dialogs()->getOpenFileName(this, tr("Select Sizing Field"), workingDirectory(), tr("NRRD (*.nrrd)"));
    if (name.isEmpty() || !window || !window->m_volume) return;
    Rivel::Volume* volume = window->m_volume;
    const std::uint64_t mark = ErrorLines::mark();
    // Read right here on the GUI thread and not as a job, so the call blocks until the file has
    // been read or refused.
    Rivel::ScalarField<float>* field = loadNRRDFile(toFileName(name), true);
    if (!field) {
        // The loader has said why; the volume keeps the sizing field it had.
        const std::string why = ErrorLines::firstSince(mark);
        std::cerr << "Sizing Field not set: the volume keeps its sizing field." << std::endl;
        // With a reason R the status bar says "Sizing Field not set: R; the volume keeps its
        // sizing field"; without one the "; " is left out and the second half follows the colon
        // directly.
        reportFailure("Sizing Field not set", why + (why.empty() ? "" : "; ") + "the volume keeps its sizing field");
        return;
    }
    // The refusal comes back as text, and an empty one means that the field is accepted. A refused
    // field has been given neither to the volume nor to the data manager, so it has to be deleted
    // here.
    const std::string refusal = sizingFieldRefusal(field, *volume);
    if (!refusal.empty()) {
        const std::string line =
            "Sizing Field not set: " + toFileName(name) + ": " + refusal + "; the volume keeps its sizing field.";
        std::cerr << line << std::endl;
        m_jobs->reportFailure(QString::fromStdString(line));
        DataManager::deleteField(field);
        return;
    }
    // Named after its file, as the imported materials are: the volume's sizing tile shows it.
    field->name = condensed(toFileName(name));
    // A field imported or computed for this volume alone goes when it is replaced.
    m_dataManager->replaceSizingField(volume, field);
    std::cout << "Sizing Field Set" << std::endl;
    // The volume's item shows its new sizing field.
    emit m_dataManager->dataChanged();
}

void MainWindow::importMesh() {
    if (m_jobs->refuseIfRunning(tr("Import Mesh"))) return;
    const QStringList names = dialogs()->getOpenFileNames(this, tr("Import Tetgen Mesh"), workingDirectory(),
                                                          tr("Tetgen Mesh (*.node *.ele)"));
    // A mesh is a pair of files. Any other number ends the command without a message, and that
    // includes the empty list of a cancelled dialog.
    if (names.size() != 2) return;
    QString nodeFile, eleFile;
    for (const QString& name : names) {
        // For "mesh.1.node" the last dot gives "node". A name without a dot is compared whole. The
        // comparison respects case, so "NODE" ends in the error below.
        const int dot = name.lastIndexOf('.');
        const QString extension = dot < 0 ? name : name.mid(dot + 1);
        if (extension == "ele") {
            eleFile = name;
        } else if (extension == "node") {
            nodeFile = name;
        } else {
            std::cerr << "Invalid input extension!\n" << std::endl;
            reportFailure("Invalid input extension", toFileName(name) + " is neither a .node nor an .ele file");
            return;
        }
    }
    // Two files of the same kind pass the loop, the second replacing the first, and leave the
    // other name empty.
    if (nodeFile.isEmpty() || eleFile.isEmpty()) return;
    struct Read {
        Rivel::TetMesh* mesh = nullptr;
        std::string why;
    };
    // Carries the mesh or the reason from the worker to `then`. A null mesh is the sign of
    // failure, so the work returns true in both cases.
    auto read = std::make_shared<Read>();
    const std::string node = toFileName(nodeFile), ele = toFileName(eleFile);
    JobRunner::Job job;
    job.name = tr("Import Mesh");
    job.steps.push_back({job.name,
                         [node, ele, read] {
                             // The reader refuses, with the file and line, anything it cannot read
                             // or that the adjacency build could not take.
                             const std::uint64_t mark = ErrorLines::mark();
                             read->mesh = Rivel::TetMesh::createFromNodeElePair(node, ele);
                             if (!read->mesh) {
                                 read->why = ErrorLines::firstSince(mark);
                                 return true;
                             }
                             std::cout << "Mesh successfully imported!" << std::endl;
                             // Still on the worker and before anyone else has the mesh: the window
                             // and the data manager receive it with its faces and incidences
                             // already built.
                             read->mesh->constructFaces();
                             read->mesh->constructBottomUpIncidences(false);
                             return true;
                         },
                         [this, read] {
                             if (!read->mesh) {
                                 std::cerr << "Invalid Mesh" << std::endl;
                                 reportFailure("Invalid Mesh", read->why);
                                 return;
                             }
                             createWindow(read->mesh, "New Mesh");
                             m_dataManager->addMesh(read->mesh);
                         }});
    m_jobs->start(std::move(job));
}

// ---- export

void MainWindow::exportMesh(Rivel::TetMesh* mesh) {
    // The menu action passes null and means the mesh of the active window; the data-manager dock
    // names the mesh itself, which needs no window.
    if (!mesh) {
        MeshWindow* window = activeWindow();
        if (!window || !window->m_mesh) return;
        mesh = window->m_mesh;
    }
    if (m_jobs->refuseIfRunning(tr("Export Mesh"))) return;
    const QString tetgen = tr("Tetgen (*.node)"), ply = tr("Surface PLY (*.ply)"),
                  matlab = tr("Matlab (*.mat)"), morvix = tr("Morvix (*.pts)");
    QString selected;
    const QString name = dialogs()->getSaveFileName(
        this, tr("Save Mesh As"), workingDirectory() + "/" + fromObjectName(mesh->name),
        tetgen + ";;" + ply + ";;" + matlab + ";;" + morvix, &selected);
    const std::string base = toFileName(name);
    // The writers add their own suffixes and report a file they cannot write.
    std::function<void()> write;
    // The filter chosen in the dialog decides the format, not the suffix typed: "a.ply" saved
    // under the Tetgen filter goes to writeNodeEle. After a cancel `selected` is empty and matches
    // none of the four, so `write` stays empty and the command ends at the test below. Mesh and
    // base name are captured by value because the writer runs after this function has returned.
    if (selected == tetgen)
        write = [mesh, base] { mesh->writeNodeEle(base, true, true, false); };
    else if (selected == ply)
        write = [mesh, base] { mesh->writePly(base, true); };
    else if (selected == matlab)
        write = [mesh, base] { mesh->writeMatlab(base, true); };
    else if (selected == morvix)
        write = [mesh, base] { mesh->writePtsEle(base, true); };
    if (!write) return;
    auto why = std::make_shared<std::string>();
    JobRunner::Job job;
    job.name = tr("Export Mesh");
    // Lets jobRunningChanged find the windows that show this mesh and mark them busy while it is
    // being written.
    job.mesh = mesh;
    job.steps.push_back({job.name,
                         [write, why] {
                             // The writers' outcome is read from standard error alone: a line
                             // finished between this mark and the end of the write counts as a
                             // failure, and the last one goes to the status bar. With no such
                             // line, `then` does nothing.
                             const std::uint64_t mark = ErrorLines::mark();
                             write();
                             *why = ErrorLines::lastSince(mark);
                             return true;
                         },
                         [this, why] {
                             if (!why->empty()) m_jobs->reportFailure(QString::fromStdString(*why));
                         }});
    m_jobs->start(std::move(job));
}

void MainWindow::exportField(Rivel::FloatField* field) {
    std::cout << "Exporting Field!!" << std::endl;
    if (!field) return;
    if (m_jobs->refuseIfRunning(tr("Export Field"))) return;
    QString selected;
    const QString name = dialogs()->getSaveFileName(this, tr("Save Mesh As"),
                                                    workingDirectory() + "/" + fromObjectName(field->name),
                                                    tr("NRRD (*.nrrd);"), &selected);
    // The same reading of standard error as in exportMesh, except that the field is saved here on
    // the GUI thread, before the function returns.
    const std::uint64_t mark = ErrorLines::mark();
    saveNRRDFile(field, toFileName(name));
    const std::string why = ErrorLines::lastSince(mark);
    if (!why.empty()) m_jobs->reportFailure(QString::fromStdString(why));
}

// ---- mesh commands

void MainWindow::runMeshCommand(const QString& name, std::function<void(Rivel::TetMesh*)> change,
                                bool changesMesh) {
    // Runs `change` on the active window's mesh as a job of one step. With `changesMesh` the
    // worker also builds the new view buffers, so that the GUI thread only has to hand them to the
    // window; without it the window is left as it is. Does nothing when the active window has no
    // mesh.
    MeshWindow* window = activeWindow();
    if (!window || !window->m_mesh) return;
    if (m_jobs->refuseIfRunning(name)) return;
    Rivel::TetMesh* mesh = window->m_mesh;
    // The window may be closed while the job runs; `then` finds this pointer null in that case and
    // shows nothing.
    QPointer<MeshWindow> view = window;
    // Read now, on the GUI thread, because a step's work must not touch a widget. The worker uses
    // this copy, so a later change of the options does not reach a running job.
    const MeshBuffers::Options options = window->bufferOptions();
    const Rivel::RivelMesher* mesher = window->m_mesher;
    // Filled by the worker and moved out by `then`. The lambdas capture by value, and what they
    // copy is the pointer, so both work on the same buffers.
    auto buffers = std::make_shared<MeshBuffers::ViewBuffers>();
    JobRunner::Job job;
    job.name = name;
    job.mesh = mesh;
    job.steps.push_back({name,
                         [=] {
                             change(mesh);
                             if (changesMesh)
                                 *buffers = MeshBuffers::buildViewBuffers(mesh, options,
                                                                          MeshWindow::progressOf(mesher));
                             return true;
                         },
                         [=] {
                             if (!changesMesh) return;
                             // The window shows the mesh anew (the camera reset, as for any mesh
                             // handed to it), and its item in the data-manager dock its new counts.
                             if (view) view->showMesh(mesh, std::move(*buffers));
                             // Sent also when the window has been closed meanwhile, since the mesh
                             // has changed all the same.
                             emit m_dataManager->dataChanged();
                         }});
    m_jobs->start(std::move(job));
}

void MainWindow::removeExternalTets() {
    runMeshCommand(
        tr("Remove External Tets"), [](Rivel::TetMesh* mesh) { mesh->removeExternalTets(); }, true);
}

void MainWindow::removeLockedTets() {
    runMeshCommand(
        tr("Remove Locked Tets"), [](Rivel::TetMesh* mesh) { mesh->removeLockedTets(); }, true);
}

// Passes false for `changesMesh`: the results go to the console, and the window keeps its buffers
// and its camera.
void MainWindow::computeMeshAngles() {
    runMeshCommand(
        tr("Dihedral Angles"),
        [](Rivel::TetMesh* mesh) {
            mesh->computeAngles();
            // Default notation, whatever an earlier vec3 left std::cout in.
            std::ostringstream lines;
            lines << "Min Angle: " << mesh->min_angle << " degrees.\n"
                  << "Max Angle: " << mesh->max_angle << " degrees.\n"
                  << "Tets below " << Rivel::TetMesh::SMALL_ANGLE << " degrees: " << mesh->small_angle_tets
                  << ".\n";
            std::cout << lines.str() << std::flush;
        },
        false);
}

// ---- long work

void MainWindow::reportFailure(const std::string& what, const std::string& why) {
    // "Invalid Mesh" without a reason becomes "Invalid Mesh."; with the reason R it becomes
    // "Invalid Mesh: R". The text travels through the runner's commandFailed signal to
    // showFailure, the same way a refused command takes. Nothing is printed here; the callers
    // write their own console lines.
    m_jobs->reportFailure(QString::fromStdString(why.empty() ? what + "." : what + ": " + why));
}

void MainWindow::showFailure(const QString& reason) {
    // Flag and clock protect the message together: showJobStatus leaves it alone for four seconds,
    // and the "done" line at a job's end does not replace it. The next job to start clears the
    // flag.
    m_failureShown = true;
    m_failureClock.start();
    statusBar()->showMessage(reason);
}

void MainWindow::showJobStatus() {
    if (!m_jobs->running()) return;
    // A failure just reported (a refused command) stays readable for a while.
    if (m_failureShown && m_failureClock.elapsed() < 4000) return;
    // Gives, for example, "Import Mesh — 3 s". The seconds are whole, so during one stage most
    // ticks of the timer find the same text and stop at the comparison below.
    QString text = tr("%1 \u2014 %2 s").arg(m_jobs->stage()).arg(m_jobs->stageSeconds());
    if (m_closeWhenDone) text += tr("; the window closes when it is done");
    // Every change composes the whole window anew: at most one change per tick of the status
    // timer, which brings the rest (a stage shorter than that may pass unnamed).
    if (statusBar()->currentMessage() == text) return;
    // An invalid clock means that nothing has been held back yet, so the text appears at once;
    // jobRunningChanged and closeEvent invalidate it for that purpose. Otherwise a stage that
    // begins 100 ms after the last change has to wait for a later tick.
    if (m_statusClock.isValid() && m_statusClock.elapsed() < m_statusTimer->interval()) return;
    statusBar()->showMessage(text);
    m_statusClock.start();
}

void MainWindow::jobRunningChanged(bool running) {
    if (running) {
        // Kept for the "done" line: when the runner reports the end it has already let go of the
        // job, and its name() is empty.
        m_jobName = m_jobs->name();
        m_failureShown = false;
        m_statusClock.invalidate();
        setCursor(Qt::BusyCursor);
        m_statusTimer->start();
        // The runner sends this signal before the first step begins. stage() names that step
        // already, and stageSeconds() gives 0 because the stage clock has not been started.
        showJobStatus();
    } else {
        m_statusTimer->stop();
        unsetCursor();
        // A failure reported during the job stays in place of this line. Otherwise a job of 2340
        // ms reads "done in 2.3 s" for ten seconds; jobSeconds() gives the stored duration of the
        // job just ended.
        if (!m_failureShown)
            statusBar()->showMessage(
                tr("%1 done in %2 s").arg(m_jobName).arg(m_jobs->jobSeconds(), 0, 'f', 1), 10000);
    }
    // What would touch the job's data waits for it; the windows that show it paint what they have.
    for (QAction* action : {m_importVolumeAction, m_importMeshAction, m_removeExternalTetsAction,
                            m_removeLockedTetsAction, m_computeAnglesAction})
        action->setEnabled(!running);
    // The items, not the column: it still scrolls.
    if (auto* column = m_dataManagerDock->findChild<QScrollArea*>()) column->widget()->setEnabled(!running);
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList())
        if (MeshWindow* window = meshWindowOf(sub)) {
            // The null tests matter: a job that names no mesher or no mesh would otherwise match
            // each window whose own pointer is null. At the end of a job both are null, and each
            // window is set back to not busy.
            const bool showsJobData = (m_jobs->busyMesher() && window->m_mesher == m_jobs->busyMesher()) ||
                                      (m_jobs->busyMesh() && window->m_mesh == m_jobs->busyMesh());
            window->setBusy(running && showsJobData);
        }
    // After the loop above, because applyActivation asks the current window whether it is busy
    // before it enables the view options.
    updateActions();
    if (!running && m_closeWhenDone) {
        // Cleared first, so that the request is used up by this one call. The runner has dropped
        // the job by now, so closeEvent finds nothing running and lets the window go.
        m_closeWhenDone = false;
        close();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_jobs && m_jobs->running()) {
        // Work is not cut off in the middle of a stage: the window goes once the current one is
        // done (the stages after it are skipped), with everything it made registered.
        m_closeWhenDone = true;
        // Only sets a flag and returns at once. The event is then ignored, and the window stays
        // until the end of the job calls close() again from jobRunningChanged.
        m_jobs->stopAfterStage();
        // A failure shown less than four seconds ago would otherwise hold back the note that the
        // window is about to close.
        m_failureShown = false;
        m_statusClock.invalidate(); // said at once
        showJobStatus();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
