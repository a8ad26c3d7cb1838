/*
 * Turns the volume chosen in a combo box into a sizing field. The box mirrors the data manager's
 * volume list by position, so a box index serves directly as an index into volumes(). The choice
 * and the job runner's state together decide whether Compute is enabled. Compute copies the
 * settings out of the controls and starts a job whose first function calculates the field and
 * whose second attaches and registers it, or reports why there is none.
 */
#include "SizingFieldWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "DataManager.h"
#include "ErrorLines.h"
#include "JobRunner.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "TextConversion.h"
#include "Volume.h"
#include "WidgetTeardown.h"
#include "ui_SizingFieldWidget.h"

SizingFieldWidget::SizingFieldWidget(QWidget* parent, DataManager* data, JobRunner* jobs)
    : QDockWidget(parent), ui(new Ui_SizingFieldWidget), m_data(data), m_jobs(jobs),
      m_selectedVolume(nullptr) {
    // This creates the child widgets, so it has to run before anything below reaches through ui.
    ui->setupUi(this);
    setAcceptDrops(true);
    ui->lipschitzWidget->layout()->setSpacing(4);
    ui->lipschitzWidget->layout()->setContentsMargins(0, 0, 0, 0);
    ui->verticalLayout->setContentsMargins(4, 4, 4, 4);
    ui->verticalLayout->setSpacing(1);
    ui->computeWidget->layout()->setContentsMargins(0, 0, 0, 0);
    ui->computeWidget->layout()->setSpacing(0);
    if (m_data) connect(m_data, &DataManager::volumeListChanged, this, &SizingFieldWidget::updateVolumeList);
    connect(ui->volumeBox, &QComboBox::currentIndexChanged, this, &SizingFieldWidget::volumeSelected);
    if (m_jobs) connect(m_jobs, &JobRunner::runningChanged, this, &SizingFieldWidget::enableCompute);
}

SizingFieldWidget::~SizingFieldWidget() {
    // The slots connected in the constructor read ui, so their signals are cut off before ui is
    // deleted. m_data is null here if the data manager went first.
    if (m_data) m_data->disconnect(this);
    disconnectChildrenFrom(this);
    delete ui;
}

void SizingFieldWidget::focus(QMdiSubWindow*) {}

void SizingFieldWidget::updateVolumeList() {
    // Clearing moves the current index to -1 and the first item added moves it to 0, and both
    // changes reach volumeSelected. With index 2 chosen, a refill first drops the old pointer and
    // then selects the first volume.
    ui->volumeBox->clear();
    DataManager* data = m_data;
    if (!data) return;
    // A null volume still gets an item, with empty text, so that box positions and list positions
    // stay equal.
    for (const Rivel::Volume* volume : data->volumes())
        ui->volumeBox->addItem(volume ? fromObjectName(volume->name()) : QString());
}

void SizingFieldWidget::volumeSelected(int index) {
    DataManager* data = m_data;
    const std::vector<Rivel::Volume*> volumes = data ? data->volumes() : std::vector<Rivel::Volume*>();
    // The box reports -1 when it has no current item. With two volumes, 0 and 1 pass, while -1 and
    // 2 leave nothing selected.
    if (index < 0 || size_t(index) >= volumes.size()) {
        m_selectedVolume = nullptr;
        ui->computeSizingFieldButton->setEnabled(false);
        return;
    }
    std::cout << "volume index = " << index << std::endl;
    m_selectedVolume = volumes[size_t(index)];
    enableCompute();
}

void SizingFieldWidget::enableCompute() {
    // The runner is asked afresh instead of using the signal's argument, because volumeSelected
    // calls this too.
    const bool running = m_jobs && m_jobs->running();
    // The dock waits as a whole: its controls only prepare the next computation.
    ui->dockWidgetContents->setEnabled(!running);
    ui->computeSizingFieldButton->setEnabled(m_selectedVolume && !running);
}

void SizingFieldWidget::computeSizingField() {
    if (m_jobs && m_jobs->refuseIfRunning("Compute Sizing Field")) return;
    std::cout << "Computing Sizing Field..." << std::flush;
    // The list's entry, looked up again now: a volume removed since its choice is never reached.
    DataManager* data = m_data;
    const std::vector<Rivel::Volume*> volumes = data ? data->volumes() : std::vector<Rivel::Volume*>();
    const int index = ui->volumeBox->currentIndex();
    Rivel::Volume* volume = index >= 0 && size_t(index) < volumes.size() ? volumes[size_t(index)] : nullptr;
    if (!volume || !m_jobs) {
        std::cout << " no volume is chosen." << std::endl;
        return;
    }
    m_selectedVolume = volume;
    // The settings are read here because widgets may be used only on the GUI thread, which the
    // calculation leaves; the job captures copies of the values.
    const double factor = ui->factorSpinBox->value();
    const double lipschitz = ui->lipschitzSpinBox->value();
    const double scale = ui->scaleSpinBox->value();
    const int padding = ui->paddingSpinBox->value();
    // Every text except "constant", compared without regard to case, selects the adaptive surface,
    // so "Constant" gives false.
    const bool adaptive = ui->surfaceComboBox->currentText().compare("constant", Qt::CaseInsensitive) != 0;

    struct Made {
        Rivel::ScalarField<float>* field = nullptr;
        std::string why;
    };
    // Both functions of the step share this object: the first fills it and the second reads it.
    // The captured pointers keep it alive after this method returns.
    auto made = std::make_shared<Made>();
    JobRunner::Job job;
    job.name = "Compute Sizing Field";
    job.steps.push_back(
        {job.name,
         [=] {
             const std::uint64_t mark = ErrorLines::mark();
             // The creator receives the reciprocal of the Lipschitz setting: 4 in the box is
             // passed as 0.25.
             made->field = Rivel::SizingFieldCreator::createSizingFieldFromVolume(
                 volume, float(1.0 / lipschitz), float(scale), float(factor), padding, adaptive);
             // The step returns true either way; a null field is what tells the second function
             // that nothing was made.
             if (!made->field) made->why = ErrorLines::lastSince(mark);
             return true;
         },
         [this, data, volume, made] {
             if (!made->field) {
                 // The creator has said why (a sample scale of 0 leaves no grid): nothing is attached.
                 std::cout << " failed: no sizing field was made." << std::endl;
                 m_jobs->reportFailure(QString::fromStdString("No sizing field was made" +
                                                              (made->why.empty() ? "." : ": " + made->why)));
                 return;
             }
             made->field->name = volume->name() + "-computed-sizing-field";
             // Attached first, so that the volume's item shows it when the registration refreshes
             // the dock.
             data->replaceSizingField(volume, made->field);
             data->addField(made->field);
             std::cout << "done!" << std::endl;
         }});
    m_jobs->start(std::move(job));
}

void SizingFieldWidget::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

void SizingFieldWidget::dragLeaveEvent(QDragLeaveEvent*) {}

void SizingFieldWidget::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
}
