#include "nrrd2rivel.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

#include <teem/nrrd.h>

#include "SizingFieldCreator.h"

namespace {

// Teem writes each of its error messages into a buffer of about a kilobyte and ends the process
// when a message does not fit. A message quotes the header line, the ascii token or the path it
// failed on after some seventy characters of its own (measured: header lines from 955 bytes and
// ascii tokens from 980 end the process); these limits leave room for longer texts. Longer lines,
// tokens and paths are refused before Teem reads the file.
constexpr size_t LONGEST_HEADER_LINE = 800;
constexpr size_t LONGEST_ASCII_TOKEN = 800;
constexpr size_t LONGEST_PATH = 800;
// Teem walks every name of a numbered "data file: <format> <min> <max> <step>" line before it reads
// any (measured: 23 s for a billion); a million takes it a tenth of a second.
constexpr long long MOST_DATA_FILES = 1000000;

// Teem's accumulated error text for the nrrd key, fetched, released and put on one line.
std::string takeTeemError() {
    char* text = biffGetDone(NRRD);
    std::string message = text ? text : "";
    std::free(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    std::string line;
    for (char c : message) line += c == '\n' ? std::string("; ") : std::string(1, c);
    return line;
}

std::string megabytes(double bytes) {
    return std::to_string(static_cast<long long>(std::ceil(bytes / 1e6))) + " MB";
}

// The size of a regular file; false (with the reason) for anything else: a pipe or a device could
// block the read or never end it.
bool regularFileSize(const std::string& path, std::uintmax_t& size, std::string& why) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        why = "it cannot be found";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = "it is not a regular file";
        return false;
    }
    size = std::filesystem::file_size(path, error);
    if (error) {
        why = "its size cannot be read";
        return false;
    }
    return true;
}

// What the loader learns from the header text before Teem parses it.
struct HeaderText {
    std::uintmax_t fileSize = 0;
    std::uintmax_t dataOffset = 0; // where attached data begins: after the blank line
    bool blankLine = false;        // a detached header may end without one
};

// The number of files that a numbered "data file: <format> <min> <max> [<step>]" line names; 0 for
// any other line.
long long numberedDataFiles(const std::string& line) {
    const std::string field = "data file:";
    if (line.compare(0, field.size(), field) != 0) return 0;
    std::istringstream words(line.substr(field.size()));
    words.imbue(std::locale::classic());
    std::string format;
    long long min = 0, max = 0, step = 1;
    if (!(words >> format >> min >> max) || format.find('%') == std::string::npos) return 0;
    if (!(words >> step)) step = 1;
    // Teem takes these as ints and refuses anything else itself.
    auto isInt = [](long long v) { return v >= INT_MIN && v <= INT_MAX; };
    if (!isInt(min) || !isInt(max) || !isInt(step) || step == 0 || (step > 0) != (max >= min)) return 0;
    return (max - min) / step + 1;
}

// Reads the header text up to its blank line. Empty when Teem may parse it, else the reason: not
// a regular NRRD file, a path or a line too long for Teem's messages, more data files than Teem
// walks through quickly. A file that cannot be opened is left to Teem, which says why.
std::string checkHeaderText(const std::string& path, HeaderText& text) {
    if (path.size() > LONGEST_PATH)
        return "the path is longer than " + std::to_string(LONGEST_PATH) + " bytes";
    std::string why;
    if (!regularFileSize(path, text.fileSize, why)) return why == "it cannot be found" ? "" : why;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return "";
    std::streambuf* buffer = in.rdbuf();
    std::string line;
    std::uintmax_t at = 0;
    for (long long number = 1;; ++number) {
        line.clear();
        int c = 0;
        while ((c = buffer->sbumpc()) != std::char_traits<char>::eof() && c != '\n') {
            if (line.size() == LONGEST_HEADER_LINE)
                return "header line " + std::to_string(number) + " is longer than " +
                       std::to_string(LONGEST_HEADER_LINE) + " bytes";
            line += char(c);
        }
        const bool atEnd = c == std::char_traits<char>::eof();
        at += line.size() + (atEnd ? 0 : 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Teem takes other formats too (plain text, images) and leaks memory on some of them.
        if (number == 1 && !(line.size() == 8 && line.compare(0, 7, "NRRD000") == 0 &&
                             std::isdigit(static_cast<unsigned char>(line[7]))))
            return "it is not an NRRD file (its first line is no magic such as \"NRRD0004\")";
        const long long files = numberedDataFiles(line);
        if (files > MOST_DATA_FILES)
            return "header line " + std::to_string(number) + " names " + std::to_string(files) +
                   " data files, more than " + std::to_string(MOST_DATA_FILES);
        if (line.empty() && !atEnd) {
            text.blankLine = true;
            text.dataOffset = at;
            return "";
        }
        if (atEnd) {
            text.dataOffset = at;
            return "";
        }
    }
}

// A header that Teem read without its data, with the state that says where the data lies.
struct TeemHeader {
    Nrrd* nrrd = nullptr;
    NrrdIoState* io = nullptr;
    HeaderText text;
    bool readable = false;

    TeemHeader() = default;
    TeemHeader(const TeemHeader&) = delete;
    TeemHeader& operator=(const TeemHeader&) = delete;
    ~TeemHeader() {
        if (io) nrrdIoStateNix(io);
        if (nrrd) nrrdNuke(nrrd);
    }
};

// Reads the header alone. A file refused here (by the checks of its text or by Teem) gives no
// sizes: its Nrrd is replaced by an empty one, which nothing reads.
void readHeader(const std::string& path, bool verbose, TeemHeader& header) {
    header.nrrd = nrrdNew();
    header.io = nrrdIoStateNew();
    nrrdIoStateSet(header.io, nrrdIoStateSkipData, 1);
    if (verbose) std::cout << "Reading File: " << path << std::endl;
    std::string why = checkHeaderText(path, header.text);
    if (why.empty()) {
        header.readable = nrrdLoad(header.nrrd, path.c_str(), header.io) == 0;
        if (!header.readable) why = takeTeemError();
    }
    if (!header.readable) {
        std::cerr << "Trouble Reading File: " << path << " : " << why << std::endl;
        nrrdNuke(header.nrrd);
        header.nrrd = nrrdNew();
        return;
    }
    if (verbose)
        std::cout << "Reading NRRD of type: " << airEnumStr(nrrdType, header.nrrd->type) << std::endl;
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
// precision of the grid's scale) that is infinite, zero or negative, or an extent (size times
// spacing) that a volume's integer box cannot take. Empty when the header is fine.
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
        const double extent = double(nrrd->axis[a].size) * double(s);
        if (!(extent >= 1) || !(extent <= double(INT_MAX))) {
            char spacing[32];
            std::snprintf(spacing, sizeof spacing, "%g", double(s));
            return "the extent " + std::to_string(nrrd->axis[a].size) + " x " + spacing + " of axis " +
                   std::to_string(a) + " does not fit a volume's box (1 to " + std::to_string(INT_MAX) + ")";
        }
    }
    return "";
}

bool reportUnconvertible(const Nrrd* nrrd, const std::string& path) {
    std::string why = unconvertible(nrrd);
    if (why.empty()) return true;
    std::cerr << "Fatal Error: cannot convert " << path << ": " << why << "." << std::endl;
    return false;
}

size_t sampleCount(const Nrrd* nrrd) {
    return size_t(nrrd->axis[0].size) * size_t(nrrd->axis[1].size) * size_t(nrrd->axis[2].size);
}

// The name of data file k of "data file: <format> <min> <max> <step>": the format's one %d
// conversion (with flags and a width of up to two digits) filled in. Empty for anything else,
// which is then not measured.
std::string numberedName(const std::string& format, int k) {
    std::string name;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            name += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ 0#", format[j])) ++j;
        size_t digits = j;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
        if (filled || j - digits > 2 || j >= format.size() || format[j] != 'd') return "";
        const std::string conversion = "%" + format.substr(i + 1, j - i - 1) + "d";
        char number[128];
        std::snprintf(number, sizeof number, conversion.c_str(), k);
        name += number;
        filled = true;
        i = j;
    }
    return filled ? name : "";
}

// Where the data of a header lies: the regions (file, first byte) that Teem will read it from.
struct DataRegion {
    std::string path;
    std::uintmax_t begin = 0, size = 0; // size: the bytes from `begin` to the end of the file
};

// The detached data files a header names, as paths Teem opens (relative names are taken from the
// header's directory); false when one of them cannot be measured.
bool dataRegions(const TeemHeader& h, const std::string& path, std::vector<DataRegion>& regions,
                 std::string& why) {
    const NrrdIoState* io = h.io;
    const std::string dir = io->path ? io->path : ".";
    // Measures one data file; false (with the reason) at the first that cannot hold data.
    auto add = [&](const std::string& name) {
        const std::string file = name.empty() || name[0] == '/' ? name : dir + "/" + name;
        if (file.size() > LONGEST_PATH) {
            why = "the path of its data file " + name + " is longer than " + std::to_string(LONGEST_PATH) +
                  " bytes";
            return false;
        }
        std::uintmax_t size = 0;
        if (!regularFileSize(file, size, why)) {
            why = "its data file " + file + ": " + why;
            return false;
        }
        regions.push_back({file, 0, size});
        return true;
    };
    if (io->dataFNFormat) {
        const int step = io->dataFNStep;
        if (step == 0) return true;
        for (long long k = io->dataFNMin; step > 0 ? k <= io->dataFNMax : k >= io->dataFNMax; k += step) {
            const std::string name = numberedName(io->dataFNFormat, int(k));
            if (name.empty()) {
                regions.clear(); // a name this loader cannot form: the files are not measured
                return true;
            }
            if (!add(name)) return false;
        }
        return true;
    }
    for (unsigned int i = 0; i < io->dataFNArr->len; ++i)
        if (!add(io->dataFN[i])) return false;
    if (io->dataFNArr->len > 0) return true;
    if (!h.text.blankLine) {
        why = "its header ends without the blank line before the data";
        return false;
    }
    regions.push_back({path, h.text.dataOffset, h.text.fileSize - h.text.dataOffset});
    return true;
}

// The bytes of a region skipped before its data: Teem's byte skip (-1 puts the data at the end).
std::uintmax_t skippedBytes(const NrrdIoState* io, size_t region) {
    const long skip = io->dataFSkip ? io->dataFSkip[region] : io->byteSkip;
    return skip > 0 ? std::uintmax_t(skip) : 0;
}

// A token of ascii data longer than Teem can take, in a region; empty when there is none.
std::string longAsciiToken(const DataRegion& region) {
    std::ifstream in(region.path, std::ios::binary);
    if (!in.is_open()) return "";
    in.seekg(std::streamoff(region.begin));
    std::streambuf* buffer = in.rdbuf();
    size_t run = 0;
    for (int c; (c = buffer->sbumpc()) != std::char_traits<char>::eof();) {
        run = std::isspace(c) ? 0 : run + 1;
        if (run > LONGEST_ASCII_TOKEN)
            return "its ascii data holds a value longer than " + std::to_string(LONGEST_ASCII_TOKEN) +
                   " bytes";
    }
    return "";
}

// Whether the file (or its data files) can hold the data that the header announces, before Teem
// allocates for it: raw data needs its bytes, hex two characters a byte, ascii at least a
// character and a separator a value. Compressed data is left to Teem's own checks. Empty when it
// can, else the reason.
std::string unbackedData(const TeemHeader& h, const std::string& path) {
    const NrrdEncoding* encoding = h.io->encoding;
    const bool raw = encoding == nrrdEncodingRaw, hex = encoding == nrrdEncodingHex,
               ascii = encoding == nrrdEncodingAscii;
    if (!raw && !hex && !ascii) return "";
    std::vector<DataRegion> regions;
    std::string why;
    if (!dataRegions(h, path, regions, why)) return why;
    if (regions.empty()) return "";
    const std::uintmax_t values = sampleCount(h.nrrd) / regions.size();
    const std::uintmax_t bytes = values * nrrdElementSize(h.nrrd);
    const std::uintmax_t needed = raw ? bytes : hex ? 2 * bytes : (values > 0 ? 2 * values - 1 : 0);
    for (size_t r = 0; r < regions.size(); ++r) {
        const DataRegion& region = regions[r];
        const std::uintmax_t skip = skippedBytes(h.io, r);
        if (region.size < skip || region.size - skip < needed) {
            const std::string where = region.path == path ? "the file holds " : region.path + " holds ";
            return "its header announces " + std::to_string(needed) + " bytes of " + encoding->name +
                   " data, " + where + std::to_string(region.size < skip ? 0 : region.size - skip);
        }
        if (ascii) {
            why = longAsciiToken(region);
            if (!why.empty()) return why;
        }
    }
    return "";
}

bool reportUnbackedData(const TeemHeader& h, const std::string& path) {
    std::string why = unbackedData(h, path);
    if (why.empty()) return true;
    std::cerr << "Fatal Error: cannot read " << path << ": " << why << "." << std::endl;
    return false;
}

double physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 0;
}

// Reading takes Teem's copy of one file's data beside the float grids of all files: refused up
// front when that is more than this machine's memory, whatever the encoding.
bool reportMemory(const std::vector<const Nrrd*>& headers, const std::string& path) {
    double grids = 0, largestBlock = 0;
    for (const Nrrd* n : headers) {
        grids += 4.0 * double(sampleCount(n));
        largestBlock = std::max(largestBlock, double(sampleCount(n)) * double(nrrdElementSize(n)));
    }
    const double needed = grids + largestBlock, memory = physicalMemory();
    if (memory <= 0 || needed <= memory) return true;
    std::cerr << "Fatal Error: cannot read " << path << ": " << megabytes(largestBlock) << " of data and "
              << megabytes(grids) << " of float samples need more than this machine's " << megabytes(memory)
              << " of memory." << std::endl;
    return false;
}

// Every check of one header that comes before its data is read: the dimension, the conversion
// to a float grid, the data the file can hold.
bool reportHeader(const TeemHeader& h, const std::string& path) {
    return reportDimension(h.nrrd) && reportUnconvertible(h.nrrd, path) && reportUnbackedData(h, path);
}

struct GridSize {
    int w = 0, h = 0, d = 0;
    size_t count() const { return size_t(w) * size_t(h) * size_t(d); }
};

GridSize sizeOf(const Nrrd* nrrd) {
    return GridSize{int(nrrd->axis[0].size), int(nrrd->axis[1].size), int(nrrd->axis[2].size)};
}

void deleteGrid(Rivel::AbstractScalarField* field) {
    if (auto* grid = dynamic_cast<Rivel::ScalarField<float>*>(field)) delete[] grid->data();
    delete field;
}

// Reads the whole file and makes the grid of its samples, once Teem holds them. The file is read a
// second time here, so it is checked again against the size its header had; null on any failure.
Rivel::ScalarField<float>* readGrid(const std::string& path, const GridSize& size) {
    Nrrd* nrrd = nrrdNew();
    bool ok = nrrdLoad(nrrd, path.c_str(), nullptr) == 0;
    if (!ok) {
        std::cerr << "trouble reading data in file: " << path << " : " << takeTeemError() << std::endl;
    } else if (nrrd->dim != 3 || !unconvertible(nrrd).empty() || sizeOf(nrrd).w != size.w ||
               sizeOf(nrrd).h != size.h || sizeOf(nrrd).d != size.d || !nrrd->data) {
        std::cerr << "Fatal Error: " << path << " changed while it was read." << std::endl;
        ok = false;
    }
    Rivel::ScalarField<float>* field = nullptr;
    float* samples = ok ? new (std::nothrow) float[size.count()] : nullptr;
    if (ok && !samples)
        std::cerr << "Fatal Error: not enough memory for the " << size.count() << " samples of " << path
                  << "." << std::endl;
    if (samples) {
        float (*lookup)(const void*, size_t) = nrrdFLookup[nrrd->type];
        for (size_t i = 0; i < size.count(); ++i) samples[i] = lookup(nrrd->data, i);
        field = new Rivel::ScalarField<float>(samples, size.w, size.h, size.d);
        field->setScale(Rivel::vec3(scaleOf(nrrd->axis[0].spacing), scaleOf(nrrd->axis[1].spacing),
                                    scaleOf(nrrd->axis[2].spacing)));
    }
    nrrdNuke(nrrd);
    return field;
}

} // namespace

void writeLittleEndian(std::ostream& out, float value) {
    char bytes[4];
    Rivel::putLittleEndian(value, bytes);
    out.write(bytes, 4);
}

std::string condensed(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Rivel::ScalarField<float>* loadNRRDFile(const std::string& path, bool verbose) {
    GridSize size;
    {
        TeemHeader header;
        readHeader(path, verbose, header);
        if (!header.readable || !reportHeader(header, path) || !reportMemory({header.nrrd}, path))
            return nullptr;
        size = sizeOf(header.nrrd);
    }
    return readGrid(path, size);
}

std::vector<Rivel::AbstractScalarField*> loadNRRDFiles(const std::vector<std::string>& paths, bool verbose) {
    std::vector<Rivel::AbstractScalarField*> fields;
    if (paths.empty()) return fields;

    // Headers first: nothing is allocated before every file has been checked. An unreadable file
    // fails the call once every header has been read, each with its own line.
    std::vector<std::unique_ptr<TeemHeader>> headers;
    bool unreadable = false;
    for (const std::string& path : paths) {
        headers.push_back(std::make_unique<TeemHeader>());
        TeemHeader& h = *headers.back();
        readHeader(path, verbose, h);
        if (!h.readable) {
            unreadable = true;
            continue;
        }
        if (!reportHeader(h, path)) return fields;
    }
    if (unreadable) return fields;

    const Nrrd* first = headers[0]->nrrd;
    bool consistent = true;
    for (size_t i = 1; i < headers.size(); ++i) {
        const Nrrd* other = headers[i]->nrrd;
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
            return fields;
        }
    }
    if (!consistent) return fields;
    std::vector<const Nrrd*> nrrds;
    for (const auto& h : headers) nrrds.push_back(h->nrrd);
    if (!reportMemory(nrrds, paths.size() == 1 ? paths[0] : std::to_string(paths.size()) + " files"))
        return fields;

    const GridSize size = sizeOf(first);
    headers.clear();
    if (verbose)
        std::cout << "Input Dimensions: " << size.w << " x " << size.h << " x " << size.d << std::endl;
    for (const std::string& path : paths) {
        Rivel::ScalarField<float>* field = readGrid(path, size);
        if (!field) {
            for (Rivel::AbstractScalarField* f : fields) deleteGrid(f);
            fields.clear();
            return fields;
        }
        field->name = condensed(path);
        fields.push_back(field);
    }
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
    out << Rivel::nrrdFloatGridHeader(w, h, d, Rivel::NrrdCentering::Cell,
                                      Rivel::NrrdOrigin::wholeAxisMins(origin, field->scale()));
    const float* samples = field->data();
    const size_t count = (w > 0 && h > 0 && d > 0) ? size_t(w) * size_t(h) * size_t(d) : 0;
    if (samples)
        for (size_t i = 0; i < count; ++i) writeLittleEndian(out, samples[i]);
    out.close();
    if (out.fail()) std::cerr << "Problem writing " << path << ": the file is incomplete." << std::endl;
}
