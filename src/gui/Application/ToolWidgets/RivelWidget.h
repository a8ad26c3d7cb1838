#pragma once
#include <QDockWidget>
#include <QPointer>
#include <cstdint>

#include "DataManager.h"

class JobRunner;
class MeshWindow;
class QMdiSubWindow;
class Ui_RivelWidget;

namespace Rivel {
class RivelMesher;
class TetMesh;
} // namespace Rivel

// The mesher dock "Kerving Tool": runs the mesher of the last activated volume window, all eight
// stages at once (Basic) or one stage per button (Advanced), shows the stages in that window and
// registers the mesh with the data manager. It never creates a mesher; it keeps the one it took,
// and the window it took it from, until another sub-window is activated or the main window takes
// the mesher away (forgetMesher) because its volume is going.
class RivelWidget : public QDockWidget {
    Q_OBJECT

public:
    // `data` (not owned) receives the meshes the dock makes; `jobs` (not owned) runs the stages,
    // off the GUI thread.
    RivelWidget(QWidget* parent, DataManager* data, JobRunner* jobs);
    ~RivelWidget() override;
    RivelWidget(const RivelWidget&) = delete;
    RivelWidget& operator=(const RivelWidget&) = delete;

    Rivel::RivelMesher* focusedMesher() const { return m_focusedMesher; }
    // The window the mesher was taken from, while it exists.
    MeshWindow* focusedWindow() const { return m_focusedWindow; }
    // Drops the mesher if it is the focused one, and refreshes the buttons.
    void forgetMesher(const Rivel::RivelMesher* mesher);

    Ui_RivelWidget* ui; // owned

public slots:
    void focus(QMdiSubWindow* sub);
    // Enables each button from the focused mesher's flags, then schedules a repaint.
    void update();
    void clear();
    void topologyActionChanged();
    void createMesh();
    void createBackgroundMesh();
    void buildMeshAdjacency();
    void sampleVolume();
    void computeAlphas();
    void computeInterfaces();
    void generalizeTets();
    void snapAndWarp();
    void stencilTets();

private:
    struct View;

    // One stage on the focused mesher, as a job; refreshes the focused window when asked, then the
    // buttons; `writeOutput` writes the finished mesh as "output" after that. `done` tells whether
    // the stage completed.
    void runStep(const char* name, void (Rivel::RivelMesher::*stage)(),
                 bool (Rivel::RivelMesher::*done)() const, bool refresh, bool writeOutput = false);
    // A job whose stage did not complete: the reason it printed on standard error since `mark`
    // goes to the status bar.
    void reportUnfinished(const char* command, std::uint64_t mark);
    void registerMesh(Rivel::TetMesh* mesh);
    bool jobRunning() const;

    QPointer<DataManager> m_data;         // not owned; clears itself when the main window deletes it
    JobRunner* m_jobs;                    // not owned
    Rivel::RivelMesher* m_focusedMesher;  // not owned: the main window owns every mesher
    QPointer<MeshWindow> m_focusedWindow; // not owned; clears itself when the window goes
};
