/*
 * Sets up the form on construction and deletes its record on destruction.
 */
#include "DataGroupWidget.h"

#include "ui_DataGroupWidget.h"

DataGroupWidget::DataGroupWidget(QWidget* parent) : QWidget(parent), ui(new Ui_DataGroupWidget) {
    ui->setupUi(this);
}

DataGroupWidget::~DataGroupWidget() {
    delete ui;
}
