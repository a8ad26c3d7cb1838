#pragma once
// Stream set-up shared by the mesh file writers and the TetGen reader.
#include <fstream>
#include <iostream>
#include <locale>
#include <string>

namespace Rivel {

// Opens `name` for writing (truncated) in the classic locale, so that numbers are written with a
// decimal point whatever locale the application set. Reports on standard error when it fails.
inline bool openMeshFile(std::ofstream& out, const std::string& name, bool binary = false) {
    out.imbue(std::locale::classic());
    out.open(name,
             binary ? std::ios::out | std::ios::trunc | std::ios::binary : std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        std::cerr << "Failed to create file: " << name << std::endl;
        return false;
    }
    return true;
}

// Closes the file and reports a write that failed after a good open (a full disk, say): otherwise
// a truncated file would pass for a finished one.
inline void closeMeshFile(std::ofstream& out, const std::string& name) {
    out.close();
    if (out.fail()) std::cerr << "Failed to write file: " << name << std::endl;
}

} // namespace Rivel
