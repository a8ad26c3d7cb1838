#pragma once
// NRRD fixtures written by teem-unu, the independent tool that users have, and read back by it.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "Capture.h"

namespace AppTest {

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Writes an NRRD file with teem-unu: `values` (x fastest) of element type `type` ("uchar", "int",
// "float", "double", ...) and the given sizes; `encoding` "raw", "gzip" or "ascii"; `detached`
// writes a ".nhdr" header beside its data file. Extra teem-unu make options (spacings) in `make`.
// Returns false, with teem-unu's words in `why`, when teem-unu fails.
inline bool makeNrrd(const std::string& path, const std::string& type, const std::vector<int>& sizes,
                     const std::vector<double>& values, const std::string& encoding = "raw",
                     const std::string& make = "", std::string* why = nullptr) {
    const std::string text = path + ".values.txt";
    {
        std::ofstream out(text);
        out.precision(17);
        for (double v : values) out << v << "\n";
    }
    std::string sizeList;
    for (int s : sizes) sizeList += " " + std::to_string(s);
    const std::string ascii = path + ".ascii.nrrd";
    std::string output;
    int rc = RivelTest::runCommand("teem-unu make -i " + shellQuote(text) + " -t " + type + " -s" + sizeList +
                                       " -e ascii " + make + " -o " + shellQuote(ascii),
                                   &output);
    if (rc == 0)
        rc = RivelTest::runCommand("teem-unu save -f nrrd -e " + encoding + " -i " + shellQuote(ascii) +
                                       " -o " + shellQuote(path),
                                   &output);
    if (why) *why = output;
    std::remove(text.c_str());
    std::remove(ascii.c_str());
    return rc == 0;
}

// The samples of an NRRD file as teem-unu reads them, in file order.
inline std::vector<double> nrrdValues(const std::string& path) {
    std::string output;
    const std::string ascii = path + ".readback.nrrd";
    std::vector<double> values;
    // As doubles: teem-unu prints floats with eight digits, one short of telling every float apart.
    if (RivelTest::runCommand("teem-unu convert -t double -i " + shellQuote(path) +
                                  " | teem-unu save -f nrrd -e ascii -o " + shellQuote(ascii),
                              &output) != 0)
        return values;
    std::istringstream in(RivelTest::readFile(ascii));
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
    }
    double v;
    while (in >> v) values.push_back(v);
    std::remove(ascii.c_str());
    return values;
}

inline bool haveUnu() {
    return RivelTest::haveProgram("teem-unu");
}

#define REQUIRE_UNU()                                                                                        \
    do {                                                                                                     \
        if (!AppTest::haveUnu())                                                                             \
            GTEST_SKIP() << "teem-unu (Debian teem-apps) is needed to make the fixtures";                    \
    } while (0)

// Values of an indicator: 1 inside a ball of radius r about the centre of an n^3 grid, 0 outside.
inline std::vector<double> ballIndicator(int n, double r, bool inside) {
    std::vector<double> v;
    const double c = n / 2.0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = x + 0.5 - c, dy = y + 0.5 - c, dz = z + 0.5 - c;
                const bool in = dx * dx + dy * dy + dz * dz < r * r;
                v.push_back(in == inside ? 1.0 : 0.0);
            }
    return v;
}

// Files that no NRRD import may take, written by hand (teem-unu writes none of them), each with a
// part of the one line that refuses it on standard error.
struct RefusedNrrd {
    std::string file;
    std::string says;
};

inline std::vector<RefusedNrrd> writeRefusedNrrds() {
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    };
    const std::string raw = "endian: little\nencoding: raw\n";
    // Teem refuses the sizes after it has stored them: a header it did not read gives no sizes.
    write("wrapped.nrrd",
          "NRRD0004\ntype: float\ndimension: 3\nsizes: 4294967295 4294967295 16\n" + raw + "\n");
    write("nodata.nhdr", "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 2 2\n" + raw);
    write("thin.nrrd", "NRRD0004\ntype: double\ndimension: 3\nsizes: 1000 1000 1000\n" + raw + "\n" +
                           std::string(8, '\0'));
    write("spread.nrrd", "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 2 2\nspacings: 1 1e30 1\n" + raw +
                             "\n" + std::string(32, '\0'));
    write("longline.nrrd", "NRRD0004\ntype: float\ndimension: 3\nsizes: 1 1 1\n# " + std::string(1198, 'x') +
                               "\n" + raw + "\n" + std::string(4, '\0'));
    write("longtoken.nrrd", "NRRD0004\ntype: float\ndimension: 3\nsizes: 1 1 2\nencoding: ascii\n\n1 " +
                                std::string(5000, '7') + "\n");
    write("short.nhdr",
          "NRRD0004\ntype: float\ndimension: 3\nsizes: 2 2 2\n" + raw + "data file: short.raw\n");
    write("short.raw", std::string(4, '\0'));
    write("fewvalues.nrrd",
          "NRRD0004\ntype: float\ndimension: 3\nsizes: 100 100 100\nencoding: ascii\n\n1 2 3 4 5\n");
    // Teem walks every name of a numbered data-file line before it reads one.
    write("many.nhdr", "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 1 1 2000000000\nencoding: raw\n"
                       "data file: many%d.raw 1 2000000000 1\n");
    write("many1.raw", "x");
    std::remove("pipe.nrrd");
    mkfifo("pipe.nrrd", 0600);
    // A file of its own in directories whose path is longer than Teem can quote.
    std::string deep = "deep";
    for (int i = 0; i < 9; ++i) deep += "/" + std::string(99, char('a' + i));
    RivelTest::runCommand("mkdir -p " + deep);
    write(deep + "/x.nrrd",
          "NRRD0004\ntype: float\ndimension: 3\nsizes: 1 1 1\n" + raw + "\n" + std::string(4, '\0'));
    return {
        {"wrapped.nrrd", "too large to be represented"},
        {"nodata.nhdr", "no \"data file\" given"},
        {"thin.nrrd", "announces 8000000000 bytes of raw data, the file holds 8."},
        {"spread.nrrd", "the extent 2 x 1e+30 of axis 1 does not fit a volume's box"},
        {"longline.nrrd", "header line 5 is longer than 800 bytes"},
        {"longtoken.nrrd", "its ascii data holds a value longer than 800 bytes"},
        {"pipe.nrrd", " : it is not a regular file"},
        {"short.nhdr", "short.raw holds 4."},
        {"fewvalues.nrrd", "announces 1999999 bytes of ASCII data, the file holds 10."},
        {"many.nhdr", "header line 6 names 2000000000 data files, more than 1000000"},
        {deep + "/x.nrrd", " : the path is longer than 800 bytes"},
    };
}

} // namespace AppTest
