/*
 * Shows a volume's name, box, materials and sizing field, and lets the user change the last two by
 * menu and by drag and drop. updateFields refreshes the whole item from the volume; the
 * constructor, the dock and the handlers here call it. Materials have one tile each, kept in a map
 * by field identity, while the sizing field has the form's fixed tile. Tiles only emit requests,
 * which are carried out here on the volume or through the data manager.
 */
#include "VolumeDataWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>
#include <iostream>

#include "DataManager.h"
#include "FieldPayload.h"
#include "MiniFieldWidget.h"
#include "SizingFieldCheck.h"
#include "TextConversion.h"
#include "Volume.h"
#include "ui_VolumeDataWidget.h"

VolumeDataWidget::VolumeDataWidget(Rivel::Volume* volume, QWidget* parent, DataManager* data)
    : DataItemWidget(parent, data), ui(new Ui_VolumeDataWidget),
      m_infoHighlightStyle(
          "QWidget {background-color: rgb(240, 240, 128); border: 1px solid black; border-top: "
          "none; border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;}"),
      m_volume(volume) {
    ui->setupUi(this);
    for (QWidget* row : {ui->dimensionsWidget, ui->originWidget, ui->materialsWidget}) {
        row->layout()->setContentsMargins(0, 0, 0, 0);
        row->layout()->setSpacing(4);
    }
    ui->infoWidget->layout()->setContentsMargins(4, 4, 4, 4);
    ui->infoWidget->layout()->setSpacing(1);
    // Qt offers a drag to the innermost widget that accepts drops, so a field dropped here is
    // meant as the sizing field, and one dropped elsewhere on the open item as a material.
    ui->sizingFieldWidget->setAcceptDrops(true);
    ui->sizingFieldWidget->setDataManager(data);
    connect(ui->sizingFieldWidget, &MiniFieldWidget::changeRequest, this,
            &VolumeDataWidget::replaceSizingField);
    connect(ui->sizingFieldWidget, &MiniFieldWidget::removeRequest, this,
            &VolumeDataWidget::removeSizingField);
    attachForm(ui->headerWidget, ui->dataLabel, ui->detailViewButton, ui->infoWidget);
    updateFields();
}

VolumeDataWidget::~VolumeDataWidget() {
    delete ui;
}

// Panel entries that are not tiles fail the cast, and retired tiles have left the layout, so
// neither is listed.
std::vector<MiniFieldWidget*> VolumeDataWidget::materialTiles() const {
    std::vector<MiniFieldWidget*> tiles;
    QLayout* panel = ui->materialsWidget->layout();
    for (int i = 0; i < panel->count(); ++i)
        if (auto* tile = qobject_cast<MiniFieldWidget*>(panel->itemAt(i)->widget())) tiles.push_back(tile);
    return tiles;
}

MiniFieldWidget* VolumeDataWidget::sizingTile() const {
    return ui->sizingFieldWidget;
}

void VolumeDataWidget::updateFields() {
    setTitle(m_volume->name());
    updateBoundsLabels();
    updateMaterialsCountLabel();
    updateMaterialsWidgets();
    ui->sizingFieldWidget->setField(m_volume->getSizingField());
}

void VolumeDataWidget::updateBoundsLabels() {
    // Either kind of field is enough for a box to be shown.
    if (m_volume->numberOfMaterials() > 0 || m_volume->getSizingField()) {
        const Rivel::BoundingBox& box = m_volume->bounds();
        // The casts cut off decimals: a size of 12.7 shows as 12.
        ui->dimensionsValueLabel->setText(QString("[%1, %2, %3]")
                                              .arg(qlonglong(box.size.x))
                                              .arg(qlonglong(box.size.y))
                                              .arg(qlonglong(box.size.z)));
        ui->originValueLabel->setText(QString::fromStdString(box.origin.toString()));
    } else {
        ui->dimensionsValueLabel->setText("null");
        ui->originValueLabel->setText("null");
    }
}

void VolumeDataWidget::updateMaterialsCountLabel() {
    ui->materialsCountValueLabel->setText(QString::number(m_volume->numberOfMaterials()));
}

void VolumeDataWidget::updateMaterialsWidgets() {
    if (ui->dummyMaterial) {
        // The form's placeholder; the first refresh runs in the constructor, outside any handler.
        delete ui->dummyMaterial;
        ui->dummyMaterial = nullptr;
    }
    QLayout* panel = ui->materialsWidget->layout();
    std::map<std::uint64_t, MiniFieldWidget*> old;
    // With tiles for A and B and materials now B and C, B's tile stays where it is in the panel,
    // C's is added at the end, and A's is left in `old` to be removed.
    old.swap(m_materialWidgets);
    for (Rivel::AbstractScalarField* field : m_volume->m_materials) {
        const std::uint64_t id = DataManager::identity(field);
        if (m_materialWidgets.count(id)) continue; // one tile per field
        MiniFieldWidget* tile;
        auto it = old.find(id);
        if (it != old.end()) {
            std::cout << "Found existing" << std::endl;
            tile = it->second;
            tile->setField(field);
            old.erase(it);
        } else {
            std::cout << "Creating new material widget" << std::endl;
            tile = new MiniFieldWidget(field, this);
            connect(tile, &MiniFieldWidget::removeRequest, this, &VolumeDataWidget::removeMaterial);
            panel->addWidget(tile);
        }
        m_materialWidgets[id] = tile;
    }
    for (auto& stale : old) {
        std::cout << "Removing a widget" << std::endl;
        MiniFieldWidget* tile = stale.second;
        // The tile may be the one whose menu asked for this: it goes once its handler is done.
        panel->removeWidget(tile);
        // Cuts the tile's connections to this item, so no removeRequest arrives while it waits for
        // deletion.
        tile->disconnect(this);
        tile->hide();
        tile->deleteLater();
    }
}

// dataChanged makes the dock refresh its items, so updateFields runs on this one as a result.
void VolumeDataWidget::announceMaterialChange() {
    if (DataManager* d = data()) {
        emit d->volumeMaterialsChanged(m_volume);
        emit d->dataChanged();
    }
}

void VolumeDataWidget::removeMaterial(Rivel::AbstractScalarField* field) {
    m_volume->removeMaterial(field);
    // Refreshed directly as well, so the tile goes even when no data manager is left to announce
    // the change.
    updateFields();
    announceMaterialChange();
}

// The argument is not needed: a volume has one sizing field, and null clears it.
void VolumeDataWidget::removeSizingField(Rivel::AbstractScalarField*) {
    if (DataManager* d = data())
        d->replaceSizingField(m_volume, nullptr);
    else
        m_volume->setSizingField(nullptr);
    updateFields();
}

void VolumeDataWidget::replaceSizingField(Rivel::AbstractScalarField* field) {
    // An empty refusal means the field may be used. The check comes before any change, so a
    // refused drop leaves the volume and the tile as they were.
    const std::string refusal = sizingFieldRefusal(field, *m_volume);
    if (!refusal.empty()) {
        std::cout << "Not a sizing field: \"" << (field ? field->name : std::string()) << "\": " << refusal
                  << "; the volume keeps its sizing field." << std::endl;
        return;
    }
    if (DataManager* d = data())
        d->replaceSizingField(m_volume, field);
    else
        m_volume->setSizingField(field);
    updateFields();
}

// The item itself takes drops only while its panel is open; it starts closed and without drops.
void VolumeDataWidget::showInfoClicked(bool checked) {
    DataItemWidget::showInfoClicked(checked);
    setAcceptDrops(checked);
}

void VolumeDataWidget::setDataName(const QString& name) {
    m_volume->setName(toObjectName(name));
    if (DataManager* d = data()) emit d->dataChanged();
}

std::uint64_t VolumeDataWidget::identity() const {
    return DataManager::identity(m_volume);
}

void VolumeDataWidget::showContextMenu(const QPoint& globalPos) {
    QMenu menu;
    QAction* deleteAction = menu.addAction("Delete Volume");
    QAction* renameAction = menu.addAction("Rename Volume");
    QAction* chosen = runMenu(menu, globalPos);
    if (!chosen) return;
    if (chosen == deleteAction) {
        // The volume and, through the dock's refresh, this item go: nothing here is touched after.
        if (DataManager* d = data()) d->removeVolume(m_volume);
    } else if (chosen == renameAction) {
        if (std::optional<QString> name = askNewName("Rename Volume")) {
            ui->dataLabel->setText(*name);
            setDataName(*name);
        }
    }
}

// Chooses by m_selected because the highlight replaced whichever of the two looks was there.
void VolumeDataWidget::restorePanelStyle() {
    ui->infoWidget->setStyleSheet(
        QString::fromLatin1((m_selected ? m_infoSelectedStyle : m_infoStyle).c_str()));
}

void VolumeDataWidget::dragEnterEvent(QDragEnterEvent* event) {
    // A field that is already a material still highlights the panel; dropEvent is what turns it
    // down.
    if (!FieldPayload::fieldOf(event->mimeData(), data())) {
        event->ignore();
        return;
    }
    ui->infoWidget->setStyleSheet(QString::fromLatin1(m_infoHighlightStyle.c_str()));
    event->accept();
}

void VolumeDataWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    restorePanelStyle();
    event->accept();
}

void VolumeDataWidget::dropEvent(QDropEvent* event) {
    restorePanelStyle();
    Rivel::AbstractScalarField* field = FieldPayload::fieldOf(event->mimeData(), data());
    if (!field || !m_open) {
        event->ignore();
        return;
    }
    // Compared by address, so two fields with the same name can both be materials, but one field
    // cannot be added twice.
    for (const Rivel::AbstractScalarField* material : m_volume->m_materials)
        if (material == field) {
            event->ignore();
            return;
        }
    m_volume->addMaterial(field);
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The new tile appears through the dock's refresh on dataChanged, not by a direct
    // updateFields. A drop gets this far only with a data manager, since fieldOf finds nothing
    // without one.
    announceMaterialChange();
}
