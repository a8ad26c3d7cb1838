#pragma once
#include <QWidget>

class Ui_DataGroupWidget;

// A collapsible group header for the data-manager dock's column; the dock does not group its
// items yet, so nothing shows one.
class DataGroupWidget : public QWidget {
    Q_OBJECT

public:
    explicit DataGroupWidget(QWidget* parent);
    ~DataGroupWidget() override;
    DataGroupWidget(const DataGroupWidget&) = delete;
    DataGroupWidget& operator=(const DataGroupWidget&) = delete;

    Ui_DataGroupWidget* ui; // owned
};
