// Attached-header NRRD files of float grids: the one header every grid file is written with, and
// the creator's result and intermediate grids.
#include "SizingFieldCreator.h"
#include "SizingFieldFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <system_error>

namespace Rivel {

// The factories only tag the point with a form; nrrdFloatGridHeader alone turns that form into
// text.
NrrdOrigin NrrdOrigin::axisMins(const vec3& mins, const vec3& spacings) {
    return NrrdOrigin{Form::AxisMins, mins, spacings};
}

// The mins are kept as given here and cut toward zero when the header is written, so -2.5 becomes
// -2. They must fit an int.
NrrdOrigin NrrdOrigin::wholeAxisMins(const vec3& mins, const vec3& spacings) {
    return NrrdOrigin{Form::WholeAxisMins, mins, spacings};
}

// The zero spacings are placeholders: the header has no spacings line in this form.
NrrdOrigin NrrdOrigin::spaceOrigin(const vec3& origin) {
    return NrrdOrigin{Form::SpaceOrigin, origin, vec3(0, 0, 0)};
}

std::string nrrdFloatGridHeader(long long w, long long h, long long d, NrrdCentering centering,
                                const NrrdOrigin& origin) {
    // A fresh stream in the classic locale: default general notation with six significant digits,
    // whatever the console's format or the application's locale, so 0 reads "0" and a negative zero
    // "-0".
    std::ostringstream header;
    header.imbue(std::locale::classic());
    const bool inSpace = origin.form == NrrdOrigin::Form::SpaceOrigin;
    const char* const centred = centering == NrrdCentering::Cell ? "cell" : "node";
    header << (inSpace ? "NRRD0004" : "NRRD0001") << "\n";
    header << "# Complete NRRD file format specification at:\n"
           << "# http://teem.sourceforge.net/nrrd/format.html\n"
           << "type: float\n"
           << "dimension: 3\n";
    if (inSpace) header << "space dimension: 3\n";
    // NRRD lists the fastest axis first, so this order holds only while the samples are written x
    // fastest.
    header << "sizes: " << w << " " << h << " " << d << "\n";
    const vec3& p = origin.point;
    if (origin.form == NrrdOrigin::Form::AxisMins)
        header << "axis mins: " << p.x << ", " << p.y << ", " << p.z << "\n";
    else if (origin.form == NrrdOrigin::Form::WholeAxisMins)
        header << "axis mins: " << int(p.x) << ", " << int(p.y) << ", " << int(p.z) << "\n";
    if (!inSpace)
        header << "spacings: " << origin.spacings.x << " " << origin.spacings.y << " " << origin.spacings.z
               << "\n";
    // The endian line is a promise that putLittleEndian keeps, whatever the machine's own byte
    // order.
    header << "centerings: " << centred << " " << centred << " " << centred << "\n"
           << "endian: little\n"
           << "encoding: raw\n";
    if (inSpace) header << "space origin: (" << p.x << "," << p.y << "," << p.z << ")\n";
    // The empty line ends the header; the raw samples start at the very next byte.
    header << "\n";
    return header.str();
}

// Writes exactly four bytes at out, lowest first: 1.0f has the bits 0x3F800000 and becomes 00 00
// 80 3F.
void putLittleEndian(float value, char* out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int b = 0; b < 4; ++b) out[b] = char((bits >> (8 * b)) & 0xFFu);
}

namespace {

// Creates the file and writes its header; false, with a line on standard error, when the file
// cannot be opened.
bool startNrrdFloatGrid(std::ofstream& file, const std::string& name, size_t w, size_t h, size_t d,
                        const vec3& axisMins, const vec3& spacings) {
    std::cout << "Writing file '" << name << "'" << std::endl;
    // Binary mode keeps sample bytes equal to a newline from being translated on platforms that do
    // so.
    file.open(name, std::ios::binary | std::ios::trunc);
    if (!file) {
        std::cerr << "Failed to open file '" << name << "' for writing." << std::endl;
        return false;
    }
    // A failed write here is not reported at once: the stream keeps its error state until
    // finishNrrdFloatGrid tests it.
    file << nrrdFloatGridHeader((long long)w, (long long)h, (long long)d, NrrdCentering::Cell,
                                NrrdOrigin::axisMins(axisMins, spacings));
    return true;
}

bool finishNrrdFloatGrid(std::ofstream& file, const std::string& name) {
    // Closing flushes the last buffered bytes and does not clear earlier errors, so the one test
    // below covers header, samples and flush.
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
    // Testing the stream in both loops ends the sampling after the first failed write.
    for (size_t z = 0; z < d && file; ++z)
        for (size_t y = 0; y < h && file; ++y) {
            for (size_t x = 0; x < w; ++x) putLittleEndian(sample(x, y, z), &row[4 * x]);
            file.write(row.data(), std::streamsize(row.size()));
        }
    return finishNrrdFloatGrid(file, name);
}

bool writeNrrdVoxelMesh(const std::string& name, const VoxelMesh& grid, const vec3& axisMins,
                        const vec3& spacings) {
    std::ofstream file;
    if (!startNrrdFloatGrid(file, name, grid.sizeX(), grid.sizeY(), grid.sizeZ(), axisMins, spacings))
        return false;
    return writeNrrdVoxelMeshSamples(file, name, grid);
}

bool BackgroundGridFile::start(const std::string& name, const VoxelMesh& grid, const vec3& axisMins,
                               const vec3& spacings) {
    // The previous thread uses m_file, m_name and m_written, so it must end before they are
    // reused. Its result is dropped here; a caller that wants it calls join() first.
    join();
    if (!startNrrdFloatGrid(m_file, name, grid.sizeX(), grid.sizeY(), grid.sizeZ(), axisMins, spacings)) {
        m_file = std::ofstream();
        return false;
    }
    m_name = name;
    try {
        // The thread holds the grid by reference, so the grid must outlive it, while the name is
        // read from the member copy.
        m_thread =
            std::thread([this, &grid] { m_written = writeNrrdVoxelMeshSamples(m_file, m_name, grid); });
    } catch (const std::system_error&) {
        // No thread could be started, so the file is written on the calling thread and join()
        // finds only the result.
        m_written = writeNrrdVoxelMeshSamples(m_file, m_name, grid);
    }
    // True means opened and under way; whether the samples were written is known from join().
    return true;
}

bool BackgroundGridFile::join() {
    if (m_thread.joinable()) m_thread.join();
    const bool written = m_written;
    // Reset, so that a join() with nothing started since reports success.
    m_written = true;
    return written;
}

bool writeNrrdVoxelMeshSamples(std::ofstream& file, const std::string& name, const VoxelMesh& grid) {
    const size_t w = grid.sizeX(), h = grid.sizeY(), d = grid.sizeZ();
    // The file runs x fastest, the grid z fastest: a slab of z layers is gathered from runs of z
    // along each grid row, then written layer by layer.
    const size_t SLAB = 16;
    // A shallow grid needs only d layers: d = 5 allocates 5, not 16.
    std::vector<char> slab(std::min(SLAB, d) * h * w * 4);
    for (size_t z0 = 0; z0 < d && file; z0 += SLAB) {
        // The last slab may be short: d = 40 gives 16, 16 and 8 layers.
        const size_t layers = std::min(SLAB, d - z0);
        for (size_t x = 0; x < w; ++x)
            for (size_t y = 0; y < h; ++y) {
                // Values along z are contiguous for one x and y, so each run is read in sequence.
                // With w = 10 and h = 5, the sample at x = 4, y = 3, k = 2 is number (2 * 5 + 3) *
                // 10 + 4 = 134, at byte 536.
                const double* run = grid.m_values[x][y].data() + z0;
                for (size_t k = 0; k < layers; ++k)
                    putLittleEndian(float(run[k]), &slab[4 * ((k * h + y) * w + x)]);
            }
        // Only the layers just filled are written, since a short last slab leaves older samples
        // behind it.
        file.write(slab.data(), std::streamsize(layers * h * w * 4));
    }
    return finishNrrdFloatGrid(file, name);
}

} // namespace Rivel
