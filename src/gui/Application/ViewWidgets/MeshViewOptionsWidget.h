#pragma once
#include <QDockWidget>
#include <QStandardItemModel>
#include <QVariant>
#include <functional>

class MeshWindow;
class QMdiSubWindow;
class QSignalMapper;
class Ui_MeshViewOptionsWidget;

// The material list's model: every item can be checked by the user, none edited.
class CheckableItemModel : public QStandardItemModel {
    Q_OBJECT

public:
    CheckableItemModel(int rows, int columns, QObject* parent) : QStandardItemModel(rows, columns, parent) {}
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

// The "Mesh View Options" dock. It keeps no view state of its own: every control writes the public
// view members of the active mesh window, rebuilds that window's buffers when the change alters
// which faces are built (clipping, material faces, surfaces only, quality colours) and repaints
// it. Activating a window copies part of its state back (focus): the four main display boxes and
// one row per material of its volume.
class MeshViewOptionsWidget : public QDockWidget {
    Q_OBJECT

public:
    // `activeWindow` answers, at each change of a control, the mesh window the change goes to (the
    // active one, or null); without it no window is written.
    MeshViewOptionsWidget(QWidget* parent, std::function<MeshWindow*()> activeWindow);
    ~MeshViewOptionsWidget() override;
    MeshViewOptionsWidget(const MeshViewOptionsWidget&) = delete;
    MeshViewOptionsWidget& operator=(const MeshViewOptionsWidget&) = delete;

    CheckableItemModel* materialsModel() const { return m_materialsModel; }

    Ui_MeshViewOptionsWidget* ui; // owned

public slots:
    void focus(QMdiSubWindow* sub);
    // The click of display box `index` (1 to 8).
    void scrollingCheckboxClicked(int index);
    void clippingCheckboxClicked(bool value);
    void syncClippingCheckboxClicked(bool value);
    void xCheckboxClicked(bool value);
    void yCheckboxClicked(bool value);
    void zCheckboxClicked(bool value);
    void xSliderMoved(int value);
    void ySliderMoved(int value);
    void zSliderMoved(int value);
    void clippingSliderPressed();
    void clippingSliderReleased();
    void addMaterialsItem(QString name, QVariant faceVisible, QVariant cellVisible);
    void materialItemChanged(QStandardItem* item);

private:
    // The active window, or null.
    MeshWindow* window() const;
    void enableSliders();
    // Applies the plane of the checked axis with that axis's slider.
    void applyCheckedAxis();
    void applyPlane(int axis, int value, int maximum);

    std::function<MeshWindow*()> m_activeWindow; // asked anew at each change; may be empty
    QSignalMapper* m_mapper;                     // child of the dock
    CheckableItemModel* m_materialsModel;        // child of the dock
    bool m_fillingRows;                          // focus is writing the window's own flags into the rows
};
