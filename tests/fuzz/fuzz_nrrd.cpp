// libFuzzer target for the NRRD import: any bytes, written as a file, through both loaders. A
// crash, a sanitizer report, a leak, a hang or an allocation beyond libFuzzer's limits is a find.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "nrrd2rivel.h"

namespace {

void deleteGrid(Rivel::AbstractScalarField* field) {
    if (auto* grid = dynamic_cast<Rivel::ScalarField<float>*>(field)) delete[] grid->data();
    delete field;
}

// A directory of the run's own, so that data files a header names are looked for beside it.
const std::string& workDir() {
    static const std::string dir = [] {
        char name[] = "/tmp/rivel-fuzz-nrrd-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}

} // namespace

// Teem loses some of what it allocated while it reads when it refuses a file: its gzip stream
// (with zlib's state in it) when the data ends early, arrays of a header field it could not
// parse. Those leaks are Teem's; anything the loader itself leaks (a Nrrd it did not free, a
// grid) is allocated outside Teem's reader and still reported. Full stacks are needed to see
// Teem's frames, which carry no frame pointers.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_nrrdRead\nleak:_nrrdGzOpen\nleak:libz.so\n";
}

// Allocations above 2 GB fail, as on a machine with less memory, which the loader must survive:
// compressed data may announce up to this machine's memory before Teem finds it short.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0:max_allocation_size_mb=2048:allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = workDir() + "/input.nrrd";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    deleteGrid(loadNRRDFile(path, false));
    for (Rivel::AbstractScalarField* field : loadNRRDFiles({path, path}, false)) deleteGrid(field);
    return 0;
}
