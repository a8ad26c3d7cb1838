// The mesh window's state and life cycle: construction, the hand-over of a volume and a mesh,
// the cameras, the GL set-up (buffers and the shader program), the projection and the buffer
// uploads. Drawing is in MeshWindowDrawing.cpp, the bindings in MeshWindowInput.cpp.
#include "MeshWindow.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Camera.h"
#include "MeshSvg.h"
#include "RivelMesher.h"
#include "TetMesh.h"
#include "Volume.h"

const float DefaultCutsColor[4] = {0.1f, 0.1f, 0.1f, 1.0f};

namespace {

// The one shader program: fixed-function transform, the vertex colour unlit; the normal is passed
// on for passes that shade.
const char default_vert[] = "varying vec3 normal;\n"
                            "\n"
                            "void main()\n"
                            "{\n"
                            "    normal = normalize(gl_Normal);\n"
                            "    gl_FrontColor = gl_Color;\n"
                            "    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                            "}\n";
const GLint default_vert_len = GLint(sizeof(default_vert) - 1);

const char default_frag[] = "varying vec3 normal;\n"
                            "\n"
                            "void main()\n"
                            "{\n"
                            "    gl_FragColor = gl_Color;\n"
                            "}\n";
const GLint default_frag_len = GLint(sizeof(default_frag) - 1);

// A pass that packs the eye-space normal and a two-byte depth into a colour; kept for screen-space
// shading experiments, not compiled.
[[maybe_unused]] const char normaldepth_vert[] = "uniform mat3 view_rot;\n"
                                                 "uniform mat4 view;\n"
                                                 "varying vec3 eyeNormal;\n"
                                                 "varying float eyeDepth;\n"
                                                 "void main()\n"
                                                 "{\n"
                                                 "    eyeNormal = normalize(view_rot * gl_Normal);\n"
                                                 "    vec4 p = view * gl_Vertex;\n"
                                                 "    eyeDepth = -p.z;\n"
                                                 "    gl_Position = gl_ProjectionMatrix * p;\n"
                                                 "}\n";
[[maybe_unused]] const char normaldepth_frag[] =
    "uniform float near;\n"
    "uniform float far;\n"
    "varying vec3 eyeNormal;\n"
    "varying float eyeDepth;\n"
    "void main()\n"
    "{\n"
    "    float d = clamp((eyeDepth - near) / (far - near), 0.0, 1.0) * 255.0;\n"
    "    vec2 n = normalize(eyeNormal).xy * 0.5 + 0.5;\n"
    "    gl_FragColor = vec4(n, floor(d) / 255.0, fract(d));\n"
    "}\n";

} // namespace

// Makes the window's context current for GL calls made outside Qt's GL callbacks, and releases
// it again only if it was made current here.
class MeshWindowGLScope {
public:
    explicit MeshWindowGLScope(MeshWindow* w) : m_window(w) {
        if (!w->m_glReady || !w->context()) return;
        if (QOpenGLContext::currentContext() != w->context()) {
            w->makeCurrent();
            m_made = true;
        }
        m_ok = true;
    }
    ~MeshWindowGLScope() {
        if (m_made) m_window->doneCurrent();
    }
    bool ok() const { return m_ok; }

private:
    MeshWindow* m_window;
    bool m_made = false;
    bool m_ok = false;
};

MeshWindow::MeshWindow(QObject* parent)
    : QOpenGLWidget(qobject_cast<QWidget*>(parent)), m_mesher(nullptr), m_mesh(nullptr), m_volume(nullptr),
      m_dataBounds(Rivel::vec3(0, 0, 0), Rivel::vec3(0, 0, 0)), m_camera(nullptr), m_cameraType(1),
      m_starMode(0), m_currentVertex(0), m_currentEdge(0), m_currentFace(0), m_lastX(0),
      m_lastY(0), m_cutsColor{}, m_clipPlane{0, 0, 0, 0}, m_cutsVbo(0),
      m_violationVbo(0), m_faceVbos{0, 0, 0}, m_faceVertexCount(0), m_cutCount(0), m_violationLineCount(0),
      m_particles(nullptr), m_program(0), m_vertexShader(0), m_fragmentShader(0), m_gl(nullptr),
      m_glReady(false), m_buffersDirty(false), m_glContext(nullptr),
      m_frustum(frustumFor(width(), height())) {
    QSurfaceFormat f = format();
    f.setSamples(4);
    setFormat(f);
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setDefaultOptions();
    m_clippingOn = false;
    m_clippingSliderDown = false;
    m_syncClipping = false;
    m_showSurfacesOnly = false;
    m_colorByQuality = false;
    m_renderingDisabled = false;
    m_camera = new TrackballCamera();
}

MeshWindow::~MeshWindow() {
    // The context goes with the base class; its destruction signal must not reach this half-gone
    // window.
    if (m_glContext) disconnect(m_glContext.data(), nullptr, this, nullptr);
    releaseGL();
    delete m_camera;
}

void MeshWindow::initializeOptions() {
    setDefaultOptions();
}

void MeshWindow::setDefaultOptions() {
    m_showAxis = true;
    m_showBBox = true;
    m_showFaces = true;
    m_showEdges = true;
    m_showCuts = false;
    m_showViolationPolytopes = false;
    m_showParticles = true;
    std::copy(DefaultCutsColor, DefaultCutsColor + 4, m_cutsColor);
    m_cameraType = 1;
    m_starMode = 0;
    m_currentVertex = m_currentEdge = m_currentFace = 0;
    m_particles = nullptr;
}

void MeshWindow::initializeCamera() {
    Camera* camera = nullptr;
    if (m_cameraType == 1)
        camera = new TrackballCamera();
    else if (m_cameraType == 0)
        camera = new TargetCamera();
    else
        return;
    delete m_camera;
    m_camera = camera;
}

void MeshWindow::resetView() {
    m_camera->reset();
    updateGL();
}

void MeshWindow::updateGL() {
    repaint();
    // Qt 6 composes GL widgets when the window's update request arrives, which repaint() only
    // posts; delivering it now draws the frame before a long slot (the whole mesher pipeline, say)
    // goes on, as the view promises.
    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
    if (window() != this) QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

void MeshWindow::recompose() {
    const QSize now = size();
    resize(now + QSize(0, 1));
    resize(now);
}

void MeshWindow::setVolume(Rivel::Volume* volume) {
    m_volume = volume;
    m_materialFaceFlags.clear();
    m_materialCellFlags.clear();
    if (volume) {
        m_dataBounds = Rivel::BoundingBox::merge(m_dataBounds, volume->bounds());
        if (m_mesher)
            m_mesher->setVolume(volume);
        else
            m_mesher = new Rivel::RivelMesher(volume);
        m_materialFaceFlags.assign(size_t(std::max(volume->numberOfMaterials(), 0)), false);
        m_materialCellFlags.assign(size_t(std::max(volume->numberOfMaterials(), 0)), false);
        // The camera actually held decides, so a camera type written without initializeCamera()
        // cannot make the window treat one camera as the other.
        if (auto* target = dynamic_cast<TargetCamera*>(m_camera))
            target->setTargetBounds(volume->bounds());
        else if (auto* ball = dynamic_cast<TrackballCamera*>(m_camera))
            ball->setTargetBounds(volume->bounds());
    }
    m_camera->reset();
    updateGL();
}

void MeshWindow::setMesh(Rivel::TetMesh* mesh) {
    if (m_busy) {
        // The mesh may be one a job is changing: shown once the job is over.
        takeMesh(mesh);
        m_buffersDirty = true;
        updateGL();
        return;
    }
    takeMesh(mesh);
    showBuffers(MeshBuffers::buildViewBuffers(mesh, bufferOptions(), progressOf(m_mesher)));
    updateGL();
}

void MeshWindow::showMesh(Rivel::TetMesh* mesh, MeshBuffers::ViewBuffers buffers) {
    takeMesh(mesh);
    showBuffers(std::move(buffers));
    // Whoever built the buffers elsewhere left the event loop free: the frame comes with its next
    // turn, together with whatever else repaints then.
    update();
}

void MeshWindow::takeMesh(Rivel::TetMesh* mesh) {
    m_mesh = mesh;
    if (mesh) {
        m_dataBounds = Rivel::BoundingBox::merge(m_dataBounds, mesh->bounds);
        if (m_cameraType == 0 && !m_volume)
            if (auto* target = dynamic_cast<TargetCamera*>(m_camera)) target->setTargetBounds(mesh->bounds);
    }
    m_camera->reset();
}

void MeshWindow::updateMesh() {
    update_vbos();
}

void MeshWindow::setBusy(bool busy) {
    m_busy = busy;
    // What was asked for meanwhile is built now from the mesh as the job left it.
    if (!busy && m_buffersDirty && m_glReady) {
        update_vbos();
        update();
    }
}

MeshBuffers::Options MeshWindow::bufferOptions() const {
    MeshBuffers::Options o;
    o.clippingOn = m_clippingOn;
    std::copy(m_clipPlane, m_clipPlane + 4, o.clipPlane);
    o.showSurfacesOnly = m_showSurfacesOnly;
    o.colorByQuality = m_colorByQuality;
    o.materialFaceFlags = m_materialFaceFlags;
    return o;
}

MeshBuffers::Progress MeshWindow::progressOf(const Rivel::RivelMesher* mesher) {
    MeshBuffers::Progress p;
    if (!mesher) return p;
    p.sampled = mesher->samplingDone();
    p.interfaces = mesher->interfacesComputed();
    p.stencilled = mesher->stencilsDone();
    return p;
}

void MeshWindow::keepStarIndicesInRange(const MeshBuffers::ViewBuffers& buffers) {
    // A mesh that shrank (another mesh, removed tets) must not leave an index past its lists.
    if (m_currentVertex < 0 || m_currentVertex >= buffers.vertexCount) m_currentVertex = 0;
    if (m_currentEdge < 0 || m_currentEdge >= buffers.halfEdgeCount) m_currentEdge = 0;
    if (m_currentFace < 0 || m_currentFace >= buffers.halfFaceCount) m_currentFace = 0;
}

// ---- buffers

void MeshWindow::update_vbos() {
    if (m_busy) {
        // Never from a mesh that a job is changing: rebuilt when the job is over.
        m_buffersDirty = true;
        return;
    }
    showBuffers(MeshBuffers::buildViewBuffers(m_mesh, bufferOptions(), progressOf(m_mesher)));
}

void MeshWindow::showBuffers(MeshBuffers::ViewBuffers buffers) {
    keepStarIndicesInRange(buffers);
    m_reportedPolytopeTets.clear();
    m_pendingBuffers.reset();
    if (!buffers.hasMesh) {
        m_faceVertexCount = 0;
        m_cutCount = 0;
        MeshWindowGLScope gl(this);
        if (gl.ok())
            uploadFaces(MeshBuffers::FaceBuffer());
        else
            m_buffersDirty = true;
        return;
    }
    if (buffers.output)
        build_output_vbos(std::move(buffers));
    else
        build_bkgrnd_vbos(std::move(buffers));
}

void MeshWindow::uploadFaces(const MeshBuffers::FaceBuffer& faces) {
    auto upload = [this](GLuint buffer, size_t bytes, const void* data) {
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        m_gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), bytes ? data : nullptr, GL_STATIC_DRAW);
    };
    upload(m_faceVbos[0], faces.positions.size() * sizeof(float), faces.positions.data());
    upload(m_faceVbos[1], faces.colors.size(), faces.colors.data());
    upload(m_faceVbos[2], faces.normals.size() * sizeof(float), faces.normals.data());
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshWindow::uploadCuts(const MeshBuffers::CutBuffer& cuts, bool withSegments) {
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_cutsVbo);
    m_gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cuts.points.size() * sizeof(float)),
                       cuts.points.empty() ? nullptr : cuts.points.data(), GL_STATIC_DRAW);
    if (withSegments) {
        m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_violationVbo);
        m_gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cuts.segments.size() * sizeof(float)),
                           cuts.segments.empty() ? nullptr : cuts.segments.data(), GL_STATIC_DRAW);
    }
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MeshWindow::build_bkgrnd_vbos(MeshBuffers::ViewBuffers buffers) {
    const bool withCuts = buffers.withCuts;
    m_faceVertexCount = buffers.faces.vertexCount();
    m_cutCount = 0;
    // Without interfaces there are no violations; segments of an earlier lattice must not stay.
    if (!withCuts) m_violationLineCount = 0;

    MeshWindowGLScope gl(this);
    if (!gl.ok()) {
        // Uploaded once the context exists (initializeGL); the counts already tell what will be.
        m_buffersDirty = true;
        if (withCuts) {
            m_cutCount = buffers.cuts.cutCount();
            m_violationLineCount = buffers.cuts.segmentCount();
        }
        m_pendingBuffers = std::move(buffers);
        return;
    }
    while (m_gl->glGetError() != GL_NO_ERROR) {
    } // only the upload's own errors count
    uploadFaces(buffers.faces);
    GLenum error = m_gl->glGetError();
    if (error != GL_NO_ERROR) {
        std::cerr << "Failed to upload background mesh data to VBOS. Disabling OpenGL Rendering."
                  << std::endl;
        switch (error) {
        case GL_INVALID_ENUM:
            std::cerr << "\tInvalid Enum." << std::endl;
            break;
        case GL_INVALID_OPERATION:
            std::cerr << "\tInvalid Operation." << std::endl;
            break;
        case GL_OUT_OF_MEMORY:
            std::cerr << "\tOut of memory." << std::endl;
            break;
        default:
            std::cerr << "\tUnspecified Error" << std::endl;
            break;
        }
        if (error != GL_INVALID_OPERATION) m_renderingDisabled = true;
        // What the buffers hold is unknown now: nothing is drawn from them.
        m_faceVertexCount = 0;
        return;
    }
    if (withCuts) {
        uploadCuts(buffers.cuts, true);
        m_cutCount = buffers.cuts.cutCount();
        m_violationLineCount = buffers.cuts.segmentCount();
    }
}

void MeshWindow::build_output_vbos(MeshBuffers::ViewBuffers buffers) {
    m_faceVertexCount = buffers.faces.vertexCount();
    m_cutCount = buffers.withCuts ? buffers.cuts.cutCount() : 0;

    MeshWindowGLScope gl(this);
    if (!gl.ok()) {
        m_buffersDirty = true;
        m_pendingBuffers = std::move(buffers);
        return;
    }
    uploadFaces(buffers.faces);
    // The violation segments stay as the last lattice build made them.
    if (buffers.withCuts) uploadCuts(buffers.cuts, false);
}

// ---- GL set-up

void MeshWindow::initializeGL() {
    // Runs again when the widget moves to another top-level window (a new context): the objects
    // of the old context are gone with it, and one context never gets two sets.
    if (m_glContext == context() && m_glReady) releaseGL();
    if (m_glContext != context()) {
        if (m_glContext) disconnect(m_glContext.data(), nullptr, this, nullptr);
        m_glContext = context();
        connect(m_glContext.data(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGL(); });
    }
    m_gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_0>(context());
    if (!m_gl) {
        std::cerr << "OpenGL 2.0 is not available. Disabling OpenGL Rendering." << std::endl;
        m_renderingDisabled = true;
        return;
    }
    m_gl->glClearColor(1, 1, 1, 1);
    m_gl->glShadeModel(GL_SMOOTH);
    m_gl->glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    m_gl->glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    m_gl->glEnable(GL_BLEND);
    m_gl->glEnable(GL_LINE_SMOOTH);
    m_gl->glEnable(GL_POLYGON_SMOOTH);
    m_gl->glEnable(GL_DEPTH_TEST);
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_gl->glDisable(GL_BLEND); // the overlays blend where they need it
    m_glReady = true;
    setup_vbos();
    initializeShaders();
}

void MeshWindow::setup_vbos() {
    m_faceVertexCount = 0;
    m_cutCount = 0;
    m_violationLineCount = 0; // a fresh buffer holds no segments
    m_faceVbos[0] = m_faceVbos[1] = m_faceVbos[2] = 0;
    while (m_gl->glGetError() != GL_NO_ERROR) {
    }
    m_gl->glGenBuffers(3, m_faceVbos);
    m_gl->glGenBuffers(1, &m_cutsVbo);
    m_gl->glGenBuffers(1, &m_violationVbo);
    if (m_gl->glGetError() != GL_NO_ERROR) {
        std::cerr << "Failed to set up OpenGL VBOS. Disabling OpenGL Rendering." << std::endl;
        m_renderingDisabled = true;
        return;
    }
    m_buffersDirty = true;
    uploadWhatIsDue();
}

void MeshWindow::uploadWhatIsDue() {
    if (!m_buffersDirty) return;
    m_buffersDirty = false;
    if (!m_busy) {
        update_vbos(); // from the mesh as it is now, the newest there is
    } else if (m_pendingBuffers) {
        MeshBuffers::ViewBuffers buffers = std::move(*m_pendingBuffers);
        showBuffers(std::move(buffers));
    } else {
        m_buffersDirty = true; // due until the job is over
    }
}

void MeshWindow::initializeShaders() {
    m_program = m_gl->glCreateProgram();
    m_vertexShader = m_gl->glCreateShader(GL_VERTEX_SHADER);
    m_fragmentShader = m_gl->glCreateShader(GL_FRAGMENT_SHADER);
    const char* vert = default_vert;
    const char* frag = default_frag;
    m_gl->glShaderSource(m_vertexShader, 1, &vert, &default_vert_len);
    m_gl->glShaderSource(m_fragmentShader, 1, &frag, &default_frag_len);
    m_gl->glCompileShader(m_vertexShader);
    m_gl->glCompileShader(m_fragmentShader);
    m_gl->glAttachShader(m_program, m_vertexShader);
    m_gl->glAttachShader(m_program, m_fragmentShader);
    m_gl->glLinkProgram(m_program);
    char log[256] = {};
    GLsizei length = 0;
    m_gl->glGetProgramInfoLog(m_program, 255, &length, log);
    std::cout << std::string(log, size_t(std::clamp(length, 0, 255))) << std::endl;
}

void MeshWindow::releaseGL() {
    if (!m_glReady) return;
    MeshWindowGLScope gl(this);
    if (gl.ok()) {
        m_gl->glDeleteBuffers(3, m_faceVbos);
        m_gl->glDeleteBuffers(1, &m_cutsVbo);
        m_gl->glDeleteBuffers(1, &m_violationVbo);
        if (m_program) m_gl->glDeleteProgram(m_program);
        if (m_vertexShader) m_gl->glDeleteShader(m_vertexShader);
        if (m_fragmentShader) m_gl->glDeleteShader(m_fragmentShader);
    }
    m_faceVbos[0] = m_faceVbos[1] = m_faceVbos[2] = 0;
    m_cutsVbo = m_violationVbo = 0;
    m_program = m_vertexShader = m_fragmentShader = 0;
    m_faceVertexCount = m_cutCount = m_violationLineCount = 0;
    m_glReady = false;
    m_buffersDirty = true;
}

std::array<double, 6> MeshWindow::frustumFor(int width, int height) {
    // 0.1 * tan(22.5 degrees): a 45-degree vertical field of view at the near plane. A window
    // without height is taken as one pixel high.
    const double k = 0.04142135623730951;
    const double a = double(width) / double(float(std::max(height, 1)));
    return {-a * k, a * k, -k, k, 0.1, 2000};
}

void MeshWindow::applyProjection() {
    m_gl->glMatrixMode(GL_PROJECTION);
    m_gl->glLoadIdentity();
    m_gl->glFrustum(m_frustum[0], m_frustum[1], m_frustum[2], m_frustum[3], m_frustum[4], m_frustum[5]);
}

void MeshWindow::resizeGL(int width, int height) {
    const qreal ratio = devicePixelRatio();
    m_gl->glViewport(0, 0, GLsizei(width * ratio), GLsizei(height * ratio));
    if (m_cameraType == 1)
        if (auto* ball = dynamic_cast<TrackballCamera*>(m_camera)) ball->setBallSize(width, height);
    m_frustum = frustumFor(width, height);
    applyProjection();
}

void MeshWindow::closeEvent(QCloseEvent*) {}

void MeshWindow::dumpSVGImage(const std::string& name) {
    const int W = width(), H = height();
    float P[16];
    svgProjectionMatrix(W, H, P);
    std::cout << "Computed Projection Matrix:" << std::endl;
    printMatrix(P);
    float* V = m_camera->viewMatrix();
    std::cout << "Computed ModelView Matrix:" << std::endl;
    printMatrix(V);
    const std::string text = composeSvg(m_mesh, bufferOptions(), V, W, H);
    const std::string file = name + ".svg";
    std::cout << "saving SVG file: " << file << std::endl;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), std::streamsize(text.size()));
    if (out) out.close();
    if (!out) std::cerr << "Could not write SVG file: " << file << std::endl;
}
