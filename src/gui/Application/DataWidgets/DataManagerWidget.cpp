/*
 * Keeps a scrolling column of widgets in step with the data manager's mesh, volume and field
 * lists. The constructor builds the empty column and then connects two signals: dataChanged leads
 * to updateList, which lays the column out anew, and selectionChanged leads to selectionUpdate,
 * which passes the selection on to the items. Three maps from object identity to item serve both
 * paths and the lookup methods, and let an item outlive a refresh.
 */
#include "DataManagerWidget.h"

#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

#include "DataGroupWidget.h"
#include "DataManager.h"
#include "FieldDataWidget.h"
#include "MeshDataWidget.h"
#include "VolumeDataWidget.h"
#include "WidgetTeardown.h"
#include "ui_DataManagerWidget.h"

namespace {

// Yields null for an object without an item; find adds no entry for an unknown object, as
// operator[] would.
template <typename Item> Item* itemOf(const std::map<std::uint64_t, Item*>& items, const void* object) {
    auto it = items.find(DataManager::identity(object));
    return it == items.end() ? nullptr : it->second;
}

// Places one item per object of `objects`, in list order, at the end of the column: reused from
// `old` when the object had one (then `reuse` refreshes it), else made by `make`. What is left in
// `old` afterwards belongs to objects that are gone.
template <typename Object, typename Item, typename Make, typename Reuse>
void placeItems(const std::vector<Object*>& objects, std::map<std::uint64_t, Item*>& old,
                std::map<std::uint64_t, Item*>& placed, QVBoxLayout* layout, Make make, Reuse reuse) {
    // With items for A and B in `old` and the list B, C, B: B is moved over and refreshed, C is
    // made, the second B is skipped, and A stays in `old` for the caller to retire.
    for (Object* object : objects) {
        if (!object) continue;
        const std::uint64_t id = DataManager::identity(object);
        if (placed.count(id)) continue; // listed twice: still one item
        Item* item;
        auto it = old.find(id);
        if (it != old.end()) {
            item = it->second;
            old.erase(it);
            reuse(item);
        } else {
            item = make(object);
        }
        // Also makes the item a child of the widget that carries the layout, whatever parent it
        // was made with.
        layout->addWidget(item);
        placed[id] = item;
    }
}

} // namespace

DataManagerWidget::DataManagerWidget(QWidget* parent, DataManager* data)
    : QDockWidget(parent), ui(new Ui_DataManagerWidget), m_data(data), m_spacer(nullptr), m_layout(nullptr) {
    ui->setupUi(this);
    // Needs the form's scroll area, so it follows setupUi; it precedes the connections because
    // updateList uses m_layout at once.
    updateGroupWidgets();
    if (m_data) {
        connect(m_data, &DataManager::dataChanged, this, &DataManagerWidget::updateList);
        connect(m_data, &DataManager::selectionChanged, this, &DataManagerWidget::selectionUpdate);
    }
}

// The connections are cut by hand since QObject's own destructor drops them only after the maps
// and the form are gone, when a late signal would reach a half-destroyed dock.
DataManagerWidget::~DataManagerWidget() {
    // The data may already be gone: nothing here or in the items reads it from now on.
    if (m_data) m_data->disconnect(this);
    disconnectChildrenFrom(this);
    delete ui;
}

// Called once, from the constructor; updateList later empties and refills this same layout.
void DataManagerWidget::updateGroupWidgets() {
    m_groupWidgets.clear();
    m_spacer = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QVBoxLayout();
    m_layout->addItem(m_spacer);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignTop);
    ui->scrollAreaWidgetContents->setLayout(m_layout);
}

DataGroupWidget* DataManagerWidget::makeNewGroup(void*) {
    return new DataGroupWidget(nullptr);
}

void DataManagerWidget::focus(QMdiSubWindow*) {}

// The caller has already dropped the item from the maps, so selectionUpdate no longer reaches it
// while it waits for deletion.
void DataManagerWidget::retire(QWidget* item) {
    m_layout->removeWidget(item);
    item->hide();
    item->deleteLater();
}

void DataManagerWidget::updateList() {
    std::cout << "Updating Data List" << std::endl;
    DataManager* data = m_data;
    std::map<std::uint64_t, VolumeDataWidget*> oldVolumes;
    std::map<std::uint64_t, MeshDataWidget*> oldMeshes;
    std::map<std::uint64_t, FieldDataWidget*> oldFields;
    // Emptying the members first lets placeItems fill them with live items only. With no data
    // manager they stay empty and the whole column is retired.
    oldVolumes.swap(m_volumeWidgets);
    oldMeshes.swap(m_meshWidgets);
    oldFields.swap(m_fieldWidgets);

    // The column is laid out again from the top: take everything out, then put back in order.
    while (m_layout->count() > 0) {
        QLayoutItem* entry = m_layout->takeAt(0);
        // takeAt hands the entry to the caller; the spacer is kept because it goes back in at the
        // end.
        if (entry != m_spacer) delete entry; // a widget's entry, not the widget
    }
    if (data) {
        placeItems(
            data->meshes(), oldMeshes, m_meshWidgets, m_layout,
            [this, data](Rivel::TetMesh* mesh) {
                std::cout << "Created New" << std::endl;
                auto* item = new MeshDataWidget(mesh, this, data);
                connect(item, &MeshDataWidget::exportRequested, this,
                        &DataManagerWidget::exportMeshRequested);
                return item;
            },
            [](MeshDataWidget* item) {
                std::cout << "Found Existing" << std::endl;
                item->updateLabels();
            });
        placeItems(
            data->volumes(), oldVolumes, m_volumeWidgets, m_layout,
            [this, data](Rivel::Volume* volume) {
                std::cout << "Created New" << std::endl;
                return new VolumeDataWidget(volume, this, data);
            },
            [](VolumeDataWidget* item) { item->updateFields(); });
        placeItems(
            data->fields(), oldFields, m_fieldWidgets, m_layout,
            [this, data](Rivel::AbstractScalarField* field) {
                auto* item = new FieldDataWidget(field, this, data);
                connect(item, &FieldDataWidget::exportRequested, this,
                        &DataManagerWidget::exportFieldRequested);
                return item;
            },
            [](FieldDataWidget* item) { item->updateLabels(); });
    }
    for (auto& stale : oldFields) retire(stale.second);
    for (auto& stale : oldVolumes) retire(stale.second);
    for (auto& stale : oldMeshes) retire(stale.second);
    m_layout->addItem(m_spacer);
}

// Items are told false as well as true, so the ones that lost the selection change their look
// back.
void DataManagerWidget::selectionUpdate() {
    if (!m_data) return;
    const std::vector<std::uint64_t> selection = m_data->getSelection();
    auto selected = [&](std::uint64_t id) {
        return std::find(selection.begin(), selection.end(), id) != selection.end();
    };
    for (auto& entry : m_meshWidgets) entry.second->setSelected(selected(entry.first));
    for (auto& entry : m_volumeWidgets) entry.second->setSelected(selected(entry.first));
    for (auto& entry : m_fieldWidgets) entry.second->setSelected(selected(entry.first));
}

std::vector<QWidget*> DataManagerWidget::items() const {
    std::vector<QWidget*> widgets;
    // The spacer's entry has no widget and drops out: two meshes and a field give four entries and
    // three widgets.
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* w = m_layout->itemAt(i)->widget()) widgets.push_back(w);
    return widgets;
}

MeshDataWidget* DataManagerWidget::meshItem(const void* mesh) const {
    return itemOf(m_meshWidgets, mesh);
}

VolumeDataWidget* DataManagerWidget::volumeItem(const void* volume) const {
    return itemOf(m_volumeWidgets, volume);
}

FieldDataWidget* DataManagerWidget::fieldItem(const void* field) const {
    return itemOf(m_fieldWidgets, field);
}
