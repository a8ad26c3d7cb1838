#pragma once
// The OpenGL view of one volume (its box), one mesh, or a volume with the mesh cut from it. Its
// view state is public: the main window and the docks write it, then ask for a rebuild of the
// buffers (updateMesh) when the set of drawn faces changes, and for a repaint (updateGL).
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLWidget>
#include <QPointer>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "BoundingBox.h"
#include "MeshBuffers.h"
#include "Plane.h"
#include "vec3.h"

namespace Rivel {
class OTCell;
class Tet;
class RivelMesher;
class TetMesh;
class Volume;
} // namespace Rivel
class Camera;

// Colour of the cut points in a new window.
extern const float DefaultCutsColor[4];
// Diagnostic lists drawn with the particles; nothing fills them.
extern std::vector<Rivel::vec3> viol_point_list;
extern std::vector<Rivel::Plane> viol_plane_list;
// Held Control key, shared by every mesh window: Control-wheel rebuilds instead of zooming.
extern bool ctrl_down;
// The names of the star modes 0 to 3, as the M key reports them.
extern const char* const starModeString[4];

class MeshWindow : public QOpenGLWidget {
    Q_OBJECT

public:
    // The parent becomes the widget's parent only when it is a widget.
    explicit MeshWindow(QObject* parent = nullptr);
    ~MeshWindow() override;

    // Replaces the camera by a new one of m_cameraType (1 trackball, 0 target); other values keep it.
    void initializeCamera();
    // Resets the camera and repaints.
    void resetView();
    // Shows a volume's box; creates the window's mesher on the first call.
    void setVolume(Rivel::Volume* volume);
    // Shows a mesh: resets the camera, rebuilds the buffers and repaints.
    void setMesh(Rivel::TetMesh* mesh);
    // The same with buffers built elsewhere (by a job, from this window's options and mesher); the
    // repaint is scheduled.
    void showMesh(Rivel::TetMesh* mesh, MeshBuffers::ViewBuffers buffers);
    // Rebuild the face, cut and violation buffers from the current mesh and options; no repaint.
    void updateMesh();
    void update_vbos();
    // Uploads buffers built elsewhere for the current mesh; no repaint.
    void showBuffers(MeshBuffers::ViewBuffers buffers);
    // While a job changes what the window shows, it paints the buffers it has and reads neither
    // the mesh nor the mesher: rebuilds asked for meanwhile wait, the stars, polytopes and the
    // keys that count the mesh are left out. Ending it rebuilds what waited.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // Repaints at once.
    void updateGL();
    // Resizes the view by a pixel and back, which makes the toolkit compose it anew: a view that a
    // maximised sub-window shows again (another one was active over it) stays black on Mesa under
    // X until it is resized.
    void recompose();
    // Writes name + ".svg" into the working directory.
    void dumpSVGImage(const std::string& name);
    void initializeOptions();
    void setDefaultOptions();

    // The options that decide which faces the builders take, from the members below.
    MeshBuffers::Options bufferOptions() const;
    // What the buffers show of a mesher's mesh; all false without a mesher.
    static MeshBuffers::Progress progressOf(const Rivel::RivelMesher* mesher);
    // The screen frustum for a widget size: left, right, bottom, top, near, far.
    static std::array<double, 6> frustumFor(int width, int height);

    Rivel::RivelMesher* m_mesher;    // created by the first setVolume; never deleted by the window
    Rivel::TetMesh* m_mesh;          // not owned
    Rivel::Volume* m_volume;         // not owned
    Rivel::BoundingBox m_dataBounds; // grows with every volume and mesh shown; always holds the origin
    Camera* m_camera;                // owned, never null
    int m_cameraType;                // 1 trackball, 0 target
    int m_starMode;                  // 0 none, 1 vertex, 2 edge, 3 face star
    int m_currentVertex;             // index into the vertex list
    int m_currentEdge;               // position in the half-edge map, in key order
    int m_currentFace;               // half-face number 4t + i
    int m_lastX, m_lastY;            // last mouse position
    bool m_showAxis;
    bool m_showBBox;
    bool m_showFaces;
    bool m_showEdges;
    bool m_showCuts;
    bool m_showViolationPolytopes;
    bool m_showParticles;
    bool m_clippingOn;
    bool m_clippingSliderDown;
    bool m_syncClipping;
    bool m_showSurfacesOnly;
    bool m_colorByQuality;
    bool m_renderingDisabled;              // set after a buffer failure: painting then only clears
    std::vector<bool> m_materialFaceFlags; // one per material of the volume
    std::vector<bool> m_materialCellFlags;
    float m_cutsColor[4];
    float m_clipPlane[4]; // normal x, y, z and offset d
    GLuint m_cutsVbo;
    GLuint m_violationVbo;
    GLuint m_faceVbos[3]; // positions, colours, normals
    int m_faceVertexCount;
    int m_cutCount;
    int m_violationLineCount;
    std::vector<Rivel::vec3>* m_particles; // not owned; nothing sets it
    GLuint m_program;
    GLuint m_vertexShader, m_fragmentShader;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    friend class MeshWindowGLScope;

    void setup_vbos();
    void initializeShaders();
    void takeMesh(Rivel::TetMesh* mesh);
    void build_bkgrnd_vbos(MeshBuffers::ViewBuffers buffers);
    void build_output_vbos(MeshBuffers::ViewBuffers buffers);
    // Uploads what could not be uploaded before (no context yet) or rebuilds what waited.
    void uploadWhatIsDue();
    void uploadFaces(const MeshBuffers::FaceBuffer& faces);
    void uploadCuts(const MeshBuffers::CutBuffer& cuts, bool withSegments);
    void releaseGL();
    // True when GL calls may be made now (the context exists and is current, made so if needed).
    bool beginGL();
    void endGL();
    void keepStarIndicesInRange(const MeshBuffers::ViewBuffers& buffers);
    void applyProjection();

    void drawFaces();
    void drawCuts();
    void drawBox(const Rivel::BoundingBox& box);
    void drawEdges();
    void drawVertexStar(int i);
    void drawEdgeStar(int e);
    void drawFaceStar(int f);
    void drawViolationPolytopesForVertices();
    void drawViolationPolytopeForVertex(int i);
    void drawClippingPlane();
    void drawParticles();
    void drawTree();
    void drawOTCell(Rivel::OTCell* cell);
    void drawFacesWithSSAO();
    void initializeSSAO();
    void drawStarFill(const std::vector<Rivel::vec3>& triangles);
    void drawStarOutline(const std::vector<Rivel::vec3>& triangles);

    // The OpenGL 2.0 function table of the current context; owned by that context.
    QOpenGLFunctions_2_0* m_gl;
    bool m_glReady;      // GL functions resolved and objects created in the current context
    bool m_buffersDirty; // a rebuild was asked for before the GL context existed, or while busy
    bool m_busy = false;
    // Buffers handed over before the GL context existed.
    std::optional<MeshBuffers::ViewBuffers> m_pendingBuffers;
    bool m_contextCurrentByUs;
    // The context the GL objects belong to; it clears itself when Qt deletes that context.
    QPointer<QOpenGLContext> m_glContext;
    std::array<double, 6> m_frustum;
    // Tets already reported as skipped by the polytope overlay since the last rebuild, so that a
    // frame repeated on every mouse move does not repeat the line.
    std::unordered_set<const Rivel::Tet*> m_reportedPolytopeTets;
};
