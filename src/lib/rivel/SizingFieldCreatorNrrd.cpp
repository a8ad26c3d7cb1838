// Attached-header NRRD files of float grids: the creator's result and its intermediate grids.
#include "SizingFieldCreator.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace Rivel {

bool writeNrrdFloatGrid(const std::string& name, size_t w, size_t h, size_t d, const vec3& axisMins,
                        const vec3& spacings, const std::function<float(size_t, size_t, size_t)>& sample) {
    std::cout << "Writing file '" << name << "'" << std::endl;
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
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

    // Little-endian whatever the host's byte order, one row of x at a time.
    std::vector<char> row(w * 4);
    for (size_t z = 0; z < d && file; ++z)
        for (size_t y = 0; y < h && file; ++y) {
            for (size_t x = 0; x < w; ++x) {
                const float value = sample(x, y, z);
                std::uint32_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                for (int b = 0; b < 4; ++b) row[4 * x + b] = char((bits >> (8 * b)) & 0xFFu);
            }
            file.write(row.data(), std::streamsize(row.size()));
        }
    file.close();
    if (!file) {
        std::cerr << "Failed to write file '" << name << "'." << std::endl;
        return false;
    }
    return true;
}

} // namespace Rivel
