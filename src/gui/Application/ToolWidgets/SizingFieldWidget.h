#pragma once
#include <QDockWidget>
#include <QPointer>

#include "DataManager.h"

class JobRunner;
class QMdiSubWindow;
class Ui_SizingFieldWidget;

namespace Rivel {
class Volume;
}

// The "Sizing Field Creator" dock: computes a sizing field for the volume chosen in its own list
// (the registered volumes, refilled on every change of that list) with the user's Lipschitz,
// sample scale, size multiplier, padding and surface settings, attaches it to the volume and
// registers it. The sample scale counts samples per voxel side and the padding voxels, as the
// creator takes them. The computation is a job of `jobs` (not owned), off the GUI thread.
class SizingFieldWidget : public QDockWidget {
    Q_OBJECT

public:
    // `data` (not owned) holds the volumes to choose from and receives the computed fields.
    SizingFieldWidget(QWidget* parent, DataManager* data, JobRunner* jobs);
    ~SizingFieldWidget() override;
    SizingFieldWidget(const SizingFieldWidget&) = delete;
    SizingFieldWidget& operator=(const SizingFieldWidget&) = delete;

    Rivel::Volume* selectedVolume() const { return m_selectedVolume; }

    Ui_SizingFieldWidget* ui; // owned

public slots:
    void focus(QMdiSubWindow*);
    void updateVolumeList();
    void volumeSelected(int index);
    void computeSizingField();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // Compute is enabled while a volume is chosen and no job runs.
    void enableCompute();

private:
    QPointer<DataManager> m_data; // not owned; clears itself when the main window deletes it
    JobRunner* m_jobs;            // not owned
    // Not owned; only a hint of the list's choice: Compute looks the volume up again.
    Rivel::Volume* m_selectedVolume;
};
