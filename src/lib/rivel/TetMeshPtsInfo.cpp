// The point/element set (".pts", ".elem", ".txt") and the ".info" quality report.
#include <iostream>

#include "MeshFileStreams.h"
#include "TetMesh.h"

namespace Rivel {

// Line order links the three files: line k of ".pts" is verts[k], and line j of both ".elem" and
// ".txt" is tets[j]. Corner numbers are 1-based, so they fit the ".pts" lines only while each
// vertex's index equals its position in verts. A file that fails to open is skipped and the others
// are still tried.
void TetMesh::writePtsEle(const std::string& baseName, bool verbose) {
    const std::string ptsName = baseName + ".pts";
    if (verbose) std::cout << "Writing mesh pts file: " << ptsName << std::endl;
    std::ofstream pts;
    if (openMeshFile(pts, ptsName)) {
        for (const Vertex* v : verts) {
            const vec3& p = v->rootPos();
            pts << p.x << " " << p.y << " " << p.z << "\n";
        }
        closeMeshFile(pts, ptsName);
    }

    const std::string elemName = baseName + ".elem";
    if (verbose) std::cout << "Writing mesh elem file: " << elemName << std::endl;
    std::ofstream elem;
    if (openMeshFile(elem, elemName)) {
        // Each vertex's own number: a snapped vertex's line in ".pts" repeats its root's position.
        for (const Tet* t : tets)
            elem << t->verts[0]->index + 1 << " " << t->verts[1]->index + 1 << " " << t->verts[2]->index + 1
                 << " " << t->verts[3]->index + 1 << "\n";
        closeMeshFile(elem, elemName);
    }

    const std::string txtName = baseName + ".txt";
    std::cout << "Writing mesh material file: " << txtName << std::endl;
    std::ofstream txt;
    if (openMeshFile(txt, txtName)) {
        // Shifted by one like the corner numbers: material 0 is written as 1, and the unset -1 as
        // 0.
        for (const Tet* t : tets) txt << int(t->material) + 1 << "\n";
        closeMeshFile(txt, txtName);
    }
}

// The angles are the ones computeAngles last stored; removing tets does not refresh them, though
// the counts are current.
void TetMesh::writeInfo(const std::string& baseName, bool verbose) {
    const std::string name = baseName + ".info";
    if (verbose) std::cout << "Writing settings file: " << name << std::endl;
    std::ofstream out;
    if (!openMeshFile(out, name)) return;
    // Eight significant digits: 12.345678 stays whole, where six would give 12.3457.
    out.precision(8);
    out << "min_angle = " << min_angle << "\n";
    out << "max_angle = " << max_angle << "\n";
    out << "tet_count = " << tets.size() << "\n";
    out << "vtx_count = " << verts.size() << "\n";
    out << "mesh time = " << time << "s\n";
    closeMeshFile(out, name);
}

} // namespace Rivel
