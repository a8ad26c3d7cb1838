#include "RivelWidget.h"

#include <QMdiSubWindow>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "DataManager.h"
#include "ErrorLines.h"
#include "JobRunner.h"
#include "MeshBuffers.h"
#include "MeshWindow.h"
#include "RivelMesher.h"
#include "ui_RivelWidget.h"

using Stage = void (Rivel::RivelMesher::*)();
using Done = bool (Rivel::RivelMesher::*)() const;

// What the steps of one of the dock's jobs share: the window to show the stages in, the mesh it
// shows, and the buffers the worker built for it after a stage, which the GUI thread uploads.
struct RivelWidget::View {
    QPointer<MeshWindow> window; // GUI thread only
    bool wanted = false;         // there was a window when the job started
    const Rivel::TetMesh* shown = nullptr;
    MeshBuffers::Options options;
    const Rivel::RivelMesher* mesher = nullptr;
    std::optional<MeshBuffers::ViewBuffers> buffers;

    View(MeshWindow* w, const Rivel::RivelMesher* m) : window(w), wanted(w != nullptr), mesher(m) {
        if (!w) return;
        shown = w->m_mesh;
        options = w->bufferOptions();
    }
    // Worker thread, after a stage: what the window will show.
    void build() {
        if (wanted) buffers = MeshBuffers::buildViewBuffers(shown, options, MeshWindow::progressOf(mesher));
    }
    // GUI thread: the window shows it with the event loop's next frame, together with the status
    // bar's news (each frame of the window costs a whole composition of it).
    void refresh() {
        if (!buffers || !window) return;
        window->showBuffers(take());
        window->update();
    }
    // GUI thread: the window shows a new lattice, its camera reset as for any mesh handed to it.
    void showMesh(Rivel::TetMesh* mesh) {
        if (buffers && window) window->showMesh(mesh, take());
    }

private:
    MeshBuffers::ViewBuffers take() {
        MeshBuffers::ViewBuffers built = std::move(*buffers);
        buffers.reset();
        return built;
    }
};

RivelWidget::RivelWidget(QWidget* parent, DataManager* data, JobRunner* jobs)
    : QDockWidget(parent), ui(new Ui_RivelWidget), m_data(data), m_jobs(jobs), m_focusedMesher(nullptr) {
    ui->setupUi(this);
    if (m_jobs) connect(m_jobs, &JobRunner::runningChanged, this, [this] { update(); });
}

void RivelWidget::registerMesh(Rivel::TetMesh* mesh) {
    mesh->name = "Adaptive-BCC-Mesh";
    if (m_data) m_data->addMesh(mesh);
}

RivelWidget::~RivelWidget() {
    delete ui;
}

bool RivelWidget::jobRunning() const {
    return m_jobs && m_jobs->running();
}

void RivelWidget::forgetMesher(const Rivel::RivelMesher* mesher) {
    if (!mesher || m_focusedMesher != mesher) return;
    m_focusedMesher = nullptr;
    m_focusedWindow = nullptr;
    update();
}

void RivelWidget::focus(QMdiSubWindow* sub) {
    // No active sub-window (the last one closed): the mesher stays, it outlives its window.
    if (!sub) return;
    MeshWindow* window = qobject_cast<MeshWindow*>(sub->widget());
    m_focusedWindow = window;
    m_focusedMesher = window ? window->m_mesher : nullptr;
    update();
}

void RivelWidget::update() {
    // While a job runs no stage starts, and a mesher a job drives is not even asked how far it is.
    const Rivel::RivelMesher* m = jobRunning() ? nullptr : m_focusedMesher;
    ui->createMeshButton->setEnabled(m && !m->backgroundMeshCreated());
    ui->createBackgroundMeshButton->setEnabled(m && !m->backgroundMeshCreated());
    ui->buildAdjacencyButton->setEnabled(m && m->backgroundMeshCreated() && !m->adjacencyBuilt());
    ui->sampleVolumeButton->setEnabled(m && m->backgroundMeshCreated() && !m->samplingDone());
    ui->computeAlphasButton->setEnabled(m && m->adjacencyBuilt() && !m->alphasComputed());
    // The mesher computes interfaces only from sampled labels and alphas both.
    ui->computeInterfacesButton->setEnabled(m && m->samplingDone() && m->alphasComputed() &&
                                            !m->interfacesComputed());
    ui->generalizeTetsButton->setEnabled(m && m->interfacesComputed() && !m->generalized());
    ui->snapAndWarpButton->setEnabled(m && m->generalized() && !m->snapsAndWarpsDone());
    ui->stencilTetsButton->setEnabled(m && m->generalized() && !m->stencilsDone());
    // The topology choice goes to the mesher too.
    for (QWidget* choice : {ui->noneRadioButton, ui->subdivideRadioButton, ui->kerveRadioButton})
        choice->setEnabled(!jobRunning());
    QDockWidget::update();
}

void RivelWidget::clear() {}

void RivelWidget::topologyActionChanged() {
    int mode;
    if (ui->noneRadioButton->isChecked())
        mode = Rivel::RivelMesher::NoTopology;
    else if (ui->subdivideRadioButton->isChecked())
        mode = Rivel::RivelMesher::OctreeSubdivision;
    else if (ui->kerveRadioButton->isChecked())
        mode = Rivel::RivelMesher::TopologicalKerving;
    else {
        // The buttons are exclusive and one starts checked; a form that lost that is not worth
        // ending the program for.
        std::cout << "GUI Malfunction." << std::endl;
        return;
    }
    if (!m_focusedMesher || (m_jobs && m_jobs->refuseIfRunning("Topology Correction"))) return;
    m_focusedMesher->setTopologyMode(Rivel::RivelMesher::TopologyMode(mode));
}

void RivelWidget::createMesh() {
    MeshWindow* window = m_focusedWindow;
    if (!window) return;
    Rivel::RivelMesher* mesher = m_focusedMesher;
    if (!mesher || !m_jobs || m_jobs->refuseIfRunning("Construct Mesh")) return;

    // Each stage runs only when the ones before it completed; a refused stage has printed why.
    // The window shows the lattice after the first stage.
    struct Pipeline {
        Rivel::TetMesh* mesh = nullptr;
        bool ok = true;
    };
    auto run = std::make_shared<Pipeline>();
    auto view = std::make_shared<View>(window, mesher);
    auto stage = [mesher, run](Stage s, Done done) {
        if (!run->ok) return;
        (mesher->*s)();
        run->ok = (mesher->*done)();
    };
    auto refresh = [view] { view->refresh(); };

    JobRunner::Job job;
    job.name = "Construct Mesh";
    job.mesher = mesher;
    job.steps.push_back({"Create Background Mesh",
                         [mesher, run, view] {
                             mesher->createBackgroundMesh();
                             // The mesher has said why there is no lattice.
                             run->mesh = mesher->getBackgroundMesh();
                             if (!run->mesh) return false;
                             view->shown = run->mesh;
                             view->build();
                             return true;
                         },
                         [view, run] { view->showMesh(run->mesh); }});
    // The stages after the lattice; the window is refreshed after those that show something, and
    // a stage that did not complete ends the pipeline at the next refresh.
    struct After {
        const char* name;
        Stage stage;
        Done done;
        bool refresh;
    };
    const After after[] = {
        {"Build Adjacency", &Rivel::RivelMesher::buildAdjacency, &Rivel::RivelMesher::adjacencyBuilt, false},
        {"Sample Volume", &Rivel::RivelMesher::sampleVolume, &Rivel::RivelMesher::samplingDone, true},
        {"Compute Alphas", &Rivel::RivelMesher::computeAlphas, &Rivel::RivelMesher::alphasComputed, false},
        {"Compute Interfaces", &Rivel::RivelMesher::computeInterfaces,
         &Rivel::RivelMesher::interfacesComputed, false},
        {"Generalize Tets", &Rivel::RivelMesher::generalizeTets, &Rivel::RivelMesher::generalized, false},
        {"Snap and Warp", &Rivel::RivelMesher::snapsAndWarp, &Rivel::RivelMesher::snapsAndWarpsDone, true},
        {"Stencil Tets", &Rivel::RivelMesher::stencilTets, &Rivel::RivelMesher::stencilsDone, true},
    };
    for (const After& a : after) {
        job.steps.push_back({a.name,
                             [stage, view, run, a] {
                                 stage(a.stage, a.done);
                                 if (!a.refresh) return true;
                                 view->build();
                                 return run->ok;
                             },
                             a.refresh ? std::function<void()>(refresh) : std::function<void()>()});
    }
    const std::uint64_t mark = ErrorLines::mark();
    job.finish = [this, mesher, run, mark] {
        // The lattice is the user's now, finished or not: it is listed, and the mesher never
        // deletes it.
        if (run->mesh) registerMesh(mesher->getBackgroundMesh());
        if (!run->mesh || !mesher->stencilsDone()) reportUnfinished("Construct Mesh", mark);
        update();
    };
    m_jobs->start(std::move(job));
}

void RivelWidget::createBackgroundMesh() {
    MeshWindow* window = m_focusedWindow;
    if (!window) return;
    if (m_jobs && m_jobs->refuseIfRunning("Create Background Mesh")) return;
    Rivel::RivelMesher* mesher = m_focusedMesher;
    if (!mesher || mesher->backgroundMeshCreated() || !m_jobs) {
        update();
        return;
    }
    auto mesh = std::make_shared<Rivel::TetMesh*>(nullptr);
    auto view = std::make_shared<View>(window, mesher);
    JobRunner::Job job;
    job.name = "Create Background Mesh";
    job.mesher = mesher;
    job.steps.push_back({"Create Background Mesh", [mesher, mesh] {
                             mesher->createBackgroundMesh();
                             *mesh = mesher->getBackgroundMesh();
                             if (!*mesh) return false;
                             double total = 0;
                             for (const Rivel::Tet* t : (*mesh)->tets) total += t->volume();
                             // Default notation whatever an earlier vec3 left std::cout in.
                             std::ostringstream lines;
                             lines << "expected volume  = " << 1000000.0 << "\n"
                                   << "total tet volume = " << total << "\n";
                             std::cout << lines.str() << std::flush;
                             return true;
                         }});
    job.steps.push_back({"Build Adjacency",
                         [mesher, mesh, view] {
                             mesher->buildAdjacency();
                             view->shown = *mesh;
                             view->build();
                             return true;
                         },
                         [this, mesh, view] {
                             registerMesh(*mesh);
                             view->showMesh(*mesh);
                         }});
    const std::uint64_t mark = ErrorLines::mark();
    job.finish = [this, mesher, mesh, mark] {
        if (!*mesh || !mesher->adjacencyBuilt()) reportUnfinished("Create Background Mesh", mark);
        update();
    };
    m_jobs->start(std::move(job));
}

void RivelWidget::reportUnfinished(const char* command, std::uint64_t mark) {
    // The stage that did not complete said why on standard error, last.
    const std::string why = ErrorLines::lastSince(mark);
    if (m_jobs)
        m_jobs->reportFailure(
            QString::fromStdString(why.empty() ? std::string(command) + " did not complete." : why));
}

void RivelWidget::runStep(const char* name, Stage stage, Done done, bool refresh, bool writeOutput) {
    Rivel::RivelMesher* mesher = m_focusedMesher;
    if (!mesher || !m_jobs) {
        update();
        return;
    }
    if (m_jobs->refuseIfRunning(name)) return;
    // The window that shows the mesher's mesh may have closed; the mesher goes on all the same.
    auto view = std::make_shared<View>(m_focusedWindow, mesher);
    JobRunner::Job job;
    job.name = name;
    job.mesher = mesher;
    job.steps.push_back({name,
                         [mesher, stage, refresh, view] {
                             (mesher->*stage)();
                             if (refresh) view->build();
                             return true;
                         },
                         [this, view] {
                             view->refresh();
                             // The stages cut the listed lattice in place: its item in the
                             // data-manager dock follows.
                             if (m_data) emit m_data->dataChanged();
                             update();
                         }});
    if (writeOutput)
        job.steps.push_back({"Writing output", [mesher] {
                                 if (Rivel::TetMesh* mesh = mesher->getTetMesh()) {
                                     mesh->writeNodeEle("output", true, true, false);
                                     mesh->writePly("output", true);
                                 }
                                 return true;
                             }});
    const std::uint64_t mark = ErrorLines::mark();
    job.finish = [this, mesher, name, done, mark] {
        if (!(mesher->*done)()) reportUnfinished(name, mark);
        update();
    };
    m_jobs->start(std::move(job));
}

void RivelWidget::buildMeshAdjacency() {
    runStep("Build Adjacency", &Rivel::RivelMesher::buildAdjacency, &Rivel::RivelMesher::adjacencyBuilt,
            false);
}
void RivelWidget::sampleVolume() {
    runStep("Sample Volume", &Rivel::RivelMesher::sampleVolume, &Rivel::RivelMesher::samplingDone, true);
}
void RivelWidget::computeAlphas() {
    runStep("Compute Alphas", &Rivel::RivelMesher::computeAlphas, &Rivel::RivelMesher::alphasComputed, false);
}
void RivelWidget::computeInterfaces() {
    runStep("Compute Interfaces", &Rivel::RivelMesher::computeInterfaces,
            &Rivel::RivelMesher::interfacesComputed, true);
}
void RivelWidget::generalizeTets() {
    runStep("Generalize Tets", &Rivel::RivelMesher::generalizeTets, &Rivel::RivelMesher::generalized, false);
}
void RivelWidget::snapAndWarp() {
    runStep("Snap and Warp", &Rivel::RivelMesher::snapsAndWarp, &Rivel::RivelMesher::snapsAndWarpsDone, true);
}
void RivelWidget::stencilTets() {
    runStep("Stencil Tets", &Rivel::RivelMesher::stencilTets, &Rivel::RivelMesher::stencilsDone, true, true);
}
