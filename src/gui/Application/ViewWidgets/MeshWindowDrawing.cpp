// One frame of the mesh window: the camera and trackball transforms, the faces and outlines from
// the buffers, the cuts, the volume's box, the stars, the violation polytopes, the clipping quad
// and the diagnostic point lists.
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <iostream>

#include "Camera.h"
#include "MeshBuffers.h"
#include "MeshWindow.h"
#include "Octree.h"
#include "RivelMesher.h"
#include "TetMesh.h"
#include "Volume.h"

using Rivel::vec3;

// Shares its indices with viol_plane_list: plane k is drawn through point k. Both are globals, so
// code outside this class can fill them and the next frame with particles switched on shows the
// result.
std::vector<Rivel::vec3> viol_point_list;
std::vector<Rivel::Plane> viol_plane_list;

namespace {

// The fixed turn that the screen view gives the model before the trackball's, in column order;
// its rows are (0.261093, -0.0523809, 0.963891), (-0.435186, 0.884911, 0.165969) and
// (-0.861652, -0.462805, 0.208249).
const float R0[16] = {0.261093f, -0.435186f, -0.861652f, 0.0f, -0.0523809f, 0.884911f, -0.462805f, 0.0f,
                      0.963891f, 0.165969f,  0.208249f,  0.0f, 0.0f,        0.0f,      0.0f,       1.0f};

} // namespace

// Draws in a fixed order because OpenGL state and depth carry over from step to step. Opaque faces
// come first, and the translucent clipping quad comes after the mesh, since blending mixes with
// what is already in the colour buffer. The helpers take the modelview matrix built here as it
// stands, and several leave polygon mode, colour or lighting changed, so a step that is moved must
// set the state it needs.
void MeshWindow::paintGL() {
    if (!m_glReady) {
        // Without the 2.0 function table the frame can still be cleared.
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(1, 1, 1, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    // Runs ahead of the m_renderingDisabled test, so it is called even in frames that end after
    // the clear.
    uploadWhatIsDue();
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (m_renderingDisabled) return;

    applyProjection();
    // glLoadIdentity overwrites whichever matrix is current, so the modelview stack is selected
    // first to keep the projection out of reach.
    m_gl->glMatrixMode(GL_MODELVIEW);
    m_gl->glLoadIdentity();
    // Every glMultMatrixf and glTranslatef multiplies on the right, so the transform issued last
    // acts on a vertex first.
    m_gl->glMultMatrixf(m_camera->viewMatrix());
    if (m_cameraType == 1)
        if (auto* ball = dynamic_cast<TrackballCamera*>(m_camera)) {
            // The model turns about the volume's centre (the origin without a volume): R0 first,
            // then the trackball's rotation.
            vec3 c = m_volume ? m_volume->bounds().center() : vec3();
            // A vertex p becomes p - c, is turned by R0, then by the trackball, and is moved back
            // by c before the view matrix applies. The centre therefore stays where it is: c goes
            // to 0, stays 0 through both turns and returns to c. Both translations need the same
            // condition, or the model would drift off its pivot.
            if (m_volume) m_gl->glTranslatef(float(c.x), float(c.y), float(c.z));
            QMatrix4x4 rotation;
            rotation.rotate(ball->rot());
            // constData() hands out the floats in column order, the layout glMultMatrixf reads;
            // data in row order would turn the model the opposite way.
            m_gl->glMultMatrixf(rotation.constData());
            m_gl->glMultMatrixf(R0);
            if (m_volume) m_gl->glTranslatef(-float(c.x), -float(c.y), -float(c.z));
        }

    if (m_mesh) {
        if (m_showFaces) drawFaces();
        if (m_showCuts) drawCuts();
    }
    if (m_volume && m_showBBox) {
        m_gl->glColor4f(0, 0, 0, 0.9f);
        m_gl->glEnable(GL_LINE_SMOOTH);
        m_gl->glEnable(GL_BLEND);
        m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        m_gl->glLineWidth(2);
        drawBox(m_volume->bounds());
        m_gl->glDisable(GL_LINE_SMOOTH);
        m_gl->glDisable(GL_BLEND);
    }
    // The stars, the polytopes and the topological fits read the mesh and the mesher's lists, which
    // a job may be changing: meanwhile only the buffers are drawn.
    const bool readsMesh = !m_busy;
    if (m_mesh) {
        if (m_showEdges) drawEdges();
        if (m_showCuts) drawCuts();
    }
    if (m_mesh && readsMesh) {
        m_gl->glLineWidth(3);
        m_gl->glColor3f(0, 0, 0);
        m_gl->glBegin(GL_LINES);
        // Points are taken in pairs, one segment per pair. Testing i + 1 against the size leaves
        // out an unpaired last point (5 points give the segments 0-1 and 2-3) and also copes with
        // an empty list, where size() - 1 would wrap round.
        for (size_t i = 0; i + 1 < badEdges.size(); i += 2) {
            m_gl->glVertex3d(badEdges[i].x, badEdges[i].y, badEdges[i].z);
            m_gl->glVertex3d(badEdges[i + 1].x, badEdges[i + 1].y, badEdges[i + 1].z);
        }
        m_gl->glEnd();
    }
    // While a job runs the mode is read as 0, which leaves m_starMode itself alone, so the chosen
    // star returns when the job ends.
    switch (readsMesh ? m_starMode : 0) {
    case 3:
        drawFaceStar(m_currentFace);
        break;
    case 2:
        drawEdgeStar(m_currentEdge);
        break;
    case 1:
        drawVertexStar(m_currentVertex);
        break;
    default:
        break;
    }
    if (m_showViolationPolytopes && readsMesh) drawViolationPolytopesForVertices();
    if (m_showCuts) drawCuts();
    if (m_clippingOn && m_clippingSliderDown) drawClippingPlane();
    if (m_showParticles) {
        drawParticles();
        // drawParticles turns lighting back on before it returns, so it has to go off again for
        // the plain glColor values below to show.
        m_gl->glDisable(GL_LIGHTING);
        m_gl->glPointSize(5);
        m_gl->glColor3f(0.4f, 0.1f, 0.05f);
        m_gl->glBegin(GL_POINTS);
        for (const vec3& p : viol_point_list) m_gl->glVertex3d(p.x, p.y, p.z);
        m_gl->glEnd();
        // The outlines drawn earlier may have left polygons in line mode, and these squares are
        // meant to be filled.
        m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        // Stops at the shorter list: 3 planes with 2 points give 2 squares.
        for (size_t k = 0; k < viol_plane_list.size() && k < viol_point_list.size(); ++k) {
            const vec3& n = viol_plane_list[k].n;
            const vec3 X(1, 0, 0), Y(0, 1, 0);
            vec3 a = cross(Y, n) < cross(X, n) ? Y : X;
            vec3 e1 = Rivel::unitOrZero(cross(a, n));
            vec3 e2 = Rivel::unitOrZero(cross(n, e1));
            const vec3& q = viol_point_list[k];
            // e1 and e2 are perpendicular to n and to one another, so this is a square in the
            // plane, centred on q, with sides of 0.4. The corners run round the perimeter, as
            // GL_QUADS expects; swapping two neighbours would give a bow-tie.
            const vec3 corners[4] = {q + 0.2 * e1 + 0.2 * e2, q - 0.2 * e1 + 0.2 * e2,
                                     q - 0.2 * e1 - 0.2 * e2, q + 0.2 * e1 - 0.2 * e2};
            m_gl->glBegin(GL_QUADS);
            for (const vec3& c : corners) m_gl->glVertex3d(c.x, c.y, c.z);
            m_gl->glEnd();
        }
        m_gl->glEnable(GL_LIGHTING);
    }
}

// Draws the triangle soup from three parallel buffers: positions, RGBA bytes and normals. All
// three must hold at least m_faceVertexCount entries, because glDrawArrays reads the same index
// from each enabled array.
void MeshWindow::drawFaces() {
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_gl->glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes the fill slightly back in depth, so that outlines drawn later on the same triangles
    // are not lost in the faces.
    m_gl->glPolygonOffset(1, 1);
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_faceVbos[0]);
    // The pointer call records the buffer bound at that moment, and nullptr means offset 0 in it.
    // Each bind must therefore come directly before its own pointer call.
    m_gl->glVertexPointer(3, GL_FLOAT, 0, nullptr);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_faceVbos[1]);
    m_gl->glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_faceVbos[2]);
    m_gl->glNormalPointer(GL_FLOAT, 0, nullptr);
    m_gl->glEnableClientState(GL_VERTEX_ARRAY);
    m_gl->glEnableClientState(GL_COLOR_ARRAY);
    m_gl->glEnableClientState(GL_NORMAL_ARRAY);
    m_gl->glUseProgram(m_program);
    m_gl->glDrawArrays(GL_TRIANGLES, 0, m_faceVertexCount);
    // The rest of the frame relies on fixed-function colours and lighting, so the shader must not
    // stay active.
    m_gl->glUseProgram(0);
    m_gl->glDisableClientState(GL_VERTEX_ARRAY);
    m_gl->glDisableClientState(GL_COLOR_ARRAY);
    m_gl->glDisableClientState(GL_NORMAL_ARRAY);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl->glDisable(GL_POLYGON_OFFSET_FILL);
    m_gl->glEnable(GL_LIGHTING);
}

// Sends the triangles of drawFaces again in line mode, from the position buffer alone. With no
// colour array enabled, the one glColor4f applies to all the lines. Line mode is still set on
// return; the fills that follow set GL_FILL themselves.
void MeshWindow::drawEdges() {
    m_gl->glColor4f(0, 0, 0, 0.2f);
    m_gl->glEnable(GL_LINE_SMOOTH);
    m_gl->glEnable(GL_BLEND);
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_gl->glLineWidth(1.5f);
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_faceVbos[0]);
    m_gl->glVertexPointer(3, GL_FLOAT, 0, nullptr);
    m_gl->glEnableClientState(GL_VERTEX_ARRAY);
    m_gl->glDrawArrays(GL_TRIANGLES, 0, m_faceVertexCount);
    m_gl->glDisableClientState(GL_VERTEX_ARRAY);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl->glEnable(GL_LIGHTING);
    m_gl->glDisable(GL_LINE_SMOOTH);
    m_gl->glDisable(GL_BLEND);
}

void MeshWindow::drawCuts() {
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glColor4fv(m_cutsColor);
    m_gl->glPointSize(4);
    m_gl->glEnableClientState(GL_VERTEX_ARRAY);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_cutsVbo);
    m_gl->glVertexPointer(3, GL_FLOAT, 0, nullptr);
    m_gl->glDrawArrays(GL_POINTS, 0, m_cutCount);
    m_gl->glColor4f(1, 0.5f, 0.5f, 1);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_violationVbo);
    m_gl->glVertexPointer(3, GL_FLOAT, 0, nullptr);
    // The count is in vertices, two for each line: 3 lines read 6 vertices.
    m_gl->glDrawArrays(GL_LINES, 0, 2 * m_violationLineCount);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_gl->glDisableClientState(GL_VERTEX_ARRAY);
}

// Draws the twelve edges as separate lines, in the caller's colour, line width and blending. The
// corners are relative to the box origin, which the pushed matrix adds, so the caller's transform
// is intact afterwards.
void MeshWindow::drawBox(const Rivel::BoundingBox& box) {
    const float x = float(box.size.x), y = float(box.size.y), z = float(box.size.z);
    m_gl->glPushMatrix();
    // Matrix calls are not allowed between glBegin and glEnd, so the shift has to come first.
    m_gl->glTranslated(box.origin.x, box.origin.y, box.origin.z);
    m_gl->glBegin(GL_LINES);
    for (float h : {0.0f, z}) { // the faces z = 0 and z = size.z
        m_gl->glVertex3f(0, 0, h), m_gl->glVertex3f(x, 0, h);
        m_gl->glVertex3f(x, 0, h), m_gl->glVertex3f(x, y, h);
        m_gl->glVertex3f(x, y, h), m_gl->glVertex3f(0, y, h);
        m_gl->glVertex3f(0, y, h), m_gl->glVertex3f(0, 0, h);
    }
    // The four edges along z stand at (0,0), (0,y), (x,0) and (x,y).
    for (float px : {0.0f, x})
        for (float py : {0.0f, y}) m_gl->glVertex3f(px, py, 0), m_gl->glVertex3f(px, py, z);
    m_gl->glEnd();
    m_gl->glPopMatrix();
}

// Returns with GL_POLYGON_OFFSET_FILL still enabled; the callers switch it off before they draw
// the outline. The list holds three consecutive points per triangle.
void MeshWindow::drawStarFill(const std::vector<vec3>& triangles) {
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_gl->glEnable(GL_POLYGON_OFFSET_FILL);
    m_gl->glPolygonOffset(1, 1);
    m_gl->glBegin(GL_TRIANGLES);
    for (size_t i = 0; i < triangles.size(); ++i) {
        float j = float(i % 3) / 2.0f; // corner j of each face: (j/2, 1 - j/2, 1)
        m_gl->glColor3f(j, 1 - j, 1);
        m_gl->glVertex3d(triangles[i].x, triangles[i].y, triangles[i].z);
    }
    m_gl->glEnd();
}

// Leaves black and line mode set, and drawEdgeStar and drawFaceStar draw their remaining shapes
// with that state.
void MeshWindow::drawStarOutline(const std::vector<vec3>& triangles) {
    m_gl->glColor3f(0, 0, 0);
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    m_gl->glBegin(GL_TRIANGLES);
    for (const vec3& p : triangles) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
}

// The star is gathered from the mesh again on each call, so it follows mesh changes without a
// cache. An index that yields no valid star draws nothing.
void MeshWindow::drawVertexStar(int i) {
    if (!m_mesh) return;
    MeshBuffers::Star star = MeshBuffers::vertexStar(*m_mesh, i);
    if (!star.valid) return;
    m_gl->glPointSize(4);
    m_gl->glColor4f(0, 0, 0, 1);
    m_gl->glBegin(GL_POINTS);
    for (const vec3& p : star.points) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
    m_gl->glDisable(GL_LIGHTING);
    drawStarFill(star.triangles);
    m_gl->glDisable(GL_POLYGON_OFFSET_FILL);
    drawStarOutline(star.triangles);
}

void MeshWindow::drawEdgeStar(int e) {
    if (!m_mesh) return;
    MeshBuffers::Star star = MeshBuffers::edgeStar(*m_mesh, e);
    if (!star.valid) return;
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glColor3f(0, 0.5f, 0);
    m_gl->glBegin(GL_LINES);
    for (const vec3& p : star.lines) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
    drawStarFill(star.triangles);
    m_gl->glDisable(GL_POLYGON_OFFSET_FILL);
    drawStarOutline(star.triangles);
    m_gl->glBegin(GL_TRIANGLES); // still in line mode, black
    for (const vec3& p : star.tetTriangles) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
}

// Fills in one flat colour instead of drawStarFill's corner colours, and so handles the polygon
// offset itself. The closing lines come out black because drawStarOutline has just set that
// colour.
void MeshWindow::drawFaceStar(int f) {
    if (!m_mesh) return;
    MeshBuffers::Star star = MeshBuffers::faceStar(*m_mesh, f);
    if (!star.valid) return;
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_gl->glEnable(GL_POLYGON_OFFSET_FILL);
    m_gl->glPolygonOffset(1, 1);
    m_gl->glColor3f(0.6f, 0.6f, 1);
    m_gl->glBegin(GL_TRIANGLES);
    for (const vec3& p : star.triangles) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
    m_gl->glDisable(GL_POLYGON_OFFSET_FILL);
    drawStarOutline(star.triangles);
    m_gl->glBegin(GL_LINES);
    for (const vec3& p : star.lines) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
}

// Makes two passes per vertex, a pink fill pushed back in depth and then a black outline over it.
// Each pass builds the polytope anew, so 1000 vertices cost 2000 builds per frame.
void MeshWindow::drawViolationPolytopesForVertices() {
    // A window without a mesher (an imported mesh) has no alphas to show.
    if (!m_mesher || !m_mesher->alphasComputed() || !m_mesh || m_mesh->verts.empty()) return;
    for (size_t i = 0; i < m_mesh->verts.size(); ++i) {
        // Colour and fill mode are set inside the loop because the previous vertex ended with
        // black lines.
        m_gl->glColor3f(1, 0.5f, 0.5f);
        m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        m_gl->glEnable(GL_POLYGON_OFFSET_FILL);
        m_gl->glPolygonOffset(1, 1);
        drawViolationPolytopeForVertex(int(i));
        m_gl->glDisable(GL_POLYGON_OFFSET_FILL);
        m_gl->glColor3f(0, 0, 0);
        m_gl->glEnable(GL_LINE_SMOOTH);
        m_gl->glEnable(GL_BLEND);
        m_gl->glDisable(GL_LIGHTING);
        m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        m_gl->glLineWidth(1);
        m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        drawViolationPolytopeForVertex(int(i));
        m_gl->glDisable(GL_LINE_SMOOTH);
        m_gl->glDisable(GL_BLEND);
    }
}

// Colour and polygon mode come from the caller, which lets one routine serve both passes. Reported
// tets are remembered by pointer in a set on the window, so the second pass and later frames do
// not repeat the message.
void MeshWindow::drawViolationPolytopeForVertex(int i) {
    if (!m_mesh) return;
    MeshBuffers::Polytope polytope = MeshBuffers::violationPolytope(*m_mesh, i);
    // A tet that does not have three of its edges at the vertex (a lattice tet replaced by the
    // stencil, for one) gives no triangle: it is left out and reported once.
    for (const Rivel::Tet* t : polytope.skippedTets)
        if (m_reportedPolytopeTets.insert(t).second)
            std::cerr << "PROBLEM! tet " << (t ? t->index : -1) << " around vertex " << i
                      << " does not have three edges at it; it adds no triangle to the polytope."
                      << std::endl;
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glBegin(GL_TRIANGLES);
    for (const vec3& p : polytope.corners) m_gl->glVertex3d(p.x, p.y, p.z);
    m_gl->glEnd();
    m_gl->glEnable(GL_LIGHTING);
}

// At alpha 0.3 a white background becomes 0.3 * 0.5 + 0.7 * 1 = 0.85 grey, and the model still
// shows through.
void MeshWindow::drawClippingPlane() {
    const std::array<vec3, 4> P = MeshBuffers::clippingQuad(m_clipPlane, m_dataBounds);
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glEnable(GL_BLEND);
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_gl->glColor4f(0.5f, 0.5f, 0.5f, 0.3f);
    m_gl->glBegin(GL_TRIANGLES);
    // Triangles 0-1-2 and 2-3-0 share the diagonal 0-2, so the four corners must arrive in order
    // round the quad.
    for (int k : {0, 1, 2, 2, 3, 0}) m_gl->glVertex3d(P[size_t(k)].x, P[size_t(k)].y, P[size_t(k)].z);
    m_gl->glEnd();
    m_gl->glDisable(GL_BLEND);
}

void MeshWindow::drawParticles() {
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glPointSize(5);
    m_gl->glColor3f(0.4f, 0.6f, 1);
    if (m_particles) {
        m_gl->glBegin(GL_POINTS);
        for (const vec3& p : *m_particles) m_gl->glVertex3d(p.x, p.y, p.z);
        m_gl->glEnd();
    }
    // Restored even when there are no particles, so callers find the same lighting state either
    // way.
    m_gl->glEnable(GL_LIGHTING);
}

void MeshWindow::drawTree() {
    if (!m_mesher || !m_mesher->getTree()) return;
    m_gl->glDisable(GL_LIGHTING);
    m_gl->glEnable(GL_BLEND);
    drawOTCell(m_mesher->getTree()->root());
    m_gl->glDisable(GL_BLEND);
    m_gl->glEnable(GL_LIGHTING);
}

// Draws a cell before its children, depth first. The null test ends the recursion, so empty child
// slots need no check in the loop. Colours repeat every 8 levels: level 9 takes the colour of
// level 1.
void MeshWindow::drawOTCell(Rivel::OTCell* cell) {
    if (!cell) return;
    const float* c = MeshBuffers::colorForLabel(cell->level % 8); // level 7 wraps to the first row
    m_gl->glColor3f(c[0], c[1], c[2]);
    drawBox(cell->bounds);
    for (Rivel::OTCell* child : cell->children) drawOTCell(child);
}

void MeshWindow::drawFacesWithSSAO() {
    m_gl->glViewport(0, 0, 512, 512);
    m_gl->glDisable(GL_TEXTURE_2D);
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    m_gl->glClearColor(1, 0, 0, 0.5f);
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_gl->glLoadIdentity();
    drawFaces();
    m_gl->glEnable(GL_TEXTURE_2D);
    m_gl->glClearColor(1, 1, 1, 0);
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_gl->glViewport(0, 0, 512, 512);
    m_gl->glLoadIdentity();
    m_gl->glDisable(GL_TEXTURE_2D);
}

void MeshWindow::initializeSSAO() {}
