#pragma once
#include <QDockWidget>
#include <QPointer>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DataManager.h"
#include "ScalarField.h"

class DataGroupWidget;
class FieldDataWidget;
class MeshDataWidget;
class QMdiSubWindow;
class QSpacerItem;
class QVBoxLayout;
class Ui_DataManagerWidget;
class VolumeDataWidget;

// The "Data Manager" dock: one item per registered mesh, volume and field, in that order, in a
// scrolling column, kept in step with the data manager. An object keeps its item (open panel,
// selection look) while it stays registered, and has exactly one however often it is listed.
// The items' export commands leave the dock as exportFieldRequested / exportMeshRequested.
class DataManagerWidget : public QDockWidget {
    Q_OBJECT

public:
    // `data` (not owned) is the data manager the column shows; it must exist before the dock.
    DataManagerWidget(QWidget* parent, DataManager* data);
    ~DataManagerWidget() override;
    DataManagerWidget(const DataManagerWidget&) = delete;
    DataManagerWidget& operator=(const DataManagerWidget&) = delete;

    // The column's items from the top, spacer excluded.
    std::vector<QWidget*> items() const;
    MeshDataWidget* meshItem(const void* mesh) const;
    VolumeDataWidget* volumeItem(const void* volume) const;
    FieldDataWidget* fieldItem(const void* field) const;

    // Creates a group header without parent; nothing groups items yet.
    DataGroupWidget* makeNewGroup(void*);

    Ui_DataManagerWidget* ui; // owned

signals:
    // "Export Field" / "Export Mesh" was chosen in an item's menu.
    void exportFieldRequested(Rivel::FloatField* field);
    void exportMeshRequested(Rivel::TetMesh* mesh);

public slots:
    // Rebuilds the column from the data manager's lists.
    void updateList();
    // Tells every item whether it is selected.
    void selectionUpdate();
    void focus(QMdiSubWindow*);

private:
    void updateGroupWidgets();
    // Takes an item whose object is gone out of the column; it is deleted once control is back in
    // the event loop, for its own handler may be what removed the object.
    void retire(QWidget* item);

    QPointer<DataManager> m_data; // not owned; clears itself when the main window deletes it
    std::map<std::string, DataGroupWidget*> m_groupWidgets;
    std::map<std::uint64_t, VolumeDataWidget*> m_volumeWidgets;
    std::map<std::uint64_t, MeshDataWidget*> m_meshWidgets;
    std::map<std::uint64_t, FieldDataWidget*> m_fieldWidgets;
    QSpacerItem* m_spacer; // owned by the layout
    QVBoxLayout* m_layout; // the column: the layout of the scroll area's content widget
};
