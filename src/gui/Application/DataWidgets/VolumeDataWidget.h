#pragma once
#include <map>

#include "DataItemWidget.h"

class MiniFieldWidget;
class Ui_VolumeDataWidget;

namespace Rivel {
class AbstractScalarField;
class Volume;
} // namespace Rivel

// The item of one volume in the data-manager dock: its name, and in the panel its box, its number
// of materials, one tile per material and the sizing tile. The open item is where the volume is
// edited: a field dropped on it becomes one more material, a field dropped on the sizing tile the
// sizing field, and a tile's menu removes a material or the sizing field. The menu deletes or
// renames the volume.
class VolumeDataWidget : public DataItemWidget {
    Q_OBJECT

public:
    // `data` (not owned) holds the volume and the fields dropped on it.
    VolumeDataWidget(Rivel::Volume* volume, QWidget* parent, DataManager* data);
    ~VolumeDataWidget() override;
    VolumeDataWidget(const VolumeDataWidget&) = delete;
    VolumeDataWidget& operator=(const VolumeDataWidget&) = delete;

    Rivel::Volume* volume() const { return m_volume; }
    // The tiles in panel order, and the sizing tile.
    std::vector<MiniFieldWidget*> materialTiles() const;
    MiniFieldWidget* sizingTile() const;

    Ui_VolumeDataWidget* ui; // owned

public slots:
    // Shows the volume's current name, box, count, materials and sizing field.
    void updateFields();
    // A tile asked: take the material out (the volume's meshers start over).
    void removeMaterial(Rivel::AbstractScalarField* field);
    // The sizing tile asked: no sizing field / this one.
    void removeSizingField(Rivel::AbstractScalarField* field);
    void replaceSizingField(Rivel::AbstractScalarField* field);
    void showInfoClicked(bool checked) override;
    // Renames the volume (stored as UTF-8) and tells the data manager.
    void setDataName(const QString& name);

protected:
    std::uint64_t identity() const override;
    void showContextMenu(const QPoint& globalPos) override;

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateBoundsLabels();
    void updateMaterialsCountLabel();
    void updateMaterialsWidgets();
    void restorePanelStyle();
    // The volume's materials changed here: its meshers and windows follow, then the dock.
    void announceMaterialChange();

    std::string m_infoHighlightStyle;
    Rivel::Volume* m_volume; // not owned
    // Material tiles by the field's identity; children of the materials panel.
    std::map<std::uint64_t, MiniFieldWidget*> m_materialWidgets;
};
