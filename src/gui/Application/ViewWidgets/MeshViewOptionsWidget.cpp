/*
 * Connects the dock's check boxes, material table and clipping sliders to the active mesh window.
 * Each handler asks window() for the current target, writes the window's members directly, calls
 * updateMesh when the built buffers depend on the change, and then updateGL to repaint. In the
 * other direction, focus copies a window's state into the controls, with m_fillingRows blocking
 * the table's change signal meanwhile. The clipping handlers all end in applyPlane, which turns a
 * slider position into the window's clip plane.
 */
#include "MeshViewOptionsWidget.h"

#include <QCheckBox>
#include <QMdiSubWindow>
#include <QSignalMapper>
#include <QStandardItem>
#include <utility>

#include "MeshWindow.h"
#include "Volume.h"
#include "WidgetTeardown.h"
#include "ui_MeshViewOptionsWidget.h"

// Starts from the flags of QAbstractItemModel, which do not include editing, so the cells can be
// ticked but their text cannot be typed over.
Qt::ItemFlags CheckableItemModel::flags(const QModelIndex& index) const {
    return QAbstractItemModel::flags(index) | Qt::ItemIsUserCheckable;
}

namespace {

Qt::CheckState checkStateOf(bool on) {
    return on ? Qt::Checked : Qt::Unchecked;
}

} // namespace

MeshViewOptionsWidget::MeshViewOptionsWidget(QWidget* parent, std::function<MeshWindow*()> activeWindow)
    : QDockWidget(parent), ui(new Ui_MeshViewOptionsWidget), m_activeWindow(std::move(activeWindow)),
      m_mapper(nullptr), m_materialsModel(nullptr), m_fillingRows(false) {
    ui->setupUi(this);
    m_mapper = new QSignalMapper(this);
    QCheckBox* boxes[8] = {ui->showAxisCheckbox,     ui->showBBoxCheckbox,      ui->showParticlesCheckbox,
                           ui->showFacesCheckbox,    ui->showEdgesCheckbox,     ui->showCutsCheckbox,
                           ui->showSurfacesCheckbox, ui->colorByQualityCheckbox};
    // The mapper ids run from 1 to 8 in the order of boxes; scrollingCheckboxClicked looks them up
    // in a table of its own, so both lists must keep the same order.
    for (int id = 1; id <= 8; ++id) {
        // clicked fires on user action only, unlike toggled, so the setChecked calls in focus do
        // not come back as changes to the window.
        connect(boxes[id - 1], &QCheckBox::clicked, m_mapper, qOverload<>(&QSignalMapper::map));
        m_mapper->setMapping(boxes[id - 1], id);
    }
    connect(m_mapper, &QSignalMapper::mappedInt, this, &MeshViewOptionsWidget::scrollingCheckboxClicked);
    m_materialsModel = new CheckableItemModel(0, 3, this);
    m_materialsModel->setHorizontalHeaderLabels({tr("Material"), tr("Faces"), tr("Cells")});
    ui->materialsView->setModel(m_materialsModel);
    ui->materialsView->setColumnWidth(0, 80);
    ui->materialsView->setColumnWidth(1, 50);
    ui->materialsView->setColumnWidth(2, 50);
    connect(m_materialsModel, &QStandardItemModel::itemChanged, this,
            &MeshViewOptionsWidget::materialItemChanged);
}

MeshViewOptionsWidget::~MeshViewOptionsWidget() {
    // Has to come first: deleting ui frees just the structure of pointers, while the child widgets
    // live on until the base class destructor deletes them, when this class's members are already
    // gone.
    disconnectChildrenFrom(this);
    delete ui;
}

// Calling an empty std::function would throw, so it is tested first. Null is a normal result, and
// the handlers then leave the windows alone.
MeshWindow* MeshViewOptionsWidget::window() const {
    return m_activeWindow ? m_activeWindow() : nullptr;
}

void MeshViewOptionsWidget::focus(QMdiSubWindow* sub) {
    // A null sub-window, or one that holds some other widget, leaves the controls as they were.
    MeshWindow* w = sub ? qobject_cast<MeshWindow*>(sub->widget()) : nullptr;
    if (!w) return;
    ui->showBBoxCheckbox->setChecked(w->m_showBBox);
    ui->showFacesCheckbox->setChecked(w->m_showFaces);
    ui->showEdgesCheckbox->setChecked(w->m_showEdges);
    ui->showCutsCheckbox->setChecked(w->m_showCuts);
    // The rows take the window's own flags: writing them back would only rebuild its buffers.
    m_fillingRows = true;
    if (w->m_volume) {
        const int n = w->m_volume->numberOfMaterials();
        // With a matching row count the existing items are just re-ticked; otherwise the table is
        // emptied and rebuilt. A flag list shorter than the material count leaves the remaining
        // rows unticked.
        if (m_materialsModel->rowCount() == n) {
            for (int i = 0; i < n; ++i) {
                const bool face =
                    size_t(i) < w->m_materialFaceFlags.size() && w->m_materialFaceFlags[size_t(i)];
                const bool cell =
                    size_t(i) < w->m_materialCellFlags.size() && w->m_materialCellFlags[size_t(i)];
                m_materialsModel->item(i, 1)->setCheckState(checkStateOf(face));
                m_materialsModel->item(i, 2)->setCheckState(checkStateOf(cell));
            }
        } else {
            m_materialsModel->removeRows(0, m_materialsModel->rowCount());
            for (int i = 0; i < n; ++i) {
                const bool face =
                    size_t(i) < w->m_materialFaceFlags.size() && w->m_materialFaceFlags[size_t(i)];
                const bool cell =
                    size_t(i) < w->m_materialCellFlags.size() && w->m_materialCellFlags[size_t(i)];
                addMaterialsItem(QString::number(i), int(checkStateOf(face)), int(checkStateOf(cell)));
            }
        }
    } else {
        m_materialsModel->removeRows(0, m_materialsModel->rowCount());
    }
    // Must be reset on every path out of the filling, or later clicks in the table would be
    // ignored.
    m_fillingRows = false;
}

// Setting the data emits itemChanged, so a caller that does not set m_fillingRows first would have
// the new cells handled as user clicks.
void MeshViewOptionsWidget::addMaterialsItem(QString name, QVariant faceVisible, QVariant cellVisible) {
    // Read before the insertion, so the old count is the index of the new last row.
    const int row = m_materialsModel->rowCount();
    m_materialsModel->insertRow(row);
    m_materialsModel->setData(m_materialsModel->index(row, 0), name, Qt::DisplayRole);
    m_materialsModel->setData(m_materialsModel->index(row, 1), faceVisible, Qt::CheckStateRole);
    m_materialsModel->setData(m_materialsModel->index(row, 2), cellVisible, Qt::CheckStateRole);
}

void MeshViewOptionsWidget::materialItemChanged(QStandardItem* item) {
    MeshWindow* w = window();
    if (m_fillingRows || !w || !item) return;
    const size_t row = size_t(item->row());
    const bool on = item->checkState() == Qt::Checked;
    // Rows left from another window may reach past this window's materials.
    std::vector<bool>* flags = item->column() == 1   ? &w->m_materialFaceFlags
                               : item->column() == 2 ? &w->m_materialCellFlags
                                                     : nullptr;
    // Column 0 has no flag list, so a change there stores nothing and just refreshes the window.
    if (flags) {
        if (item->row() < 0 || row >= flags->size()) return;
        (*flags)[row] = on;
    }
    w->updateMesh();
    w->updateGL();
}

void MeshViewOptionsWidget::scrollingCheckboxClicked(int index) {
    MeshWindow* w = window();
    if (!w) return;
    struct Box {
        QCheckBox* box;
        bool MeshWindow::*member;
        bool rebuilds;
    };
    // The last field tells whether the setting shapes the face buffers. Surfaces-only and colour
    // by quality decide which faces are built and in which colours; the other six need a repaint
    // only. Id 7, for example, reads entry 6, sets m_showSurfacesOnly and rebuilds.
    const Box boxes[8] = {{ui->showAxisCheckbox, &MeshWindow::m_showAxis, false},
                          {ui->showBBoxCheckbox, &MeshWindow::m_showBBox, false},
                          {ui->showParticlesCheckbox, &MeshWindow::m_showParticles, false},
                          {ui->showFacesCheckbox, &MeshWindow::m_showFaces, false},
                          {ui->showEdgesCheckbox, &MeshWindow::m_showEdges, false},
                          {ui->showCutsCheckbox, &MeshWindow::m_showCuts, false},
                          {ui->showSurfacesCheckbox, &MeshWindow::m_showSurfacesOnly, true},
                          {ui->colorByQualityCheckbox, &MeshWindow::m_colorByQuality, true}};
    if (index < 1 || index > 8) return;
    const Box& b = boxes[index - 1];
    w->*b.member = b.box->isChecked();
    if (b.rebuilds) w->updateMesh();
    w->updateGL();
}

void MeshViewOptionsWidget::enableSliders() {
    ui->xSlider->setEnabled(ui->xCheckbox->isChecked());
    ui->ySlider->setEnabled(ui->yCheckbox->isChecked());
    ui->zSlider->setEnabled(ui->zCheckbox->isChecked());
}

// The first ticked axis wins in the order x, y, z. With none ticked the window keeps its previous
// plane.
void MeshViewOptionsWidget::applyCheckedAxis() {
    if (ui->xCheckbox->isChecked())
        xSliderMoved(ui->xSlider->value());
    else if (ui->yCheckbox->isChecked())
        ySliderMoved(ui->ySlider->value());
    else if (ui->zCheckbox->isChecked())
        zSliderMoved(ui->zSlider->value());
}

void MeshViewOptionsWidget::clippingCheckboxClicked(bool value) {
    ui->xCheckbox->setEnabled(value);
    ui->yCheckbox->setEnabled(value);
    ui->zCheckbox->setEnabled(value);
    enableSliders();
    MeshWindow* w = window();
    if (w) {
        // Set before updateMesh so that the rebuild sees the new state. This rebuild is needed
        // even though applyCheckedAxis may cause another, since that call does nothing when no
        // axis is ticked.
        w->m_clippingOn = value;
        w->updateMesh();
    }
    applyCheckedAxis();
    if (w) w->updateGL();
}

// Passing the slider's present value on makes the plane follow this axis at once, without waiting
// for the slider to move.
void MeshViewOptionsWidget::xCheckboxClicked(bool) {
    enableSliders();
    xSliderMoved(ui->xSlider->value());
}

void MeshViewOptionsWidget::yCheckboxClicked(bool) {
    enableSliders();
    ySliderMoved(ui->ySlider->value());
}

void MeshViewOptionsWidget::zCheckboxClicked(bool) {
    enableSliders();
    zSliderMoved(ui->zSlider->value());
}

void MeshViewOptionsWidget::applyPlane(int axis, int value, int maximum) {
    MeshWindow* w = window();
    if (!w) return;
    // A slider whose maximum is 0 would divide by zero; it counts as standing at the start.
    const float t = maximum != 0 ? float(value) / float(maximum) : 0.0f;
    const double size = axis == 0   ? w->m_dataBounds.size.x
                        : axis == 1 ? w->m_dataBounds.size.y
                                    : w->m_dataBounds.size.z;
    // Stretches the travel by half a percent of the size at both ends, so the plane can clear the
    // range 0 to size. For size 10, the start gives -0.05, the middle 5 and the end 10.05.
    const float d = float((double(t) * 1.01 - 0.005) * size);
    for (int i = 0; i < 3; ++i) w->m_clipPlane[i] = i == axis ? 1.0f : 0.0f;
    w->m_clipPlane[3] = d;
    // The rebuild is left out in one case only: the slider is held down and synchronised clipping
    // is off. The plane itself is already stored, so the repaint can show it and the release
    // handler rebuilds the faces.
    if (!(w->m_clippingSliderDown && !w->m_syncClipping)) w->updateMesh();
    w->updateGL();
}

void MeshViewOptionsWidget::xSliderMoved(int value) {
    applyPlane(0, value, ui->xSlider->maximum());
}

void MeshViewOptionsWidget::ySliderMoved(int value) {
    applyPlane(1, value, ui->ySlider->maximum());
}

void MeshViewOptionsWidget::zSliderMoved(int value) {
    applyPlane(2, value, ui->zSlider->maximum());
}

// Only stores the choice; applyPlane reads it at the next slider movement.
void MeshViewOptionsWidget::syncClippingCheckboxClicked(bool value) {
    if (MeshWindow* w = window()) w->m_syncClipping = value;
}

void MeshViewOptionsWidget::clippingSliderPressed() {
    MeshWindow* w = window();
    if (!w) return;
    // From here until the release, applyPlane may skip its rebuilds, depending on m_syncClipping.
    w->m_clippingSliderDown = true;
    w->updateMesh();
    w->updateGL();
}

void MeshViewOptionsWidget::clippingSliderReleased() {
    MeshWindow* w = window();
    if (!w) return;
    w->m_clippingSliderDown = false;
    // Needed because moves made during the drag may have changed the plane without rebuilding;
    // otherwise the faces would stay clipped at the old position.
    w->updateMesh();
    w->updateGL();
}
