/*
 * Shows one scalar field's name and box and turns the user's commands on it into changes or
 * signals. The constructor fills the form, hands its parts to the base class and calls
 * updateLabels, which the dock calls again on each refresh. A rename writes the field and emits
 * dataChanged, so the new name comes back through that refresh; an export only emits a signal, and
 * a deletion goes through the data manager.
 */
#include "FieldDataWidget.h"

#include <QMenu>

#include "DataManager.h"
#include "FieldPayload.h"
#include "ItemText.h"
#include "ScalarField.h"
#include "TextConversion.h"
#include "ui_FieldDataWidget.h"

FieldDataWidget::FieldDataWidget(Rivel::AbstractScalarField* field, QWidget* parent, DataManager* data)
    : DataItemWidget(parent, data), ui(new Ui_FieldDataWidget), m_field(field) {
    ui->setupUi(this);
    for (QWidget* row : {ui->dimensionsWidget, ui->originWidget, ui->spacingWidget}) {
        row->layout()->setContentsMargins(0, 0, 0, 0);
        row->layout()->setSpacing(4);
    }
    ui->infoWidget->layout()->setContentsMargins(4, 4, 4, 4);
    ui->infoWidget->layout()->setSpacing(4);
    // Set before attachForm, which applies the look from these style strings.
    m_infoStyle = "QWidget {background-color: rgb(228, 228, 228); border: 1px solid black; border-top: none; "
                  "border-bottom-left-radius: 10px; font-size: 13; border-bottom-right-radius: 10px;}";
    attachForm(ui->headerWidget, ui->dataLabel, ui->detailViewButton, ui->infoWidget);
    updateLabels();
}

FieldDataWidget::~FieldDataWidget() {
    delete ui;
}

void FieldDataWidget::updateLabels() {
    setTitle(m_field->name);
    const Rivel::BoundingBox box = m_field->bounds();
    ui->dimensionsValueLabel->setText(ItemText::triple(box.size));
    ui->originValueLabel->setText(ItemText::triple(box.origin));
    // The cast succeeds only for a float grid; other fields give no scale to read here and show
    // "Custom".
    auto* grid = dynamic_cast<const Rivel::ScalarField<float>*>(m_field);
    ui->spacingValueLabel->setText(grid ? QString::fromStdString(grid->scale().toString())
                                        : QString("Custom"));
}

void FieldDataWidget::setDataName(const QString& name) {
    m_field->name = toObjectName(name);
    if (DataManager* d = data()) emit d->dataChanged();
}

std::uint64_t FieldDataWidget::identity() const {
    return DataManager::identity(m_field);
}

QMimeData* FieldDataWidget::dragData() const {
    return FieldPayload::mimeDataOf(m_field);
}

void FieldDataWidget::showContextMenu(const QPoint& globalPos) {
    auto* grid = dynamic_cast<Rivel::ScalarField<float>*>(m_field);
    QMenu menu;
    QAction* exportAction = menu.addAction("Export Field");
    QAction* deleteAction = menu.addAction("Delete Field");
    QAction* renameAction = menu.addAction("Rename Field");
    // Greyed out unless the field is a float grid, the type that exportRequested carries.
    exportAction->setEnabled(grid != nullptr);
    QAction* chosen = runMenu(menu, globalPos);
    if (!chosen) return;
    if (chosen == deleteAction) {
        // The field and, through the dock's refresh, this item go: nothing here is touched after.
        if (DataManager* d = data()) d->removeField(m_field);
    } else if (chosen == renameAction) {
        if (std::optional<QString> name = askNewName("Rename Field")) {
            // The label is set first, then the field; the refresh that setDataName sets off writes
            // the label again from the stored name.
            ui->dataLabel->setText(*name);
            setDataName(*name);
        }
    } else if (chosen == exportAction && grid) {
        emit exportRequested(grid);
    }
}
