#pragma once
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "DataManager.h"

class QAction;
class QLineEdit;
class QMenu;
class QMimeData;
class QToolButton;

// What the field, mesh and volume items of the data-manager dock share: a rounded header bar (a
// detail button, the object's name) over an info panel that opens below it, four looks from two
// flags (open, selected), selection by click and Control-click, opening by double click, a context
// menu on the right button and a drag on the first move with a button held.
//
// An item may be taken out of the dock while one of its own handlers runs (Delete, Remove): the
// dock then only schedules its deletion, and the handler touches nothing after the call that did it.
class DataItemWidget : public QWidget {
    Q_OBJECT

public:
    ~DataItemWidget() override;

    bool isOpen() const { return m_open; }
    bool isSelected() const { return m_selected; }
    // The text the name field shows.
    QString title() const;

public slots:
    // Follows the detail button: opens or closes the panel.
    virtual void showInfoClicked(bool checked);
    void setSelected(bool value);

protected:
    // `data` (not owned) is the data manager the item selects in and tells of its changes.
    DataItemWidget(QWidget* parent, DataManager* data);

    // Takes the form's parts; hides the panel, connects the detail button, applies the closed look.
    void attachForm(QWidget* header, QLineEdit* nameField, QToolButton* detailButton, QWidget* info);
    void updateStyleSheet();
    void setTitle(const std::string& text);

    // The object's identity in the data manager's selection.
    virtual std::uint64_t identity() const = 0;
    virtual void showContextMenu(const QPoint& globalPos) = 0;
    // What a drag of this item carries; the drag owns it. By default a piece of plain text that no
    // drop target takes.
    virtual QMimeData* dragData() const;

    // Runs the menu at the position; null, after printing "Canceled", when nothing was chosen.
    static QAction* runMenu(QMenu& menu, const QPoint& globalPos);
    // The rename dialog titled `caption`, starting with the name field's text; nullopt when rejected.
    std::optional<QString> askNewName(const QString& caption) const;
    // The data manager; null once it is gone.
    DataManager* data() const { return m_data; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    std::string m_headerOpenStyle;
    std::string m_headerClosedStyle;
    std::string m_headerOpenSelectedStyle;
    std::string m_headerClosedSelectedStyle;
    std::string m_infoStyle;
    std::string m_infoSelectedStyle;
    bool m_open;
    bool m_selected;

private:
    QPointer<DataManager> m_data; // not owned; clears itself when the main window deletes it
    QWidget* m_header;            // the form's, not owned
    QLineEdit* m_nameField;       // the form's, not owned
    QToolButton* m_detailButton;  // the form's, not owned
    QWidget* m_info;              // the form's, not owned
};
