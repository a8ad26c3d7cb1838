#pragma once
#include <QDockWidget>

class QMdiSubWindow;
class Ui_RivelWidget;

namespace Rivel {
class RivelMesher;
}

// The mesher dock "Kerving Tool": runs the mesher of the last activated volume window, all eight
// stages at once (Basic) or one stage per button (Advanced). It never creates a mesher; it keeps
// the one it took until another sub-window is activated or the main window takes it away
// (forgetMesher) because its volume is going.
class RivelWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit RivelWidget(QWidget* parent);
    ~RivelWidget() override;
    RivelWidget(const RivelWidget&) = delete;
    RivelWidget& operator=(const RivelWidget&) = delete;

    Rivel::RivelMesher* focusedMesher() const { return m_focusedMesher; }
    // Drops the mesher if it is the focused one, and refreshes the buttons.
    void forgetMesher(const Rivel::RivelMesher* mesher);

    Ui_RivelWidget* ui; // owned

public slots:
    void focus(QMdiSubWindow* sub);
    // Enables each button from the focused mesher's flags, then schedules a repaint.
    void update();
    void clear();
    void topologyActionChanged();
    void createMesh();
    void createBackgroundMesh();
    void buildMeshAdjacency();
    void sampleVolume();
    void computeAlphas();
    void computeInterfaces();
    void generalizeTets();
    void snapAndWarp();
    void stencilTets();

private:
    // One stage on the focused mesher; refreshes the active window when asked, then the buttons.
    void runStep(void (Rivel::RivelMesher::*stage)(), bool refresh);

    Rivel::RivelMesher* m_focusedMesher; // not owned: the main window owns every mesher
};
