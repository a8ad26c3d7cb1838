#include "RivelWidget.h"

#include <QMdiSubWindow>
#include <iostream>
#include <sstream>

#include "DataManager.h"
#include "MeshWindow.h"
#include "RivelMesher.h"
#include "ui_RivelWidget.h"

namespace {

void refreshWindow(MeshWindow* window) {
    if (!window) return;
    window->updateMesh();
    window->updateGL();
}

} // namespace

RivelWidget::RivelWidget(QWidget* parent, DataManager* data)
    : QDockWidget(parent), ui(new Ui_RivelWidget), m_data(data), m_focusedMesher(nullptr) {
    ui->setupUi(this);
}

void RivelWidget::registerMesh(Rivel::TetMesh* mesh) {
    mesh->name = "Adaptive-BCC-Mesh";
    if (m_data) m_data->addMesh(mesh);
}

RivelWidget::~RivelWidget() {
    delete ui;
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
    const Rivel::RivelMesher* m = m_focusedMesher;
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
    if (m_focusedMesher) m_focusedMesher->setTopologyMode(Rivel::RivelMesher::TopologyMode(mode));
}

void RivelWidget::createMesh() {
    MeshWindow* window = m_focusedWindow;
    if (!window) return;
    Rivel::RivelMesher* mesher = m_focusedMesher;
    if (!mesher) return;

    mesher->createBackgroundMesh();
    Rivel::TetMesh* mesh = mesher->getBackgroundMesh();
    // The mesher has said why there is no lattice.
    if (!mesh) {
        update();
        return;
    }
    window->setMesh(mesh);
    // Each stage runs only when the one before it completed; a refused stage has printed why.
    auto run = [mesher](void (Rivel::RivelMesher::*stage)(), bool (Rivel::RivelMesher::*done)() const) {
        (mesher->*stage)();
        return (mesher->*done)();
    };
    bool ok = run(&Rivel::RivelMesher::buildAdjacency, &Rivel::RivelMesher::adjacencyBuilt) &&
              run(&Rivel::RivelMesher::sampleVolume, &Rivel::RivelMesher::samplingDone);
    refreshWindow(window);
    if (ok) {
        ok = run(&Rivel::RivelMesher::computeAlphas, &Rivel::RivelMesher::alphasComputed) &&
             run(&Rivel::RivelMesher::computeInterfaces, &Rivel::RivelMesher::interfacesComputed) &&
             run(&Rivel::RivelMesher::generalizeTets, &Rivel::RivelMesher::generalized) &&
             run(&Rivel::RivelMesher::snapsAndWarp, &Rivel::RivelMesher::snapsAndWarpsDone);
        refreshWindow(window);
    }
    if (ok) {
        mesher->stencilTets();
        refreshWindow(window);
    }
    // The lattice is the user's now, finished or not: it is listed, and the mesher never deletes it.
    registerMesh(mesher->getBackgroundMesh());
    update();
}

void RivelWidget::createBackgroundMesh() {
    MeshWindow* window = m_focusedWindow;
    if (!window) return;
    Rivel::RivelMesher* mesher = m_focusedMesher;
    if (mesher && !mesher->backgroundMeshCreated()) {
        mesher->createBackgroundMesh();
        if (Rivel::TetMesh* mesh = mesher->getBackgroundMesh()) {
            double total = 0;
            for (const Rivel::Tet* t : mesh->tets) total += t->volume();
            // Default notation whatever an earlier vec3 left std::cout in.
            std::ostringstream lines;
            lines << "expected volume  = " << 1000000.0 << "\n"
                  << "total tet volume = " << total << "\n";
            std::cout << lines.str() << std::flush;
            mesher->buildAdjacency();
            registerMesh(mesh);
            window->setMesh(mesh);
        }
    }
    update();
}

void RivelWidget::runStep(void (Rivel::RivelMesher::*stage)(), bool refresh) {
    if (m_focusedMesher) {
        (m_focusedMesher->*stage)();
        // The window that shows the mesher's mesh may have closed; the mesher goes on all the same.
        if (refresh) refreshWindow(m_focusedWindow);
        // The stages cut the listed lattice in place: its item in the data-manager dock follows.
        if (m_data) emit m_data->dataChanged();
    }
    update();
}

void RivelWidget::buildMeshAdjacency() {
    runStep(&Rivel::RivelMesher::buildAdjacency, false);
}
void RivelWidget::sampleVolume() {
    runStep(&Rivel::RivelMesher::sampleVolume, true);
}
void RivelWidget::computeAlphas() {
    runStep(&Rivel::RivelMesher::computeAlphas, false);
}
void RivelWidget::computeInterfaces() {
    runStep(&Rivel::RivelMesher::computeInterfaces, true);
}
void RivelWidget::generalizeTets() {
    runStep(&Rivel::RivelMesher::generalizeTets, false);
}
void RivelWidget::snapAndWarp() {
    runStep(&Rivel::RivelMesher::snapsAndWarp, true);
}

void RivelWidget::stencilTets() {
    Rivel::RivelMesher* mesher = m_focusedMesher;
    runStep(&Rivel::RivelMesher::stencilTets, true);
    if (!mesher) return;
    if (Rivel::TetMesh* mesh = mesher->getTetMesh()) {
        mesh->writeNodeEle("output", true, true, false);
        mesh->writePly("output", true);
    }
}
