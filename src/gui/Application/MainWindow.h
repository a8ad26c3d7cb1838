#pragma once
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "ErrorLines.h"
#include "ScalarField.h"
#include "TetMesh.h"
#include "Volume.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

class DataManager;
class DataManagerWidget;
class FileDialogs;
class JobRunner;
class MeshViewOptionsWidget;
class MeshWindow;
class RivelWidget;
class SizingFieldWidget;
class TestDataWidget;

namespace Rivel {
class RivelMesher;
}

// The one top-level window: the MDI area of mesh windows, the docks, the menus, and the commands
// that bring data in and write it out. It hands each dock what the dock works on (the data
// manager, the job runner, the active window) and connects the docks' requests to its commands;
// no dock reaches back for the main window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const QString& title);
    // Only records the instance.
    explicit MainWindow(QWidget* parent);
    ~MainWindow() override;

    static MainWindow* instance() { return m_instance; }
    DataManager* dataManager() const { return m_dataManager; }

    // The mesh window of the MDI area's current sub-window, or null.
    MeshWindow* activeWindow() const;
    // Open a new mesh window; null opens nothing.
    void createWindow(Rivel::Volume* volume, const QString& title);
    void createWindow(Rivel::TetMesh* mesh, const QString& title);

    // The dialogs the file commands use (not owned); null restores Qt's own.
    void setFileDialogs(FileDialogs* dialogs);

    // The meshers the volume windows made. The main window owns them: they outlive their windows
    // (the mesher dock keeps the last one) and go with their volume or with the main window.
    const std::vector<Rivel::RivelMesher*>& meshers() const { return m_meshers; }

    // The long work of every command, one job at a time off the GUI thread.
    JobRunner* jobs() const { return m_jobs; }
    RivelWidget* mesherDock() const { return m_mesherDock; }
    TestDataWidget* testDataDock() const { return m_testDataDock; }
    QMdiArea* mdiArea() const { return m_mdiArea; }

public slots:
    void importVolume();
    void importSizingField();
    void importMesh();
    void exportField(Rivel::FloatField* field);
    void exportMesh(Rivel::TetMesh* mesh = nullptr);
    void subWindowClosed();
    void closeSubWindow();
    void closeAllSubWindows();
    void focus(QMdiSubWindow* sub);
    void about();
    void resetCamera();
    void removeExternalTets();
    void removeLockedTets();
    void computeMeshAngles();

    // Applies the activation rule to the current sub-window again, without its console line: a
    // mesh that reached the active window after it was activated enables Export Mesh.
    void updateActions();

protected:
    // While a job runs, the window closes once the job's current stage is done.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // A job started or ended: what would touch its data is disabled meanwhile, the windows that
    // show that data are busy, the cursor is busy and the status bar counts the stage's seconds.
    void jobRunningChanged(bool running);
    void showJobStatus();
    void showFailure(const QString& reason);
    // A volume is about to be deleted: its windows close and its meshers go.
    void releaseVolume(Rivel::Volume* volume);
    // A volume lost a material: its meshers start over and its windows show the volume alone.
    void restartMeshing(Rivel::Volume* volume);
    // The test-data dock's volume: its materials and the volume registered, the volume opened.
    void openTestVolume(Rivel::Volume* volume);

private:
    void createDockWindows();
    void createActions();
    void createMenus();
    void addWindow(MeshWindow* window, const QString& title);
    void applyActivation(QMdiSubWindow* sub, bool announce);
    FileDialogs* dialogs() const;
    QString workingDirectory() const;
    // A command on the active window's mesh, as a job; `changesMesh` shows the mesh anew afterwards.
    void runMeshCommand(const QString& name, std::function<void(Rivel::TetMesh*)> change, bool changesMesh);
    // "what: why" (or "what.") in the status bar.
    void reportFailure(const std::string& what, const std::string& why);

public:
    static MainWindow* m_instance;

    QMdiArea* m_mdiArea = nullptr;
    DataManager* m_dataManager = nullptr;
    MeshViewOptionsWidget* m_viewOptionsDock = nullptr;
    RivelWidget* m_mesherDock = nullptr;
    TestDataWidget* m_testDataDock = nullptr;
    SizingFieldWidget* m_sizingFieldDock = nullptr;
    DataManagerWidget* m_dataManagerDock = nullptr;

    QAction* m_importVolumeAction = nullptr;
    QAction* m_importSizingFieldAction = nullptr;
    QAction* m_importMeshAction = nullptr;
    QAction* m_closeAction = nullptr;
    QAction* m_closeAllAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_exportMeshAction = nullptr;
    QAction* m_removeExternalTetsAction = nullptr;
    QAction* m_removeLockedTetsAction = nullptr;
    QAction* m_computeAnglesAction = nullptr;
    QAction* m_resetCameraAction = nullptr;
    QAction* m_testDataToggleAction = nullptr;
    QAction* m_mesherToggleAction = nullptr;
    QAction* m_viewOptionsToggleAction = nullptr;
    QAction* m_sizingFieldToggleAction = nullptr;
    QAction* m_aboutAction = nullptr;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_computeMenu = nullptr;
    QMenu* m_viewMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_windowsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;

private:
    ErrorLines m_errorLines;                    // standard error's lines, for the status bar
    std::vector<Rivel::RivelMesher*> m_meshers; // owned
    FileDialogs* m_fileDialogs = nullptr;       // not owned; null: Qt's own
    JobRunner* m_jobs = nullptr;                // child of the window
    QTimer* m_statusTimer = nullptr;            // child of the window
    QString m_jobName;                          // of the job running or the last one
    bool m_closeWhenDone = false;               // a close came while a job ran
    bool m_failureShown = false;                // a failure's reason is in the status bar
    QElapsedTimer m_failureClock;
    QElapsedTimer m_statusClock; // since the status bar last changed for the job
};

// A class of this layer that nothing uses: a function-local static object.
class Application {
public:
    Application() {}
    static Application& instance();
};
