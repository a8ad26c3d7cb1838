// Attached-header NRRD files of float grids: the creator's result and its intermediate grids.
#include "SizingFieldCreator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace Rivel {

namespace {

// Creates the file and writes its header; false, with a line on standard error, when the file
// cannot be opened.
bool startNrrdFloatGrid(std::ofstream& file, const std::string& name, size_t w, size_t h, size_t d,
                        const vec3& axisMins, const vec3& spacings) {
    std::cout << "Writing file '" << name << "'" << std::endl;
    file.open(name, std::ios::binary | std::ios::trunc);
    if (!file) {
        std::cerr << "Failed to open file '" << name << "' for writing." << std::endl;
        return false;
    }

    // A fresh stream: default general notation with six significant digits, whatever the console's
    // format is, so 0 reads "0" and a negative zero "-0".
    std::ostringstream header;
    header << "NRRD0001\n"
           << "# Complete NRRD file format specification at:\n"
           << "# http://teem.sourceforge.net/nrrd/format.html\n"
           << "type: float\n"
           << "dimension: 3\n"
           << "sizes: " << w << " " << h << " " << d << "\n"
           << "axis mins: " << axisMins.x << ", " << axisMins.y << ", " << axisMins.z << "\n"
           << "spacings: " << spacings.x << " " << spacings.y << " " << spacings.z << "\n"
           << "centerings: cell cell cell\n"
           << "endian: little\n"
           << "encoding: raw\n"
           << "\n";
    file << header.str();
    return true;
}

// Little-endian whatever the host's byte order.
void putLittleEndian(float value, char* out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int b = 0; b < 4; ++b) out[b] = char((bits >> (8 * b)) & 0xFFu);
}

bool finishNrrdFloatGrid(std::ofstream& file, const std::string& name) {
    file.close();
    if (!file) {
        std::cerr << "Failed to write file '" << name << "'." << std::endl;
        return false;
    }
    return true;
}

} // namespace

bool writeNrrdFloatGrid(const std::string& name, size_t w, size_t h, size_t d, const vec3& axisMins,
                        const vec3& spacings, const std::function<float(size_t, size_t, size_t)>& sample) {
    std::ofstream file;
    if (!startNrrdFloatGrid(file, name, w, h, d, axisMins, spacings)) return false;
    // One row of x at a time.
    std::vector<char> row(w * 4);
    for (size_t z = 0; z < d && file; ++z)
        for (size_t y = 0; y < h && file; ++y) {
            for (size_t x = 0; x < w; ++x) putLittleEndian(sample(x, y, z), &row[4 * x]);
            file.write(row.data(), std::streamsize(row.size()));
        }
    return finishNrrdFloatGrid(file, name);
}

bool writeNrrdVoxelMesh(const std::string& name, const VoxelMesh& grid, const vec3& axisMins,
                        const vec3& spacings) {
    const size_t w = grid.sizeX(), h = grid.sizeY(), d = grid.sizeZ();
    std::ofstream file;
    if (!startNrrdFloatGrid(file, name, w, h, d, axisMins, spacings)) return false;
    // The file runs x fastest, the grid z fastest: a slab of z layers is gathered from runs of z
    // along each grid row, then written layer by layer.
    const size_t SLAB = 16;
    std::vector<char> slab(std::min(SLAB, d) * h * w * 4);
    for (size_t z0 = 0; z0 < d && file; z0 += SLAB) {
        const size_t layers = std::min(SLAB, d - z0);
        for (size_t x = 0; x < w; ++x)
            for (size_t y = 0; y < h; ++y) {
                const double* run = grid.m_values[x][y].data() + z0;
                for (size_t k = 0; k < layers; ++k)
                    putLittleEndian(float(run[k]), &slab[4 * ((k * h + y) * w + x)]);
            }
        file.write(slab.data(), std::streamsize(layers * h * w * 4));
    }
    return finishNrrdFloatGrid(file, name);
}

} // namespace Rivel
