/*
 * Shows one data item as a header bar above an info panel that opens and closes, and turns mouse
 * input into selection, a context menu or a drag. The constructor only prepares the style strings;
 * attachForm hands in the widgets and has to run before setTitle, showInfoClicked or a double
 * click, which use them untested. The open and selected flags together pick the styles that
 * updateStyleSheet applies.
 */
#include "DataItemWidget.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <iostream>

#include "DataManager.h"
#include "TextConversion.h"
#include "WidgetTeardown.h"

namespace {

const char* const kGreyBar = "background-color:rgb(177, 177, 177);";
const char* const kBlueBar = "background-color:rgb(137, 156, 191);";
const char* const kBarEdges =
    "border: 1px solid black; border-top-left-radius: 10px; border-top-right-radius: 10px;";
// Added for a closed header only: with no panel below it, its lower corners are rounded as well.
const char* const kBarBottom = "border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;";
const char* const kPanelEdges = "border: 1px solid black; border-top: none; border-bottom-left-radius: 10px; "
                                "border-bottom-right-radius: 10px;";

// The QWidget selector also matches derived classes, so the children of the styled widget take the
// same declarations.
std::string rule(const std::string& declarations) {
    return "QWidget {" + declarations + "}";
}

// The header's colours; the name field is disabled, and its disabled text stays black.
void applyHeaderPalette(QWidget* w) {
    QPalette p = w->palette();
    const QColor bar(177, 177, 177);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, QColor(27, 25, 24));
        p.setColor(g, QPalette::Text, QColor(24, 22, 21));
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole r : {QPalette::Button, QPalette::Base, QPalette::Window})
            p.setColor(g, r, bar);
    w->setPalette(p);
}

} // namespace

DataItemWidget::DataItemWidget(QWidget* parent, DataManager* data)
    : QWidget(parent), m_headerOpenStyle(rule(std::string(kGreyBar) + kBarEdges)),
      m_headerClosedStyle(rule(std::string(kGreyBar) + kBarEdges + kBarBottom)),
      m_headerOpenSelectedStyle(rule(std::string(kBlueBar) + kBarEdges)),
      m_headerClosedSelectedStyle(rule(std::string(kBlueBar) + kBarEdges + kBarBottom)),
      m_infoStyle(rule(std::string("background-color: rgb(228, 228, 228);") + kPanelEdges)),
      m_infoSelectedStyle(rule(std::string("background-color: rgb(205, 220, 255);") + kPanelEdges)),
      m_open(false), m_selected(false), m_data(data), m_header(nullptr), m_nameField(nullptr),
      m_detailButton(nullptr), m_info(nullptr) {}

// The child widgets outlive this body: QWidget's destructor deletes them later, when the
// DataItemWidget part of the object is already gone.
DataItemWidget::~DataItemWidget() {
    disconnectChildrenFrom(this);
}

void DataItemWidget::attachForm(QWidget* header, QLineEdit* nameField, QToolButton* detailButton,
                                QWidget* info) {
    m_header = header;
    m_nameField = nameField;
    m_detailButton = detailButton;
    m_info = info;
    applyHeaderPalette(header);
    applyHeaderPalette(nameField);
    // Matches m_open, which starts as false.
    info->hide();
    // The signal carries the button's checked state, which becomes m_open; a button that is not
    // checkable would send false each time.
    connect(detailButton, &QToolButton::clicked, this, &DataItemWidget::showInfoClicked);
    updateStyleSheet();
}

QString DataItemWidget::title() const {
    return m_nameField ? m_nameField->text() : QString();
}

void DataItemWidget::setTitle(const std::string& text) {
    m_nameField->setText(fromObjectName(text));
}

void DataItemWidget::showInfoClicked(bool checked) {
    m_open = checked;
    // Needs the new m_open, and comes before the panel is shown: a closed panel is not restyled,
    // so a selection made meanwhile reaches it here.
    updateStyleSheet();
    m_info->setVisible(checked);
}

void DataItemWidget::setSelected(bool value) {
    m_selected = value;
    updateStyleSheet();
}

void DataItemWidget::updateStyleSheet() {
    // Without a form there is nothing to style yet; setSelected may still be called, and
    // attachForm applies the remembered state.
    if (!m_header) return;
    const std::string& header = m_open ? (m_selected ? m_headerOpenSelectedStyle : m_headerOpenStyle)
                                       : (m_selected ? m_headerClosedSelectedStyle : m_headerClosedStyle);
    m_header->setStyleSheet(QString::fromLatin1(header.c_str()));
    // A closed panel keeps the look it had.
    if (m_open)
        m_info->setStyleSheet(QString::fromLatin1((m_selected ? m_infoSelectedStyle : m_infoStyle).c_str()));
}

// Blocks until the menu closes and returns null when nothing was chosen.
QAction* DataItemWidget::runMenu(QMenu& menu, const QPoint& globalPos) {
    QAction* chosen = menu.exec(globalPos);
    if (!chosen) std::cout << "Canceled" << std::endl;
    return chosen;
}

// Return accepts the dialog, while Escape or closing it gives nullopt. An emptied line is still an
// answer and comes back as an empty string, so callers must tell the two apart.
std::optional<QString> DataItemWidget::askNewName(const QString& caption) const {
    QDialog dialog;
    dialog.setWindowTitle(caption);
    dialog.resize(250, 30);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog is the parent, so the line is deleted with it when the function returns.
    auto* line = new QLineEdit(title(), &dialog);
    layout->addWidget(line);
    connect(line, &QLineEdit::returnPressed, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return line->text();
}

void DataItemWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (DataManager* d = data()) {
            // With Ctrl the item joins or leaves the selection; a plain click makes it the sole
            // one. A right click leaves the selection alone.
            if (event->modifiers() & Qt::ControlModifier)
                d->toggleAddSelection(identity());
            else
                d->setSelection(identity());
        }
        updateStyleSheet();
    } else if (event->button() == Qt::RightButton) {
        showContextMenu(event->globalPosition().toPoint());
    }
}

// Overridden so that the release ends here: QWidget's own handler would ignore the event and pass
// it on to the parent.
void DataItemWidget::mouseReleaseEvent(QMouseEvent*) {}

void DataItemWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // click() acts like a user's click, so the button changes state and showInfoClicked follows.
    // The first press of the double click has already gone through mousePressEvent; with Ctrl held
    // it changed the selection, and the panel stays as it is.
    if (!(event->modifiers() & Qt::ControlModifier)) m_detailButton->click();
}

// The caller takes over the new object; in mouseMoveEvent it passes to the QDrag.
QMimeData* DataItemWidget::dragData() const {
    auto* mime = new QMimeData();
    mime->setText("text..");
    return mime;
}

void DataItemWidget::mouseMoveEvent(QMouseEvent* event) {
    // With mouse tracking on, moves arrive without a pressed button too, and those must not start
    // a drag.
    if (event->buttons() == Qt::NoButton) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    QPixmap picture(size());
    // Draws the widget with its children, so the picture under the cursor shows the item in its
    // present state.
    render(&picture);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(0, 0));
    // Runs until the drop or its cancellation; the resulting action is not used.
    drag->exec(Qt::MoveAction);
}
