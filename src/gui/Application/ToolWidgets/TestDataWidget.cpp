/*
 * Builds test volumes and writes the materials of a window's volume to disk. The builder slots
 * pass their result through one helper, which emits the listed fields for registration before the
 * volume is returned, while loading emits the torus volume itself. Saving uses the window
 * remembered by the last focus call and writes in a job, whose error text travels back through a
 * shared string.
 */
#include "TestDataWidget.h"

#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <climits>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "ErrorLines.h"
#include "JobRunner.h"
#include "MeshWindow.h"
#include "SizingFieldCreator.h"
#include "TestVolumes.h"
#include "nrrd2rivel.h"
#include "ui_TestDataWidget.h"

using Rivel::vec3;

namespace {

// The world box's size on one axis as a sample count.
int countOf(double size) {
    // The negated test also catches NaN, which a plain size <= 0 would let through to the
    // conversion below.
    if (!(size > 0)) return 0;
    // Converting a double beyond the range of int is undefined, so large sizes stop at INT_MAX.
    // Others lose their fraction: 64.9 gives 64 and 0.5 gives 0.
    return size >= double(INT_MAX) ? INT_MAX : int(size);
}

// The volume and the fields a builder made, the fields it lists handed over to be registered.
Rivel::Volume* handOver(TestDataWidget* dock, const TestData::TestVolume& made) {
    for (Rivel::AbstractScalarField* field : made.listed) emit dock->fieldMade(field);
    return made.volume;
}

// Every material of the volume as "material_<i>.nrrd" in the working directory.
void writeMaterials(const Rivel::Volume& volume) {
    for (int i = 0; i < volume.numberOfMaterials(); ++i) {
        const Rivel::AbstractScalarField* material = volume.m_materials[size_t(i)];
        const std::string name = "material_" + std::to_string(i) + ".nrrd";
        const vec3 size = material->bounds().size;
        const int w = countOf(size.x), h = countOf(size.y), d = countOf(size.z);
        std::cout << "Writing file " << name << std::endl;
        // An existing file of the same name is replaced. Binary mode keeps the float bytes from
        // being altered by newline translation.
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        // The classic locale keeps digit grouping out of numbers formatted by this stream; another
        // locale could turn 1024 into 1,024.
        out.imbue(std::locale::classic());
        if (!out.is_open()) {
            std::cerr << "Problem opening " << name << " to write." << std::endl;
            // One file that cannot be opened does not stop the remaining materials.
            continue;
        }
        out << Rivel::nrrdFloatGridHeader(w, h, d, Rivel::NrrdCentering::Node,
                                          Rivel::NrrdOrigin::spaceOrigin(vec3(0, 0, 0)));
        // Samples go out with x fastest, then y, then z, each taken half a unit in: w = 2 reads x
        // at 0.5 and 1.5. The stream is tested once per z slice, so a failed write ends the loop
        // at the next slice.
        for (int z = 0; z < d && out; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    writeLittleEndian(out, float(material->valueAt(x + 0.5, y + 0.5, z + 0.5)));
        // Closing flushes what is still buffered, so a full disk may show only now; the stream is
        // therefore tested after it.
        out.close();
        if (out.fail()) std::cerr << "Problem writing " << name << ": the file is incomplete." << std::endl;
    }
}

} // namespace

TestDataWidget::TestDataWidget(QWidget* parent, JobRunner* jobs)
    : QDockWidget(parent), ui(new Ui_TestDataWidget), m_jobs(jobs) {
    ui->setupUi(this);
    if (m_jobs)
        connect(m_jobs, &JobRunner::runningChanged, this, [this](bool running) {
            ui->loadTestDataButton->setEnabled(!running);
            ui->saveTestDataButton->setEnabled(!running);
        });
    ui->verticalLayout->setContentsMargins(4, 4, 4, 4);
    ui->verticalLayout->setSpacing(1);
    ui->verticalLayout->setAlignment(ui->loadTestDataButton, Qt::AlignHCenter);
    ui->verticalLayout->setAlignment(ui->saveTestDataButton, Qt::AlignHCenter);
}

TestDataWidget::~TestDataWidget() {
    delete ui;
}

void TestDataWidget::focus(QMdiSubWindow* sub) {
    // The cast gives null for a sub-window that holds another kind of widget, so activating one
    // also forgets the previous window.
    m_window = sub ? qobject_cast<MeshWindow*>(sub->widget()) : nullptr;
}

Rivel::Volume* TestDataWidget::createTorusData() {
    return handOver(this, TestData::torusData());
}

Rivel::Volume* TestDataWidget::createConstantData() {
    return handOver(this, TestData::constantFieldTest());
}

Rivel::Volume* TestDataWidget::createHighDensityPatches() {
    return handOver(this, TestData::constantFieldTest());
}

Rivel::Volume* TestDataWidget::create2DSliceData() {
    return handOver(this, TestData::slice2D());
}

Rivel::Volume* TestDataWidget::create2DVariableSliceData() {
    return handOver(this, TestData::variableSlice2D());
}

Rivel::Volume* TestDataWidget::createOldData() {
    return handOver(this, TestData::oldData());
}

Rivel::Volume* TestDataWidget::createSmoothDensities() {
    return handOver(this, TestData::smoothDensities());
}

void TestDataWidget::loadTestData() {
    if (m_jobs && m_jobs->refuseIfRunning("Load Test Data")) return;
    TestData::TestVolume made = TestData::torusData();
    if (made.volume) emit volumeLoaded(made.volume);
}

void TestDataWidget::saveTestData() {
    MeshWindow* window = m_window;
    // Without a window, a volume or materials this returns silently, before the runner is asked.
    if (!window || !window->m_volume || window->m_volume->numberOfMaterials() == 0) return;
    if (!m_jobs || m_jobs->refuseIfRunning("Save Test Data")) return;
    // The job captures the volume, not the window, so a later focus change does not alter what is
    // written. The volume has to outlive the job's first function.
    const Rivel::Volume* volume = window->m_volume;
    auto why = std::make_shared<std::string>();
    JobRunner::Job job;
    job.name = "Save Test Data";
    job.steps.push_back({job.name,
                         [volume, why] {
                             const std::uint64_t mark = ErrorLines::mark();
                             writeMaterials(*volume);
                             *why = ErrorLines::lastSince(mark);
                             return true;
                         },
                         [this, why] {
                             // An empty string means that no error line was picked up while the
                             // files were written.
                             if (!why->empty()) m_jobs->reportFailure(QString::fromStdString(*why));
                         }});
    m_jobs->start(std::move(job));
}
