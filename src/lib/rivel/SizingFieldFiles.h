#pragma once
// The creator's intermediate grid files, written beside the passes that follow them.
#include <fstream>
#include <string>
#include <thread>

#include "SizingFieldCreator.h"

namespace Rivel {

// The samples of a grid, as floats x fastest, into a file whose header is written; closes it.
// False, with a line on standard error, when the file could not be written.
bool writeNrrdVoxelMeshSamples(std::ofstream& file, const std::string& name, const VoxelMesh& grid);

// One grid file at a time, written by a thread of its own. start() prints the console line, opens
// the file and writes its header on the calling thread, so the lines keep their order among the
// passes'; the thread then reads the grid's values until join(), and nothing may write them
// before. The destructor joins.
class BackgroundGridFile {
public:
    BackgroundGridFile() = default;
    ~BackgroundGridFile() { join(); }
    BackgroundGridFile(const BackgroundGridFile&) = delete;
    BackgroundGridFile& operator=(const BackgroundGridFile&) = delete;

    // Joins the file before; false when this one cannot be opened (it is then skipped).
    bool start(const std::string& name, const VoxelMesh& grid, const vec3& axisMins, const vec3& spacings);
    // Waits for the file being written; false when it could not be written.
    bool join();

private:
    std::ofstream m_file;
    std::string m_name;
    std::thread m_thread;
    bool m_written = true;
};

// SizingFieldCreator::proceed on `threads` threads where its work is per sample (the march itself
// is sequential). Beside a file that reads the grid: the march waits for it before it writes the
// grid's values.
void proceedBeside(VoxelMesh& grid, const std::vector<Triple>& seeds, double speed,
                   BackgroundGridFile& reader, int threads);
void proceedOn(VoxelMesh& grid, const std::vector<Triple>& seeds, double speed, int threads);

} // namespace Rivel
