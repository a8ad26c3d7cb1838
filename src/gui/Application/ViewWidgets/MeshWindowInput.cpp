// Mouse and keyboard of the mesh window. Dragging turns and moves the camera, the wheel zooms,
// and each key reports what it did with a line on standard output.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVector2D>
#include <QWheelEvent>
#include <iostream>

#include "Camera.h"
#include "MeshWindow.h"
#include "TetMesh.h"

bool ctrl_down = false;
const char* const starModeString[4] = {"No-Star Mode", "Vertex-Star Mode", "Edge-Star Mode",
                                       "Face-Star Mode"};

namespace {

// One step of a star index over `count` entries, wrapping at both ends; an empty list keeps 0.
int stepped(int index, int count, int step) {
    if (count <= 0) return 0;
    index += step;
    if (index < 0) index = count - 1;
    if (index >= count) index = 0;
    return index;
}

} // namespace

void MeshWindow::mousePressEvent(QMouseEvent* event) {
    m_lastX = event->position().toPoint().x();
    m_lastY = event->position().toPoint().y();
}

void MeshWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_lastX = event->position().toPoint().x();
    m_lastY = event->position().toPoint().y();
}

void MeshWindow::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x(), y = event->position().toPoint().y();
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons == Qt::RightButton) {
        m_camera->pan(float(m_lastX - x), float(y - m_lastY));
    } else if (buttons == Qt::LeftButton) {
        if (m_cameraType == 1) {
            if (auto* ball = dynamic_cast<TrackballCamera*>(m_camera))
                ball->rotateBetween(QVector2D(float(m_lastX), float(m_lastY)), QVector2D(float(x), float(y)));
        } else if (m_cameraType == 0) {
            m_camera->rotate(float(m_lastX - x), float(y - m_lastY));
        }
    }
    m_lastX = x;
    m_lastY = y;
    updateGL();
}

void MeshWindow::wheelEvent(QWheelEvent* event) {
    if (ctrl_down) {
        update_vbos();
    } else {
        // The vertical wheel's angle, or the horizontal one's for a sideways wheel. Events with no
        // angle at all (the start and end of a touchpad scroll) zoom neither way.
        const QPoint angle = event->angleDelta();
        const int delta = angle.y() != 0 ? angle.y() : angle.x();
        if (delta != 0) m_camera->zoom(float(delta));
    }
    updateGL();
}

void MeshWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        std::cout << "reseting camera" << std::endl;
        m_camera->reset();
        updateGL();
        break;
    case Qt::Key_0:
        m_showViolationPolytopes = !m_showViolationPolytopes;
        std::cout << "Show Violation Polytopes: " << (m_showViolationPolytopes ? 1 : 0) << std::endl;
        updateGL();
        break;
    case Qt::Key_J:
    case Qt::Key_K: {
        // The counts need a mesh, and one that no job is changing; otherwise the key does nothing.
        if (!m_mesh || m_busy) break;
        const int step = event->key() == Qt::Key_K ? 1 : -1;
        m_currentVertex = stepped(m_currentVertex, int(m_mesh->verts.size()), step);
        m_currentEdge = stepped(m_currentEdge, int(m_mesh->halfEdges.size()), step);
        m_currentFace = stepped(m_currentFace, 4 * int(m_mesh->tets.size()), step);
        std::cout << "vertex index: " << m_currentVertex << std::endl;
        std::cout << "edge index: " << m_currentEdge << std::endl;
        std::cout << "face index: " << m_currentFace << std::endl;
        updateGL();
        break;
    }
    case Qt::Key_M:
        m_starMode = (m_starMode >= 0 && m_starMode < 3) ? m_starMode + 1 : 0;
        std::cout << starModeString[m_starMode] << std::endl;
        updateGL();
        break;
    case Qt::Key_Control:
        ctrl_down = true;
        break;
    case Qt::Key_F5:
        if (m_mesh && !m_busy) dumpSVGImage("screenshot");
        break;
    default:
        QOpenGLWidget::keyPressEvent(event);
        break;
    }
}

void MeshWindow::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control)
        ctrl_down = false;
    else
        QOpenGLWidget::keyReleaseEvent(event);
}
