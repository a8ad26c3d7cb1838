/*
 * Shows one tetrahedral mesh's name, counts and box corners, and offers a context menu for it. The
 * constructor hands the form's parts to the base class and then calls updateLabels, which the dock
 * calls again whenever dataChanged arrives. A rename writes the mesh and emits that same signal,
 * while an export only emits exportRequested, which the dock passes on.
 */
#include "MeshDataWidget.h"

#include <QMenu>
#include <iostream>

#include "DataManager.h"
#include "TetMesh.h"
#include "TextConversion.h"
#include "ui_MeshDataWidget.h"

MeshDataWidget::MeshDataWidget(Rivel::TetMesh* mesh, QWidget* parent, DataManager* data)
    : DataItemWidget(parent, data), ui(new Ui_MeshDataWidget), m_mesh(mesh) {
    ui->setupUi(this);
    for (QWidget* row : {ui->nodesWidget, ui->elementsWidget, ui->minBoundsWidget, ui->maxBoundsWidget}) {
        row->layout()->setContentsMargins(0, 0, 0, 0);
        row->layout()->setSpacing(4);
    }
    ui->infoWidget->layout()->setContentsMargins(4, 4, 4, 4);
    ui->infoWidget->layout()->setSpacing(1);
    attachForm(ui->headerWidget, ui->dataLabel, ui->detailViewButton, ui->infoWidget);
    updateLabels();
}

MeshDataWidget::~MeshDataWidget() {
    delete ui;
}

// Reads the mesh anew on each call, so m_mesh has to be alive; the dock calls this only for meshes
// that are still in the data manager's list.
void MeshDataWidget::updateLabels() {
    setTitle(m_mesh->name);
    // The cast picks one overload of QString::number whatever type size_t is on the platform.
    ui->vertsValueLabel->setText(QString::number(qulonglong(m_mesh->verts.size())));
    ui->tetsValueLabel->setText(QString::number(qulonglong(m_mesh->tets.size())));
    ui->minBoundsValueLabel->setText(QString::fromStdString(m_mesh->bounds.minCorner().toString()));
    ui->maxBoundsValueLabel->setText(QString::fromStdString(m_mesh->bounds.maxCorner().toString()));
}

void MeshDataWidget::setDataName(const QString& name) {
    m_mesh->name = toObjectName(name);
    if (DataManager* d = data()) emit d->dataChanged();
}

std::uint64_t MeshDataWidget::identity() const {
    return DataManager::identity(m_mesh);
}

void MeshDataWidget::showContextMenu(const QPoint& globalPos) {
    QMenu menu;
    QAction* exportAction = menu.addAction("Export Mesh");
    QAction* deleteAction = menu.addAction("Delete Mesh");
    QAction* renameAction = menu.addAction("Rename Mesh");
    QAction* chosen = runMenu(menu, globalPos);
    if (!chosen) return;
    if (chosen == deleteAction) {
        std::cout << "Delete Me" << std::endl;
    } else if (chosen == renameAction) {
        if (std::optional<QString> name = askNewName("Rename Mesh")) {
            ui->dataLabel->setText(*name);
            setDataName(*name);
        }
    } else if (chosen == exportAction) {
        emit exportRequested(m_mesh);
    }
}
