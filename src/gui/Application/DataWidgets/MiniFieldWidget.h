#pragma once
#include <QPointer>
#include <QWidget>
#include <string>

#include "DataManager.h"

class Ui_MiniFieldWidget;

namespace Rivel {
class AbstractScalarField;
}

// The small tile that names one field in a volume item's panel: a material, or the sizing field.
// Its menu asks its owner to remove the field (removeRequest); a field dropped on a tile that
// accepts drops (the sizing tile) is offered to the owner (changeRequest). A drag carries the
// tile's field. The tile changes nothing itself and never reads its field except in setField.
class MiniFieldWidget : public QWidget {
    Q_OBJECT

public:
    explicit MiniFieldWidget(QWidget* parent);
    MiniFieldWidget(Rivel::AbstractScalarField* field, QWidget* parent);
    ~MiniFieldWidget() override;
    MiniFieldWidget(const MiniFieldWidget&) = delete;
    MiniFieldWidget& operator=(const MiniFieldWidget&) = delete;

    // Shows the field's name, or nothing for none.
    void setField(Rivel::AbstractScalarField* field);
    Rivel::AbstractScalarField* field() const { return m_field; }
    // Where the field a drag names is looked up (not owned); without one the tile takes no drop.
    void setDataManager(DataManager* data);

    Ui_MiniFieldWidget* ui; // owned

signals:
    void removeRequest(Rivel::AbstractScalarField* field);
    void changeRequest(Rivel::AbstractScalarField* field);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Rivel::AbstractScalarField* m_field; // not owned; null for an empty tile
    QPointer<DataManager> m_data;        // not owned; clears itself when the main window deletes it
    std::string m_normalStyle;
    std::string m_highlightStyle;
};
