/*
 * Stands for one field as a small tile and reports what the user wants done with it. setField
 * stores the pointer and copies the name into the label; the handlers then use only the pointer.
 * The right button leads to removeRequest, a move with a button held starts a drag, and an
 * accepted drop leads to changeRequest. The owner acts on these signals and brings the tile up to
 * date through setField.
 */
#include "MiniFieldWidget.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>
#include <iostream>

#include "AbstractScalarField.h"
#include "FieldPayload.h"
#include "TextConversion.h"
#include "WidgetTeardown.h"
#include "ui_MiniFieldWidget.h"

MiniFieldWidget::MiniFieldWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui_MiniFieldWidget), m_field(nullptr),
      m_normalStyle(
          "background-color: rgb(240, 240, 240); border: 1px solid black; border-top: 1px solid black; "
          "border-radius: 10px;"),
      m_highlightStyle("background-color: rgb(240, 240, 128); border: 1px solid black; border-top: 1px solid "
                       "black; border-radius: 10px;") {
    ui->setupUi(this);
}

MiniFieldWidget::MiniFieldWidget(Rivel::AbstractScalarField* field, QWidget* parent)
    : MiniFieldWidget(parent) {
    setField(field);
}

MiniFieldWidget::~MiniFieldWidget() {
    disconnectChildrenFrom(this);
    delete ui;
}

void MiniFieldWidget::setField(Rivel::AbstractScalarField* field) {
    m_field = field;
    ui->label->setText(field ? fromObjectName(field->name) : QString());
}

void MiniFieldWidget::setDataManager(DataManager* data) {
    m_data = data;
}

void MiniFieldWidget::paintEvent(QPaintEvent*) {
    // A plain QWidget subclass draws its style sheet only when asked to.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// QWidget's own version would ignore the press and let it travel to the parent; here it stops at
// the tile, so the item around it sees neither the click nor the right button.
void MiniFieldWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton || !m_field) return;
    QMenu menu;
    QAction* remove = menu.addAction("Remove Field");
    QAction* chosen = menu.exec(event->globalPosition().toPoint());
    if (!chosen) {
        std::cout << "Canceled" << std::endl;
    } else if (chosen == remove) {
        // The owner's refresh may take this tile away: nothing is touched after the signal.
        emit removeRequest(m_field);
    }
}

// Ends the release at the tile, like the press.
void MiniFieldWidget::mouseReleaseEvent(QMouseEvent*) {}

void MiniFieldWidget::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a button arrive when mouse tracking is on.
    if (!m_field || event->buttons() == Qt::NoButton) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(FieldPayload::mimeDataOf(m_field));
    QPixmap picture(size());
    render(&picture);
    drag->setPixmap(picture);
    // The result is not used: the source keeps its field even though the action is a move.
    drag->exec(Qt::MoveAction);
}

void MiniFieldWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (!FieldPayload::fieldOf(event->mimeData(), m_data)) {
        event->ignore();
        return;
    }
    setStyleSheet(QString::fromLatin1(m_highlightStyle.c_str()));
    event->acceptProposedAction();
}

void MiniFieldWidget::dragLeaveEvent(QDragLeaveEvent*) {
    std::cout << "Leave Event!" << std::endl;
    setStyleSheet(QString::fromLatin1(m_normalStyle.c_str()));
}

// No leave event follows a drop, so the normal look is restored here, whether or not the drop is
// taken. The payload is looked up a second time because the field may have gone since the drag
// entered.
void MiniFieldWidget::dropEvent(QDropEvent* event) {
    setStyleSheet(QString::fromLatin1(m_normalStyle.c_str()));
    Rivel::AbstractScalarField* field = FieldPayload::fieldOf(event->mimeData(), m_data);
    if (!field) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The owner's refresh may replace this tile's field: nothing is touched after the signal.
    emit changeRequest(field);
}
