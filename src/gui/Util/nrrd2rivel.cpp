#include "nrrd2rivel.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <new>

#include <teem/nrrd.h>

namespace {

const char* const NRRD_FORMAT_ADDRESS = "http://teem.sourceforge.net/nrrd/format.html";

// Teem's accumulated error text for the nrrd key, fetched and released.
std::string takeTeemError() {
    char* text = biffGetDone(NRRD);
    std::string message = text ? text : "";
    std::free(text);
    // Teem ends its text with a newline of its own; the caller ends the line.
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
}

// Reads the header alone into a new Nrrd; null, with Teem's reason, when it cannot.
Nrrd* readHeader(const std::string& path, bool verbose, bool& readable) {
    Nrrd* nrrd = nrrdNew();
    NrrdIoState* state = nrrdIoStateNew();
    nrrdIoStateSet(state, nrrdIoStateSkipData, 1);
    if (verbose) std::cout << "Reading File: " << path << std::endl;
    readable = nrrdLoad(nrrd, path.c_str(), state) == 0;
    if (!readable)
        std::cerr << "Trouble Reading File: " << path << " : " << takeTeemError() << std::endl;
    else if (verbose)
        std::cout << "Reading NRRD of type: " << airEnumStr(nrrdType, nrrd->type) << std::endl;
    nrrdIoStateNix(state);
    return nrrd;
}

bool reportDimension(const Nrrd* nrrd) {
    if (nrrd->dim == 3) return true;
    std::cerr << "Fatal Error: volume dimension " << nrrd->dim << ", expected 3." << std::endl;
    return false;
}

// A spacing as the field's scale takes it: unset is 1.
float scaleOf(double spacing) {
    return std::isnan(spacing) ? 1.0f : float(spacing);
}

// What a three-dimensional header holds that no float grid can be made of: an element type
// without a float conversion, more samples than a grid indexes, a spacing (in the single
// precision of the grid's scale) that is infinite, zero or negative. Empty when the header is fine.
std::string unconvertible(const Nrrd* nrrd) {
    if (nrrd->type <= nrrdTypeUnknown || nrrd->type >= nrrdTypeBlock)
        return std::string("element type ") + airEnumStr(nrrdType, nrrd->type) +
               " has no conversion to float";
    std::uint64_t count = 1;
    for (int a = 0; a < 3; ++a) {
        std::uint64_t size = nrrd->axis[a].size;
        if (size == 0 || size > std::uint64_t(INT_MAX) || count * size > std::uint64_t(INT_MAX))
            return "sizes " + std::to_string(nrrd->axis[0].size) + " " + std::to_string(nrrd->axis[1].size) +
                   " " + std::to_string(nrrd->axis[2].size) + " make more samples than a field can hold";
        count *= size;
    }
    for (int a = 0; a < 3; ++a) {
        float s = scaleOf(nrrd->axis[a].spacing);
        if (!std::isfinite(s) || !(s > 0))
            return "spacing " + std::to_string(nrrd->axis[a].spacing) + " on axis " + std::to_string(a) +
                   " is not a finite positive number";
    }
    return "";
}

bool reportUnconvertible(const Nrrd* nrrd, const std::string& path) {
    std::string why = unconvertible(nrrd);
    if (why.empty()) return true;
    std::cerr << "Fatal Error: cannot convert " << path << ": " << why << "." << std::endl;
    return false;
}

struct GridSize {
    int w = 0, h = 0, d = 0;
    size_t count() const { return size_t(w) * size_t(h) * size_t(d); }
};

GridSize sizeOf(const Nrrd* nrrd) {
    return GridSize{int(nrrd->axis[0].size), int(nrrd->axis[1].size), int(nrrd->axis[2].size)};
}

// A new grid over a new array of the given size, owned through the field; null when memory is short.
Rivel::ScalarField<float>* newGrid(const GridSize& size, const std::string& path) {
    float* samples = new (std::nothrow) float[size.count() ? size.count() : 1];
    if (!samples) {
        std::cerr << "Fatal Error: not enough memory for the " << size.count() << " samples of " << path
                  << "." << std::endl;
        return nullptr;
    }
    return new Rivel::ScalarField<float>(samples, size.w, size.h, size.d);
}

void deleteGrid(Rivel::AbstractScalarField* field) {
    if (auto* grid = dynamic_cast<Rivel::ScalarField<float>*>(field)) delete[] grid->data();
    delete field;
}

// Reads the whole file and copies it into the grid, which was sized from the same file's header.
// The file is read a second time here, so it is checked again against the grid before a sample
// is copied.
bool readSamples(const std::string& path, Rivel::ScalarField<float>* field, const GridSize& size) {
    Nrrd* nrrd = nrrdNew();
    bool ok = nrrdLoad(nrrd, path.c_str(), nullptr) == 0;
    if (!ok) {
        std::cerr << "trouble reading data in file: " << path << " : " << takeTeemError() << std::endl;
    } else if (nrrd->dim != 3 || !unconvertible(nrrd).empty() || sizeOf(nrrd).count() != size.count() ||
               sizeOf(nrrd).w != size.w || sizeOf(nrrd).h != size.h || !nrrd->data) {
        std::cerr << "Fatal Error: " << path << " changed while it was read." << std::endl;
        ok = false;
    }
    if (ok) {
        float (*lookup)(const void*, size_t) = nrrdFLookup[nrrd->type];
        float* samples = field->data();
        for (size_t i = 0; i < size.count(); ++i) samples[i] = lookup(nrrd->data, i);
        field->setScale(Rivel::vec3(scaleOf(nrrd->axis[0].spacing), scaleOf(nrrd->axis[1].spacing),
                                    scaleOf(nrrd->axis[2].spacing)));
    }
    nrrdNuke(nrrd);
    return ok;
}

} // namespace

void writeLittleEndian(std::ostream& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const char bytes[4] = {char(bits & 0xff), char((bits >> 8) & 0xff), char((bits >> 16) & 0xff),
                           char((bits >> 24) & 0xff)};
    out.write(bytes, 4);
}

std::string condensed(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Rivel::ScalarField<float>* loadNRRDFile(const std::string& path, bool verbose) {
    bool readable = false;
    Nrrd* header = readHeader(path, verbose, readable);
    bool ok = readable && reportDimension(header) && reportUnconvertible(header, path);
    GridSize size = ok ? sizeOf(header) : GridSize();
    nrrdNuke(header);
    if (!ok) return nullptr;

    Rivel::ScalarField<float>* field = newGrid(size, path);
    if (field && !readSamples(path, field, size)) {
        deleteGrid(field);
        return nullptr;
    }
    return field;
}

std::vector<Rivel::AbstractScalarField*> loadNRRDFiles(const std::vector<std::string>& paths, bool verbose) {
    std::vector<Rivel::AbstractScalarField*> fields;
    if (paths.empty()) return fields;

    // Headers first: nothing is allocated before every file has been checked.
    std::vector<Nrrd*> headers;
    auto nukeHeaders = [&headers]() {
        for (Nrrd* n : headers) nrrdNuke(n);
    };
    for (const std::string& path : paths) {
        bool readable = false;
        headers.push_back(readHeader(path, verbose, readable));
        // An unreadable file keeps the empty header (dimension 0), which the comparisons below
        // or the data read refuse.
        if (readable && (!reportDimension(headers.back()) || !reportUnconvertible(headers.back(), path))) {
            nukeHeaders();
            return fields;
        }
    }

    const Nrrd* first = headers[0];
    bool consistent = true;
    for (size_t i = 1; i < headers.size(); ++i) {
        const Nrrd* other = headers[i];
        if (other->dim != first->dim) {
            std::cerr << "Error, file " << i << " # dims don't match." << std::endl;
            consistent = false;
        }
        // The last axis is left to the element count.
        for (int a = 0; a + 1 < int(first->dim) && a < int(NRRD_DIM_MAX); ++a) {
            if (other->axis[a].size != first->axis[a].size) {
                std::cerr << "Error, file " << i << " dimensions don't match." << std::endl;
                consistent = false;
                break;
            }
        }
        size_t expected = nrrdElementNumber(first), found = nrrdElementNumber(other);
        if (expected != found) {
            std::cerr << "Error, file " << i << " does not contain expected number of elements" << std::endl;
            std::cerr << "Expected: " << expected << std::endl;
            std::cerr << "Found:    " << found << std::endl;
            nukeHeaders();
            return fields;
        }
    }
    if (!consistent) {
        nukeHeaders();
        return fields;
    }

    // Files that all could not be read give empty sizes here; their data read then fails.
    GridSize size = first->dim == 3 ? sizeOf(first) : GridSize();
    nukeHeaders();
    if (verbose)
        std::cout << "Input Dimensions: " << size.w << " x " << size.h << " x " << size.d << std::endl;
    auto fail = [&fields]() {
        for (Rivel::AbstractScalarField* f : fields) deleteGrid(f);
        fields.clear();
        return fields;
    };
    for (const std::string& path : paths) {
        Rivel::ScalarField<float>* field = newGrid(size, path);
        if (!field) return fail();
        field->name = condensed(path);
        fields.push_back(field);
    }
    for (size_t i = 0; i < paths.size(); ++i)
        if (!readSamples(paths[i], static_cast<Rivel::ScalarField<float>*>(fields[i]), size)) return fail();
    return fields;
}

std::vector<Rivel::AbstractScalarField*> loadNRRDLabelMap(const std::string&, bool) {
    return {};
}

void saveNRRDFile(const Rivel::ScalarField<float>* field, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Numbers with a decimal point whatever locale the application runs in.
    out.imbue(std::locale::classic());
    if (!out.is_open()) {
        std::cerr << "Problem opeing " << path << " to write." << std::endl;
        return;
    }
    if (!field) {
        std::cerr << "Problem writing " << path << ": there is no field." << std::endl;
        return;
    }
    const Rivel::vec3 size = field->dataBounds().size;
    const int w = int(size.x), h = int(size.y), d = int(size.z);
    const Rivel::vec3 origin = field->bounds().minCorner();
    const Rivel::vec3& scale = field->scale();
    out << "NRRD0001\n"
        << "# Complete NRRD file format specification at:\n"
        << "# " << NRRD_FORMAT_ADDRESS << "\n"
        << "type: float\n"
        << "dimension: 3\n"
        << "sizes: " << w << " " << h << " " << d << "\n"
        << "axis mins: " << int(origin.x) << ", " << int(origin.y) << ", " << int(origin.z) << "\n"
        << "spacings: " << scale.x << " " << scale.y << " " << scale.z << "\n"
        << "centerings: cell cell cell\n"
        << "endian: little\n"
        << "encoding: raw\n"
        << "\n";
    const float* samples = field->data();
    const size_t count = (w > 0 && h > 0 && d > 0) ? size_t(w) * size_t(h) * size_t(d) : 0;
    if (samples)
        for (size_t i = 0; i < count; ++i) writeLittleEndian(out, samples[i]);
    out.close();
    if (out.fail()) std::cerr << "Problem writing " << path << ": the file is incomplete." << std::endl;
}
