#include "MainWindow.h"

#include <QAction>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <iostream>
#include <sstream>

#include "ComplementField.h"
#include "DataManager.h"
#include "DataManagerWidget.h"
#include "FileDialogs.h"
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
    connect(m_dataManager, &DataManager::volumeAboutToBeRemoved, this, &MainWindow::releaseVolume);
    connect(m_dataManager, &DataManager::volumeMaterialsChanged, this, &MainWindow::restartMeshing);
    connect(m_dataManager, &DataManager::meshListChanged, this, &MainWindow::updateActions);
    createDockWindows();
    createActions();
    createMenus();
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_viewOptionsDock, &MeshViewOptionsWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_mesherDock, &RivelWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_sizingFieldDock, &SizingFieldWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_dataManagerDock, &DataManagerWidget::focus);
    connect(m_mdiArea, &QMdiArea::subWindowActivated, m_testDataDock, &TestDataWidget::focus);
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    m_instance = this;
}

MainWindow::~MainWindow() {
    // Windows first (they show volumes and meshes), then the meshers, then the data itself.
    if (m_mesherDock)
        for (Rivel::RivelMesher* mesher : m_meshers) m_mesherDock->forgetMesher(mesher);
    if (m_mdiArea) {
        for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) delete sub;
    }
    for (Rivel::RivelMesher* mesher : m_meshers) delete mesher;
    m_meshers.clear();
    if (m_dataManager) {
        m_dataManager->release();
        delete m_dataManager;
        m_dataManager = nullptr;
    }
    if (m_instance == this) m_instance = nullptr;
}

void MainWindow::createDockWindows() {
    m_mesherDock = new RivelWidget(this, m_dataManager);
    m_dataManagerDock = new DataManagerWidget(this);
    m_sizingFieldDock = new SizingFieldWidget(this);
    m_viewOptionsDock = new MeshViewOptionsWidget(this);
    m_testDataDock = new TestDataWidget(this);
    connect(m_testDataDock, &TestDataWidget::fieldMade, m_dataManager, &DataManager::addField);
    connect(m_testDataDock, &TestDataWidget::volumeLoaded, this, &MainWindow::openTestVolume);
    addDockWidget(Qt::LeftDockWidgetArea, m_sizingFieldDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_testDataDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_mesherDock);
    addDockWidget(Qt::RightDockWidgetArea, m_dataManagerDock);
    addDockWidget(Qt::RightDockWidgetArea, m_viewOptionsDock);
}

void MainWindow::createActions() {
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
    m_exportMeshAction = new QAction(tr("&Export Mesh"), this);
    m_exportMeshAction->setShortcut(QKeySequence(tr("Ctrl+S")));
    m_exportMeshAction->setEnabled(false);
    connect(m_exportMeshAction, &QAction::triggered, this, [this]() { exportMesh(nullptr); });
    m_exitAction = new QAction(tr("E&xit"), this);
    m_exitAction->setShortcut(QKeySequence(tr("Ctrl+Q")));
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    m_removeExternalTetsAction =
        make(tr("&Remove External Tets"), nullptr, true, &MainWindow::removeExternalTets);
    m_removeLockedTetsAction = make(tr("&Remove Locked Tets"), nullptr, true, &MainWindow::removeLockedTets);
    m_computeAnglesAction = make(tr("Dihedral Angles"), nullptr, true, &MainWindow::computeMeshAngles);
    m_resetCameraAction = make(tr("&Reset Camera"), nullptr, false, &MainWindow::resetCamera);

    m_mesherToggleAction = m_mesherDock->toggleViewAction();
    m_mesherToggleAction->setCheckable(true);
    m_viewOptionsToggleAction = m_viewOptionsDock->toggleViewAction();
    m_viewOptionsToggleAction->setCheckable(true);
    m_testDataToggleAction = m_testDataDock->toggleViewAction();
    m_testDataToggleAction->setCheckable(true);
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

    m_windowsMenu = new QMenu(tr("&Windows"), this);

    m_helpMenu = new QMenu(tr("&Help"), this);
    m_helpMenu->addAction(m_aboutAction);

    for (QMenu* menu :
         {m_fileMenu, m_editMenu, m_computeMenu, m_viewMenu, m_toolsMenu, m_windowsMenu, m_helpMenu})
        menuBar()->addMenu(menu);
}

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
    window->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
    m_closeAction->setEnabled(true);
    m_closeAllAction->setEnabled(true);
    // The entry belongs to the window and leaves the menu with it.
    auto* entry = new QAction(title, window);
    connect(entry, &QAction::triggered, window, [window]() { window->setFocus(); });
    m_windowsMenu->addAction(entry);
    m_mdiArea->setActiveSubWindow(sub);
}

void MainWindow::createWindow(Rivel::Volume* volume, const QString& title) {
    if (!volume) return;
    auto* window = new MeshWindow(this);
    window->setVolume(volume);
    if (window->m_mesher &&
        std::find(m_meshers.begin(), m_meshers.end(), window->m_mesher) == m_meshers.end())
        m_meshers.push_back(window->m_mesher);
    addWindow(window, title);
}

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

void MainWindow::applyActivation(QMdiSubWindow* sub, bool announce) {
    if (MeshWindow* window = meshWindowOf(sub)) {
        if (announce) std::cout << "Rivel Widget has Volume from Window" << std::endl;
        m_exportMeshAction->setEnabled(window->m_mesh != nullptr);
        m_importSizingFieldAction->setEnabled(true);
        m_resetCameraAction->setEnabled(true);
    } else {
        m_importSizingFieldAction->setEnabled(false);
        m_exportMeshAction->setEnabled(false);
        m_resetCameraAction->setEnabled(false);
    }
}

void MainWindow::focus(QMdiSubWindow* sub) {
    applyActivation(sub, true);
    if (MeshWindow* window = meshWindowOf(sub)) window->recompose();
}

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
    std::vector<Rivel::RivelMesher*> going;
    for (Rivel::RivelMesher* mesher : m_meshers)
        if (mesher->getVolume() == volume) going.push_back(mesher);
    for (Rivel::RivelMesher* mesher : going) m_mesherDock->forgetMesher(mesher);
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) {
        MeshWindow* window = meshWindowOf(sub);
        if (!window) continue;
        const bool showsVolume = window->m_volume == volume ||
                                 std::find(going.begin(), going.end(), window->m_mesher) != going.end();
        if (!showsVolume) continue;
        // The window is only deleted later; until then it must hold nothing that is about to go.
        window->m_volume = nullptr;
        window->m_mesher = nullptr;
        sub->close();
    }
    for (Rivel::RivelMesher* mesher : going) {
        m_meshers.erase(std::find(m_meshers.begin(), m_meshers.end(), mesher));
        delete mesher;
    }
}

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
    for (Rivel::RivelMesher* mesher : m_meshers)
        if (mesher->getVolume() == volume &&
            std::find(restarted.begin(), restarted.end(), mesher) == restarted.end())
            mesher->setVolume(volume);
    m_mesherDock->update();
    updateActions();
    // The material rows follow the active window's new count.
    m_viewOptionsDock->focus(m_mdiArea->currentSubWindow());
}

// ---- import

void MainWindow::openTestVolume(Rivel::Volume* volume) {
    for (Rivel::AbstractScalarField* material : volume->m_materials) m_dataManager->addField(material);
    m_dataManager->addVolume(volume);
    createWindow(volume, fromObjectName(volume->name()));
}

void MainWindow::importVolume() {
    const QStringList names = dialogs()->getOpenFileNames(this, tr("Select Indicator Functions"),
                                                          workingDirectory(), tr("NRRD (*.nrrd)"));
    if (names.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& name : names) paths.push_back(toFileName(name));
    std::vector<Rivel::AbstractScalarField*> fields = loadNRRDFiles(paths, true);
    if (fields.empty()) {
        std::cerr << "Failed to load image data." << std::endl;
        return;
    }
    if (fields.size() == 1) {
        auto* inverse = new ComplementField(fields[0]);
        inverse->name = fields[0]->name + "-inverse";
        fields.push_back(inverse);
    }
    for (Rivel::AbstractScalarField* field : fields) m_dataManager->addField(field);
    auto* volume = new Rivel::Volume(fields, 0, 0, 0);
    volume->setName("Volume");
    m_dataManager->addVolume(volume);
    createWindow(volume, "Volume");
}

void MainWindow::importSizingField() {
    QPointer<MeshWindow> window = activeWindow();
    if (!window || !window->m_volume) return;
    const QString name =
        dialogs()->getOpenFileName(this, tr("Select Sizing Field"), workingDirectory(), tr("NRRD (*.nrrd)"));
    if (name.isEmpty() || !window || !window->m_volume) return;
    Rivel::Volume* volume = window->m_volume;
    Rivel::ScalarField<float>* field = loadNRRDFile(toFileName(name), true);
    if (!field) {
        // The loader has said why; the volume keeps the sizing field it had.
        std::cerr << "Sizing Field not set: the volume keeps its sizing field." << std::endl;
        return;
    }
    const std::string refusal = sizingFieldRefusal(field, *volume);
    if (!refusal.empty()) {
        std::cerr << "Sizing Field not set: " << toFileName(name) << ": " << refusal
                  << "; the volume keeps its sizing field." << std::endl;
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
    const QStringList names = dialogs()->getOpenFileNames(this, tr("Import Tetgen Mesh"), workingDirectory(),
                                                          tr("Tetgen Mesh (*.node *.ele)"));
    if (names.size() != 2) return;
    QString nodeFile, eleFile;
    for (const QString& name : names) {
        const int dot = name.lastIndexOf('.');
        const QString extension = dot < 0 ? name : name.mid(dot + 1);
        if (extension == "ele") {
            eleFile = name;
        } else if (extension == "node") {
            nodeFile = name;
        } else {
            std::cerr << "Invalid input extension!\n" << std::endl;
            return;
        }
    }
    if (nodeFile.isEmpty() || eleFile.isEmpty()) return;
    // The reader refuses, with the file and line, anything it cannot read or that the adjacency
    // build could not take.
    Rivel::TetMesh* mesh = Rivel::TetMesh::createFromNodeElePair(toFileName(nodeFile), toFileName(eleFile));
    if (!mesh) {
        std::cerr << "Invalid Mesh" << std::endl;
        return;
    }
    std::cout << "Mesh successfully imported!" << std::endl;
    mesh->constructFaces();
    mesh->constructBottomUpIncidences(false);
    createWindow(mesh, "New Mesh");
    m_dataManager->addMesh(mesh);
}

// ---- export

void MainWindow::exportMesh(Rivel::TetMesh* mesh) {
    if (!mesh) {
        MeshWindow* window = activeWindow();
        if (!window || !window->m_mesh) return;
        mesh = window->m_mesh;
    }
    const QString tetgen = tr("Tetgen (*.node)"), ply = tr("Surface PLY (*.ply)"),
                  matlab = tr("Matlab (*.mat)"), morvix = tr("Morvix (*.pts)");
    QString selected;
    const QString name = dialogs()->getSaveFileName(
        this, tr("Save Mesh As"), workingDirectory() + "/" + fromObjectName(mesh->name),
        tetgen + ";;" + ply + ";;" + matlab + ";;" + morvix, &selected);
    const std::string base = toFileName(name);
    // The writers add their own suffixes and report a file they cannot write.
    if (selected == tetgen)
        mesh->writeNodeEle(base, true, true, false);
    else if (selected == ply)
        mesh->writePly(base, true);
    else if (selected == matlab)
        mesh->writeMatlab(base, true);
    else if (selected == morvix)
        mesh->writePtsEle(base, true);
}

void MainWindow::exportField(Rivel::FloatField* field) {
    std::cout << "Exporting Field!!" << std::endl;
    if (!field) return;
    QString selected;
    const QString name = dialogs()->getSaveFileName(this, tr("Save Mesh As"),
                                                    workingDirectory() + "/" + fromObjectName(field->name),
                                                    tr("NRRD (*.nrrd);"), &selected);
    saveNRRDFile(field, toFileName(name));
}

// ---- mesh commands

void MainWindow::removeExternalTets() {
    MeshWindow* window = activeWindow();
    if (!window || !window->m_mesh) return;
    Rivel::TetMesh* mesh = window->m_mesh;
    mesh->removeExternalTets();
    window->setMesh(mesh);
    // The mesh changed in place: its item in the data-manager dock shows the new counts.
    emit m_dataManager->dataChanged();
}

void MainWindow::removeLockedTets() {
    MeshWindow* window = activeWindow();
    if (!window || !window->m_mesh) return;
    Rivel::TetMesh* mesh = window->m_mesh;
    mesh->removeLockedTets();
    window->setMesh(mesh);
    // The mesh changed in place: its item in the data-manager dock shows the new counts.
    emit m_dataManager->dataChanged();
}

void MainWindow::computeMeshAngles() {
    MeshWindow* window = activeWindow();
    if (!window || !window->m_mesh) return;
    Rivel::TetMesh* mesh = window->m_mesh;
    mesh->computeAngles();
    // Default notation, whatever an earlier vec3 left std::cout in.
    std::ostringstream lines;
    lines << "Min Angle: " << mesh->min_angle << " degrees.\n"
          << "Max Angle: " << mesh->max_angle << " degrees.\n"
          << "Tets below " << Rivel::TetMesh::SMALL_ANGLE << " degrees: " << mesh->small_angle_tets << ".\n";
    std::cout << lines.str() << std::flush;
}
