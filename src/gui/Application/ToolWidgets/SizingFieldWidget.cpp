#include "SizingFieldWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <iostream>
#include <vector>

#include "DataManager.h"
#include "MainWindow.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "TextConversion.h"
#include "Volume.h"
#include "WidgetTeardown.h"
#include "ui_SizingFieldWidget.h"

namespace {

DataManager* appData() {
    MainWindow* main = MainWindow::instance();
    return main ? main->dataManager() : nullptr;
}

} // namespace

SizingFieldWidget::SizingFieldWidget(QWidget* parent)
    : QDockWidget(parent), ui(new Ui_SizingFieldWidget), m_selectedVolume(nullptr) {
    ui->setupUi(this);
    setAcceptDrops(true);
    ui->lipschitzWidget->layout()->setSpacing(4);
    ui->lipschitzWidget->layout()->setContentsMargins(0, 0, 0, 0);
    ui->verticalLayout->setContentsMargins(4, 4, 4, 4);
    ui->verticalLayout->setSpacing(1);
    ui->computeWidget->layout()->setContentsMargins(0, 0, 0, 0);
    ui->computeWidget->layout()->setSpacing(0);
    if (DataManager* data = appData())
        connect(data, &DataManager::volumeListChanged, this, &SizingFieldWidget::updateVolumeList);
    connect(ui->volumeBox, &QComboBox::currentIndexChanged, this, &SizingFieldWidget::volumeSelected);
}

SizingFieldWidget::~SizingFieldWidget() {
    if (DataManager* data = appData()) data->disconnect(this);
    disconnectChildrenFrom(this);
    delete ui;
}

void SizingFieldWidget::focus(QMdiSubWindow*) {}

void SizingFieldWidget::updateVolumeList() {
    ui->volumeBox->clear();
    DataManager* data = appData();
    if (!data) return;
    for (const Rivel::Volume* volume : data->volumes())
        ui->volumeBox->addItem(volume ? fromObjectName(volume->name()) : QString());
}

void SizingFieldWidget::volumeSelected(int index) {
    DataManager* data = appData();
    const std::vector<Rivel::Volume*> volumes = data ? data->volumes() : std::vector<Rivel::Volume*>();
    if (index < 0 || size_t(index) >= volumes.size()) {
        m_selectedVolume = nullptr;
        ui->computeSizingFieldButton->setEnabled(false);
        return;
    }
    std::cout << "volume index = " << index << std::endl;
    m_selectedVolume = volumes[size_t(index)];
    ui->computeSizingFieldButton->setEnabled(m_selectedVolume != nullptr);
}

void SizingFieldWidget::computeSizingField() {
    std::cout << "Computing Sizing Field..." << std::flush;
    // The list's entry, looked up again now: a volume removed since its choice is never reached.
    DataManager* data = appData();
    const std::vector<Rivel::Volume*> volumes = data ? data->volumes() : std::vector<Rivel::Volume*>();
    const int index = ui->volumeBox->currentIndex();
    Rivel::Volume* volume = index >= 0 && size_t(index) < volumes.size() ? volumes[size_t(index)] : nullptr;
    if (!volume) {
        std::cout << " no volume is chosen." << std::endl;
        return;
    }
    m_selectedVolume = volume;
    const double factor = ui->factorSpinBox->value();
    const double lipschitz = ui->lipschitzSpinBox->value();
    const double scale = ui->scaleSpinBox->value();
    const int padding = ui->paddingSpinBox->value();
    const bool adaptive = ui->surfaceComboBox->currentText().compare("constant", Qt::CaseInsensitive) != 0;

    Rivel::ScalarField<float>* field = Rivel::SizingFieldCreator::createSizingFieldFromVolume(
        volume, float(1.0 / lipschitz), float(scale), float(factor), padding, adaptive);
    if (!field) {
        // The creator has said why (a sample scale of 0 leaves no grid): nothing is attached.
        std::cout << " failed: no sizing field was made." << std::endl;
        return;
    }
    field->name = volume->name() + "-computed-sizing-field";
    // Attached first, so that the volume's item shows it when the registration refreshes the dock.
    data->replaceSizingField(volume, field);
    data->addField(field);
    std::cout << "done!" << std::endl;
}

void SizingFieldWidget::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

void SizingFieldWidget::dragLeaveEvent(QDragLeaveEvent*) {}

void SizingFieldWidget::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
}
