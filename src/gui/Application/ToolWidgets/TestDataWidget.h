#pragma once
#include <QDockWidget>
#include <QPointer>

#include "Volume.h"

class JobRunner;
class MeshWindow;
class QMdiSubWindow;
class Ui_TestDataWidget;

// The "Test Data" dock: Load Test Data builds the torus volume and hands it over to be registered
// and opened (volumeLoaded); Save Test Data writes every material of the volume of the window it
// was last focused with as "material_<i>.nrrd".
//
// The builder slots return a new volume that the caller owns together with its materials and
// sizing field (TestData::deleteTestVolume frees them), except the fields they hand over to be
// registered at once (fieldMade).
class TestDataWidget : public QDockWidget {
    Q_OBJECT

public:
    // `jobs` (not owned) runs Save Test Data off the GUI thread.
    TestDataWidget(QWidget* parent, JobRunner* jobs);
    ~TestDataWidget() override;
    TestDataWidget(const TestDataWidget&) = delete;
    TestDataWidget& operator=(const TestDataWidget&) = delete;

    Ui_TestDataWidget* ui; // owned

signals:
    // A field to register now; the data manager owns it from then on.
    void fieldMade(Rivel::AbstractScalarField* field);
    // The torus volume: its materials and the volume are to be registered, in that order, and the
    // volume opened in a window titled with its name.
    void volumeLoaded(Rivel::Volume* volume);

public slots:
    // The window whose volume Save Test Data writes; null (no window) makes it do nothing.
    void focus(QMdiSubWindow* sub);
    Rivel::Volume* createOldData();
    Rivel::Volume* createTorusData();
    Rivel::Volume* createConstantData();
    Rivel::Volume* createHighDensityPatches();
    Rivel::Volume* create2DSliceData();
    Rivel::Volume* create2DVariableSliceData();
    Rivel::Volume* createSmoothDensities();
    void loadTestData();
    void saveTestData();

private:
    JobRunner* m_jobs;             // not owned
    QPointer<MeshWindow> m_window; // not owned; clears itself when the window goes
};
