#pragma once
// NRRD fixtures written by teem-unu, the independent tool that users have, and read back by it.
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

} // namespace AppTest
