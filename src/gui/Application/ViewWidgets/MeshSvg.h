#pragma once
// The SVG snapshot of a mesh window: the faces that the finished-mesh view builds, projected
// through the camera and a fixed perspective and painted from the farthest to the nearest.
#include <QColor>
#include <string>

#include "MeshBuffers.h"
#include "TetMesh.h"
#include "vec3.h"

// One projected face: pixels (x to the right, y downwards) and each corner's clip-space w, which
// grows with the distance from the eye.
struct triangle {
    float screenX[3];
    float screenY[3];
    float depth[3];
    QColor color;
};

// Farthest first: a's largest depth is greater than b's.
bool triangle_sort(triangle a, triangle b);

// A 4x4 matrix in column order, one column per line.
void printMatrix(float* m);
void printMatrix(double* m);

// The snapshot's projection for a view of W x H pixels: a 45-degree vertical field of view, near
// 0.1 and far 500, in column order.
void svgProjectionMatrix(int width, int height, float* P);

// The projected faces of `mesh` under M = projection * view, in the mesh's face order. Faces with
// a corner at or behind the eye are left out.
std::vector<triangle> projectOutputFaces(const Rivel::TetMesh& mesh, const MeshBuffers::Options& o,
                                         const float* M, int width, int height);

// The whole document for the view matrix V (column order) and a W x H view; `mesh` may be null.
std::string composeSvg(const Rivel::TetMesh* mesh, const MeshBuffers::Options& o, const float* V, int width,
                       int height);

// Geometry helpers of the snapshot unit.
void createFrustumMatrix(double* m, double left, double right, double bottom, double top, double near,
                         double far);
Rivel::vec3 computeIncenter(const Rivel::vec3& a, const Rivel::vec3& b, const Rivel::vec3& c);
Rivel::vec3 computeIncenter(Rivel::Tet* t);
// out = a * b for column-order 4x4 matrices.
void matrixMultiply(float* a, float* b, float* out);
// The projected point (x/w, y/w, z/w); w goes to the out-parameter.
Rivel::vec3 matrixVector(float* m, const Rivel::vec3& p, float& w);
