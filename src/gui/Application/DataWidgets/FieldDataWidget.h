#pragma once
#include "DataItemWidget.h"
#include "ScalarField.h"

class Ui_FieldDataWidget;

// The item of one scalar field in the data-manager dock: its name, and in the panel the size and
// origin of its box and, for a float voxel grid, its spacing. The menu exports (exportRequested),
// deletes or renames the field; a drag carries the field to a volume item or a sizing tile.
class FieldDataWidget : public DataItemWidget {
    Q_OBJECT

public:
    // `data` (not owned) holds the field.
    FieldDataWidget(Rivel::AbstractScalarField* field, QWidget* parent, DataManager* data);
    ~FieldDataWidget() override;
    FieldDataWidget(const FieldDataWidget&) = delete;
    FieldDataWidget& operator=(const FieldDataWidget&) = delete;

    Rivel::AbstractScalarField* field() const { return m_field; }
    // Shows the field's current name, box and spacing.
    void updateLabels();

    Ui_FieldDataWidget* ui; // owned

signals:
    // "Export Field" was chosen for this float grid.
    void exportRequested(Rivel::FloatField* field);

public slots:
    // Renames the field (stored as UTF-8) and tells the data manager.
    void setDataName(const QString& name);

protected:
    std::uint64_t identity() const override;
    void showContextMenu(const QPoint& globalPos) override;
    QMimeData* dragData() const override;

private:
    Rivel::AbstractScalarField* m_field; // not owned
};
