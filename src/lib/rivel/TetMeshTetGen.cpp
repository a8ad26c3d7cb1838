// TetGen ".node"/".ele" pair: the writer, the reader and its line reader.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

#include "MeshFileStreams.h"
#include "Parallel.h"
#include "TetMesh.h"

namespace Rivel {

namespace {

// White space of a line, the carriage return of CR LF files included.
constexpr const char* LINE_SPACE = " \t\f\v\n\r";

// The next line that holds data, trimmed of surrounding white space. Lines of white space only
// and lines whose first non-blank character is '#' are skipped. `lineNumber` counts every line
// read. False at the end of the stream. `loneCarriageReturn` is set when a line holds a carriage
// return before its end: the line ends of a file written with carriage returns alone, which
// reads as one long line.
bool nextDataLine(std::istream& in, std::string& line, long long& lineNumber,
                  bool* loneCarriageReturn = nullptr) {
    std::string raw;
    while (std::getline(in, raw)) {
        ++lineNumber;
        if (loneCarriageReturn) {
            const size_t cr = raw.find('\r');
            *loneCarriageReturn = cr != std::string::npos && cr + 1 < raw.size();
            if (*loneCarriageReturn) return false;
        }
        size_t first = raw.find_first_not_of(LINE_SPACE);
        if (first == std::string::npos || raw[first] == '#') continue;
        size_t last = raw.find_last_not_of(LINE_SPACE);
        line = raw.substr(first, last - first + 1);
        return true;
    }
    return false;
}

// The white-space separated fields of one data line, read from the front.
class Fields {
public:
    explicit Fields(const std::string& line) : m_line(line) {}

    bool atEnd() {
        skipSpace();
        return m_at >= m_line.size();
    }
    // The next field as text (empty at the end of the line).
    std::string next() {
        skipSpace();
        size_t end = m_line.find_first_of(LINE_SPACE, m_at);
        if (end == std::string::npos) end = m_line.size();
        std::string field = m_line.substr(m_at, end - m_at);
        m_at = end;
        m_last = field;
        return field;
    }
    bool nextInt(long long& value) { return parseWhole(next(), value); }
    // A coordinate in single precision, the nearest float to the number written: below float's
    // range that is 0 or a subnormal (a writer of doubles may print 1e-50). Beyond float's range,
    // NaN and infinity are refused: they would poison every later computation.
    bool nextCoordinate(float& value) {
        const std::string field = next();
        if (parseWhole(field, value)) return std::isfinite(value);
        long double wide = 0;
        if (!parseWhole(field, wide) || !(std::fabs(wide) < (long double)(FLT_MIN))) return false;
        value = float(wide);
        return true;
    }
    // The field read last, for error messages.
    const std::string& last() const { return m_last; }
    // What stood where the last field was expected, for error messages.
    std::string found() const { return m_last.empty() ? "the line ends" : "\"" + m_last + "\" stands"; }

private:
    // from_chars is locale-independent; it takes no leading '+', which TetGen files may carry.
    template <typename T> static bool parseWhole(const std::string& field, T& value) {
        const char* begin = field.data();
        const char* end = begin + field.size();
        if (begin != end && *begin == '+') ++begin;
        auto result = std::from_chars(begin, end, value);
        return begin != end && result.ec == std::errc() && result.ptr == end;
    }
    void skipSpace() {
        size_t at = m_line.find_first_not_of(LINE_SPACE, m_at);
        m_at = at == std::string::npos ? m_line.size() : at;
    }

    const std::string& m_line;
    size_t m_at = 0;
    std::string m_last;
};

// Reads one of the two files line by line and words its errors as "file:line: what".
class TetGenFileReader {
public:
    TetGenFileReader(std::istream& in, const std::string& fileName) : m_in(in), m_fileName(fileName) {}

    // The next data line; false (with the error printed) at the end of the file. `what`, `k` and
    // `count` name what the line should hold, e.g. ("node", 3, 10) for node 3 of 10.
    bool next(std::string& line, const char* what, long long k = 0, long long count = 0) {
        bool loneCarriageReturn = false;
        if (nextDataLine(m_in, line, m_line, &loneCarriageReturn)) return true;
        if (loneCarriageReturn)
            error("the lines end in a carriage return alone; only line feeds (or carriage return and line "
                  "feed) end lines here");
        else
            error(std::string(m_in.bad() ? "read error before " : "the file ends before ") +
                  item(what, k, count));
        return false;
    }

    void error(const std::string& what) const { errorAt(m_line, what); }
    void errorAt(long long line, const std::string& what) const {
        std::cerr << m_fileName << ":" << line << ": " << what << std::endl;
    }
    long long line() const { return m_line; }

    static std::string item(const char* what, long long k, long long count) {
        if (count == 0) return what;
        return std::string(what) + " " + std::to_string(k) + " of " + std::to_string(count);
    }

private:
    std::istream& m_in;
    const std::string& m_fileName;
    long long m_line = 0;
};

} // namespace

std::string GetLineSkipComments(std::ifstream& in) {
    std::string line;
    long long lineNumber = 0;
    if (nextDataLine(in, line, lineNumber)) return line;
    std::cout << "failure" << std::endl;
    return "";
}

namespace {

// The longest line the writer makes: a count of 20 digits and up to six fields of at most 24
// characters each.
constexpr size_t MAX_LINE = 192;

char* writeWhole(char* at, long long value) {
    return std::to_chars(at, at + 24, value).ptr;
}

// Nine significant digits as the stream writes a double at precision 9 ("%.9g"), which to_chars
// with that precision matches digit for digit; what is not finite goes through printf's own words.
char* writeCoordinate(char* at, double value) {
    if (!std::isfinite(value)) return at + std::snprintf(at, 24, "%.9g", value);
    return std::to_chars(at, at + 24, value, std::chars_format::general, 9).ptr;
}

// Writes `count` lines, line(i, at) putting line i at `at` and returning its end: blocks of lines
// are formatted on up to `threads` threads at once and written in order, so the file holds the
// same bytes as when it is written line by line.
template <class Line> void writeLines(std::ofstream& out, size_t count, int threads, Line line) {
    constexpr size_t BLOCK = 16384;
    const size_t blocks = (count + BLOCK - 1) / BLOCK;
    const size_t perRound = size_t(std::max(threads, 1));
    std::vector<std::vector<char>> text(std::min(blocks, perRound));
    for (size_t first = 0; first < blocks && out; first += perRound) {
        const size_t round = std::min(perRound, blocks - first);
        parallelFor(0, round, int(round), [&](size_t k) {
            const size_t begin = (first + k) * BLOCK, end = std::min(count, begin + BLOCK);
            std::vector<char>& buffer = text[k];
            buffer.resize((end - begin) * MAX_LINE);
            char* at = buffer.data();
            for (size_t i = begin; i < end; ++i) at = line(i, at);
            buffer.resize(size_t(at - buffer.data()));
        });
        for (size_t k = 0; k < round; ++k) out.write(text[k].data(), std::streamsize(text[k].size()));
    }
}

} // namespace

void TetMesh::writeNodeEle(const std::string& baseName, bool verbose, bool includeMaterials,
                           bool includeParents) {
    const int threads = resolveThreadCount(m_threadCount);
    const std::string nodeName = baseName + ".node";
    if (verbose) std::cout << "Writing mesh node file: " << nodeName << std::endl;
    std::ofstream node;
    if (openMeshFile(node, nodeName)) {
        node << "# Node count, 3 dim, no attributes, no boundary markers" << std::endl;
        node << verts.size() << " 3  0  0" << std::endl;
        node << std::endl;
        // Nine significant digits, where six made tets of a valid mesh flat on disk; readers of
        // the format take any precision.
        writeLines(node, verts.size(), threads, [this](size_t i, char* at) {
            // A snapped vertex stays a node of its own, at the place of its root.
            const vec3& p = verts[i]->rootPos();
            at = writeWhole(at, (long long)(i + 1));
            *at++ = ' ';
            at = writeCoordinate(at, p.x);
            *at++ = ' ';
            at = writeCoordinate(at, p.y);
            *at++ = ' ';
            at = writeCoordinate(at, p.z);
            *at++ = '\n';
            return at;
        });
        closeMeshFile(node, nodeName);
    }

    const std::string eleName = baseName + ".ele";
    if (verbose) std::cout << "Writing mesh ele file: " << eleName << std::endl;
    std::ofstream ele;
    if (!openMeshFile(ele, eleName)) return;
    ele << "# Tet count, verts per tet, attribute count" << std::endl;
    ele << tets.size() << " 4 " << int(includeMaterials) + int(includeParents) << std::endl;
    ele << std::endl;
    writeLines(ele, tets.size(), threads, [&](size_t j, char* at) {
        const Tet* t = tets[j];
        at = writeWhole(at, (long long)(j + 1));
        for (const Vertex* v : t->verts) {
            *at++ = ' ';
            at = writeWhole(at, (long long)v->index + 1);
        }
        // Shifted by one so that the unset -1 becomes 0; the reader takes attributes unchanged.
        if (includeMaterials) {
            *at++ = ' ';
            at = writeWhole(at, int(t->material) + 1);
        }
        if (includeParents) {
            *at++ = ' ';
            at = writeWhole(at, (long long)t->parent + 1);
        }
        *at++ = '\n';
        return at;
    });
    closeMeshFile(ele, eleName);
}

namespace {

// A tet as read from the ".ele" file: 0-based vertex positions and its attributes.
struct TetRecord {
    int v[4];
    int material;
    int parent;
    long long line; // in the ".ele" file
};

// The header line: the count first, then optional counts. An absent optional count takes its
// default; a present one must be an integer.
bool readHeader(TetGenFileReader& file, long long* counts, const long long* defaults, size_t n) {
    std::string line;
    if (!file.next(line, "the header line")) return false;
    Fields fields(line);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && fields.atEnd()) {
            counts[i] = defaults[i];
            continue;
        }
        if (!fields.nextInt(counts[i])) {
            file.error("the header line: " + fields.found() + " where a count belongs");
            return false;
        }
    }
    return true;
}

bool readNodes(TetGenFileReader& file, std::vector<Vertex*>& table, vec3& lo, vec3& hi) {
    long long counts[4];
    const long long defaults[4] = {0, 3, 0, 0};
    if (!readHeader(file, counts, defaults, 4)) return false;
    // Only the node count is used: the node lines are read for three coordinates whatever the
    // header says of dimension, attributes and markers.
    const long long nodeCount = counts[0];
    if (nodeCount < 0 || nodeCount > INT_MAX) {
        file.error("impossible node count " + std::to_string(nodeCount));
        return false;
    }
    std::cout << "Imput mesh contains " << nodeCount << " nodes" << std::endl;

    std::string line;
    for (long long k = 0; k < nodeCount; ++k) {
        if (!file.next(line, "node", k + 1, nodeCount)) return false;
        Fields fields(line);
        long long ignored;
        float x, y, z;
        if (!fields.nextInt(ignored) || !fields.nextCoordinate(x) || !fields.nextCoordinate(y) ||
            !fields.nextCoordinate(z)) {
            file.error(TetGenFileReader::item("node", k + 1, nodeCount) + ": " + fields.found() +
                       " where a node number and three finite coordinates belong");
            return false;
        }
        // The k-th node line is vertex k, whatever number it carries.
        Vertex* v = new Vertex();
        v->pos = vec3(x, y, z);
        v->index = int(k);
        table.push_back(v);
        lo = vec3::min(lo, v->pos);
        hi = vec3::max(hi, v->pos);
    }
    return true;
}

bool readTets(TetGenFileReader& file, long long nodeCount, std::vector<TetRecord>& records,
              long long& attributes) {
    long long counts[3];
    const long long defaults[3] = {0, 4, 0};
    if (!readHeader(file, counts, defaults, 3)) return false;
    const long long tetCount = counts[0], corners = counts[1];
    attributes = counts[2];
    if (tetCount < 0 || tetCount > INT_MAX) {
        file.error("impossible tet count " + std::to_string(tetCount));
        return false;
    }
    if (corners < 4) {
        file.error("impossible count of vertices per tet " + std::to_string(corners));
        return false;
    }
    // The first attribute is the material and the second the parent; further columns have no
    // meaning here and are skipped, as extra node columns are.
    if (attributes < 0) {
        file.error("attribute count " + std::to_string(attributes) + " cannot be read");
        return false;
    }
    std::cout << "Imput mesh contains " << tetCount << " elements." << std::endl;

    std::string line;
    for (long long j = 0; j < tetCount; ++j) {
        if (!file.next(line, "tet", j + 1, tetCount)) return false;
        auto fail = [&](const std::string& what) {
            file.error(TetGenFileReader::item("tet", j + 1, tetCount) + ": " + what);
            return false;
        };
        Fields fields(line);
        long long number;
        if (!fields.nextInt(number)) return fail(fields.found() + " where the tet number belongs");
        TetRecord r{{0, 0, 0, 0}, 0, -1, file.line()};
        for (long long c = 0; c < corners; ++c) {
            if (!fields.nextInt(number)) return fail(fields.found() + " where a vertex number belongs");
            // Numbers are 1-based; a 0-based file shows up here with a 0. Second-order tets list their
            // edge nodes after the four corners: they must be nodes too, though only corners are used.
            if (number < 1 || number > nodeCount)
                return fail("vertex number " + fields.last() + " is outside 1.." + std::to_string(nodeCount));
            if (c < 4) r.v[c] = int(number - 1);
        }
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                if (r.v[a] == r.v[b]) return fail("repeats vertex " + std::to_string(r.v[a] + 1));
        if (attributes >= 1) {
            if (!fields.nextInt(number)) return fail(fields.found() + " where the material belongs");
            // The label is a signed byte: a wider value would come back as another material.
            if (number < -128 || number > 127)
                return fail("material " + fields.last() + " is outside -128..127");
            r.material = int(number);
        }
        if (attributes >= 2) {
            if (!fields.nextInt(number)) return fail(fields.found() + " where the parent belongs");
            if (number < INT_MIN || number > INT_MAX)
                return fail("parent " + fields.last() + " is out of range");
            r.parent = int(number);
        }
        records.push_back(r);
    }
    return true;
}

// The adjacency build that every importer runs next ends the process on a face shared by three
// or more tets and mislinks a tet listed twice, so such files are refused here.
bool checkManifold(const TetGenFileReader& file, const std::vector<TetRecord>& records) {
    // Sorted vertex numbers packed two to a word, then the tet: equal vertex sets sort together,
    // in file order.
    struct Key {
        std::uint64_t high, low;
        std::uint32_t tet;
        bool sameVertices(const Key& o) const { return high == o.high && low == o.low; }
        bool operator<(const Key& o) const {
            if (high != o.high) return high < o.high;
            if (low != o.low) return low < o.low;
            return tet < o.tet;
        }
    };
    auto keyOf = [](int a, int b, int c, int d, size_t tet) {
        int v[4] = {a, b, c, d};
        std::sort(v, v + 4);
        return Key{std::uint64_t(std::uint32_t(v[0])) << 32 | std::uint32_t(v[1]),
                   std::uint64_t(std::uint32_t(v[2])) << 32 | std::uint32_t(v[3]), std::uint32_t(tet)};
    };

    std::vector<Key> keys;
    keys.reserve(records.size());
    for (size_t j = 0; j < records.size(); ++j) {
        const int* v = records[j].v;
        keys.push_back(keyOf(v[0], v[1], v[2], v[3], j));
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].sameVertices(keys[i - 1])) {
            file.errorAt(records[keys[i].tet].line, "tet " + std::to_string(keys[i].tet + 1) +
                                                        " repeats tet " +
                                                        std::to_string(keys[i - 1].tet + 1));
            return false;
        }

    // Faces carry -1 as their fourth number, which sorts first.
    keys.clear();
    keys.reserve(4 * records.size());
    for (size_t j = 0; j < records.size(); ++j) {
        const int* v = records[j].v;
        for (int i = 0; i < 4; ++i)
            keys.push_back(keyOf(-1, v[faceCorner(i, 0)], v[faceCorner(i, 1)], v[faceCorner(i, 2)], j));
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 2; i < keys.size(); ++i)
        if (keys[i].sameVertices(keys[i - 2])) {
            const std::uint64_t h = keys[i].high, l = keys[i].low;
            file.errorAt(records[keys[i].tet].line, "tet " + std::to_string(keys[i].tet + 1) +
                                                        " is a third tet on the face of vertices " +
                                                        std::to_string((h & 0xFFFFFFFFu) + 1) + ", " +
                                                        std::to_string((l >> 32) + 1) + ", " +
                                                        std::to_string((l & 0xFFFFFFFFu) + 1));
            return false;
        }
    return true;
}

} // namespace

TetMesh* TetMesh::createFromNodeElePair(const std::string& nodeFileName, const std::string& eleFileName) {
    std::ifstream nodeIn(nodeFileName);
    std::ifstream eleIn(eleFileName);
    if (!nodeIn.is_open() || !eleIn.is_open()) {
        // The application imports user files with this: a missing file must not end the process.
        std::cerr << "node or ele file open failed!" << std::endl;
        return nullptr;
    }
    TetGenFileReader node(nodeIn, nodeFileName);
    TetGenFileReader ele(eleIn, eleFileName);

    std::vector<Vertex*> table;
    std::vector<TetRecord> records;
    long long attributes = 0;
    vec3 lo(1e16, 1e16, 1e16), hi(-1e16, -1e16, -1e16);
    bool ok = readNodes(node, table, lo, hi);
    if (ok) {
        vec3 size = hi - lo;
        std::printf("xbound = (%f, %f, %f), ybound = (%f, %f %f), zbound = (%f, %f, %f)\n", lo.x, hi.x,
                    size.x, lo.y, hi.y, size.y, lo.z, hi.z, size.z);
        std::fflush(stdout);
        // Every tet is checked before the mesh is built, so a bad file leaves nothing behind.
        ok = readTets(ele, (long long)table.size(), records, attributes) && checkManifold(ele, records);
    }
    if (!ok) {
        for (Vertex* v : table) delete v;
        return nullptr;
    }

    TetMesh* mesh = new TetMesh(table, std::vector<Tet*>());
    mesh->bounds = BoundingBox(lo, hi - lo);
    for (const TetRecord& r : records) {
        Tet* t = mesh->createTet(table[size_t(r.v[0])], table[size_t(r.v[1])], table[size_t(r.v[2])],
                                 table[size_t(r.v[3])], r.material);
        if (attributes >= 2) t->parent = r.parent;
    }
    return mesh;
}

} // namespace Rivel
