/*
 * Writes the mesh's visible faces as an SVG document. composeSvg drives the work: it multiplies a
 * fixed perspective by the caller's view matrix, has projectOutputFaces turn the taken faces into
 * pixel triangles, sorts these by depth and prints one polygon for each. SVG has no depth test and
 * paints later shapes over earlier ones, so the sort must come before the printing. Matrices are
 * in column order throughout, element (row, column) at row + 4 * column; the remaining functions
 * are stand-alone matrix and incenter helpers.
 */
#include "MeshSvg.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <locale>
#include <sstream>

using Rivel::vec3;

namespace {
constexpr double kNearHalfHeight = 0.04142135623730951; // 0.1 * tan(22.5 degrees)
} // namespace

// Compares by the farthest corner alone and strictly, as the standard sorts require: two triangles
// of equal depth are not ordered either way.
bool triangle_sort(triangle a, triangle b) {
    float da = std::max({a.depth[0], a.depth[1], a.depth[2]});
    float db = std::max({b.depth[0], b.depth[1], b.depth[2]});
    return da > db;
}

void printMatrix(float* m) {
    for (int i = 0; i < 4; ++i)
        std::cout << m[4 * i] << " " << m[4 * i + 1] << " " << m[4 * i + 2] << " " << m[4 * i + 3]
                  << std::endl;
}

void printMatrix(double* m) {
    for (int i = 0; i < 4; ++i)
        std::cout << m[4 * i] << " " << m[4 * i + 1] << " " << m[4 * i + 2] << " " << m[4 * i + 3]
                  << std::endl;
}

void svgProjectionMatrix(int width, int height, float* P) {
    // A window without height would divide by zero; it is taken as one pixel high.
    float a = float(width) / float(std::max(height, 1));
    // Width follows from height, so the vertical field of view stays fixed: 800 x 400 gives a = 2,
    // P[0] about 1.207 and P[5] about 2.414.
    float w = float(a * kNearHalfHeight);
    const float top = float(kNearHalfHeight), near = 0.1f, far = 500.0f;
    std::fill(P, P + 16, 0.0f);
    P[0] = 2 * near / (w - -w);
    P[5] = 2 * near / (top - -top);
    P[8] = (w + -w) / (w - -w);
    P[9] = (top + -top) / (top - -top);
    P[10] = -(far + near) / (far - near);
    // Makes clip-space w equal to -z in eye space, the distance in front of the eye; the
    // projection's cull test and the depth sort both rest on this.
    P[11] = -1;
    P[14] = -2 * far * near / (far - near);
}

std::vector<triangle> projectOutputFaces(const Rivel::TetMesh& mesh, const MeshBuffers::Options& o,
                                         const float* M, int width, int height) {
    std::vector<triangle> out;
    // A copy, because the caller's options are const and must keep their own colour mode.
    MeshBuffers::Options plain = o;
    plain.colorByQuality = false; // the snapshot always shows material colours
    for (const Rivel::Face* f : mesh.faces) {
        if (!f || !MeshBuffers::outputFaceTaken(mesh, *f, plain)) continue;
        triangle t;
        // Turns false for a bad vertex index, a corner not in front of the eye or a non-finite
        // pixel; each of these drops the whole face, as triangles are not clipped.
        bool inFront = true;
        for (int j = 0; j < 3 && inFront; ++j) {
            int index = f->verts[j];
            if (index < 0 || size_t(index) >= mesh.verts.size()) {
                inFront = false;
                break;
            }
            const vec3& p = mesh.verts[size_t(index)]->rootPos();
            const float x = float(p.x), y = float(p.y), z = float(p.z);
            float clip[4];
            for (int r = 0; r < 4; ++r) clip[r] = M[r] * x + M[4 + r] * y + M[8 + r] * z + M[12 + r];
            // A corner at or behind the eye has no place on the screen.
            if (!(clip[3] > 0.0f)) {
                inFront = false;
                break;
            }
            t.screenX[j] = (clip[0] / clip[3] + 1) * float(width) * 0.5f;
            // Clip-space y points up and pixel y down, hence the subtraction: at height 400, y/w =
            // 1 lands on 0 and y/w = -1 on 400.
            t.screenY[j] = float(height) - (clip[1] / clip[3] + 1) * float(height) * 0.5f;
            t.depth[j] = clip[3];
            inFront = std::isfinite(t.screenX[j]) && std::isfinite(t.screenY[j]);
        }
        if (!inFront) continue;
        MeshBuffers::Rgba c = MeshBuffers::outputFaceColor(mesh, *f, false);
        t.color = QColor(c.r, c.g, c.b, 255);
        out.push_back(t);
    }
    return out;
}

std::string composeSvg(const Rivel::TetMesh* mesh, const MeshBuffers::Options& o, const float* V, int width,
                       int height) {
    float P[16], M[16], view[16];
    svgProjectionMatrix(width, height, P);
    // matrixMultiply takes non-const pointers, so the const input is copied first.
    std::copy(V, V + 16, view);
    matrixMultiply(P, view, M);

    std::vector<triangle> triangles;
    if (mesh) triangles = projectOutputFaces(*mesh, o, M, width, height);
    // Stable, so triangles of equal depth keep the mesh's face order and the same input gives the
    // same document.
    std::stable_sort(triangles.begin(), triangles.end(), triangle_sort);

    std::ostringstream svg;
    svg.imbue(std::locale::classic()); // a decimal comma would break every coordinate
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "px\" height =\"" << height
        << "px\" viewBox = \"0 0 " << width << " " << height << "\">\n";
    for (const triangle& t : triangles) {
        svg << "<polygon points=\" ";
        for (int j = 0; j < 3; ++j) svg << t.screenX[j] << "," << t.screenY[j] << " ";
        svg << "\" style=\"fill:" << t.color.name().toStdString()
            << ";stroke-linejoin:round;stroke-opacity:0.4;stroke:black;stroke-width:" << 0.5 << "\"/>\n\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

// Unlike svgProjectionMatrix it accepts an off-centre window: left 0 and right 2 give m[8] = 1.
// The two values of each pair must differ, as their difference is a divisor.
void createFrustumMatrix(double* m, double left, double right, double bottom, double top, double near,
                         double far) {
    std::fill(m, m + 16, 0.0);
    m[0] = 2 * near / (right - left);
    m[5] = 2 * near / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(far + near) / (far - near);
    m[11] = -1;
    m[14] = -2 * far * near / (far - near);
}

// Weights each corner by the length of the opposite side. For (0,0), (4,0), (0,3) the weights are
// 5, 3, 4, and the result is (12, 12) / 12 = (1, 1). The corners must not all coincide, or the
// divisor is zero.
vec3 computeIncenter(const vec3& a, const vec3& b, const vec3& c) {
    float la = float(Rivel::length(b - c)), lb = float(Rivel::length(c - a)),
          lc = float(Rivel::length(a - b));
    return (double(la) * a + double(lb) * b + double(lc) * c) / double(la + lb + lc);
}

// The same idea in space: each vertex is weighted by the area of the face opposite it, and row i
// of OPPOSITE lists the three vertices other than i. The tet needs four non-null vertices and a
// non-zero total area.
vec3 computeIncenter(Rivel::Tet* t) {
    static constexpr int OPPOSITE[4][3] = {{1, 2, 3}, {2, 0, 3}, {3, 0, 1}, {0, 2, 1}};
    vec3 sum;
    float total = 0;
    for (int i = 0; i < 4; ++i) {
        const vec3& p = t->verts[OPPOSITE[i][0]]->rootPos();
        const vec3& q = t->verts[OPPOSITE[i][1]]->rootPos();
        const vec3& r = t->verts[OPPOSITE[i][2]]->rootPos();
        float area = float(0.5 * Rivel::length(cross(q - p, r - p)));
        sum += double(area) * t->verts[i]->rootPos();
        total += area;
    }
    return sum / double(total);
}

// The product is gathered in r and copied last, so out may be the same array as a or b; writing
// directly would overwrite inputs still to be read.
void matrixMultiply(float* a, float* b, float* out) {
    float r[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i + 4 * k] * b[4 * j + k];
            r[4 * j + i] = s;
        }
    std::copy(r, r + 16, out);
}

// The division is unconditional, so w must not be zero. Returning w lets the caller recognise a
// point behind the eye, where it is negative under the projections built here.
vec3 matrixVector(float* m, const vec3& p, float& w) {
    const float x = float(p.x), y = float(p.y), z = float(p.z);
    w = m[3] * x + m[7] * y + m[11] * z + m[15];
    return vec3((m[0] * x + m[4] * y + m[8] * z + m[12]) / w, (m[1] * x + m[5] * y + m[9] * z + m[13]) / w,
                (m[2] * x + m[6] * y + m[10] * z + m[14]) / w);
}
