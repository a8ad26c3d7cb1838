#pragma once
#include <QDockWidget>

#include "Volume.h"

class Ui_TestDataWidget;

namespace TestData {
// A float in [0, 1) from rand().
float randf();
} // namespace TestData

// The "Test Data" dock: Load Test Data builds the torus volume, registers it and opens it; Save
// Test Data writes every material of the active window's volume as "material_<i>.nrrd".
//
// The builders return a new volume that the caller owns together with its materials and sizing
// field (deleteTestVolume frees them), except where a builder registers a field itself.
class TestDataWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit TestDataWidget(QWidget* parent);
    ~TestDataWidget() override;
    TestDataWidget(const TestDataWidget&) = delete;
    TestDataWidget& operator=(const TestDataWidget&) = delete;

    // Frees a builder's volume, its materials and its sizing field, leaving alone any field that
    // the data manager holds.
    static void deleteTestVolume(Rivel::Volume* volume);

    Ui_TestDataWidget* ui; // owned

public slots:
    Rivel::Volume* createOldData();
    Rivel::Volume* createTorusData();
    Rivel::Volume* createConstantData();
    Rivel::Volume* createHighDensityPatches();
    Rivel::Volume* create2DSliceData();
    Rivel::Volume* create2DVariableSliceData();
    Rivel::Volume* createSmoothDensities();
    void loadTestData();
    void saveTestData();
};
