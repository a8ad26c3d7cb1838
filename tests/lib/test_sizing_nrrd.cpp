/*
 * Runs the sizing code in scratch directories and checks the NRRD files it leaves there against
 * literal text, the returned field's memory and, where installed, Teem's own command-line tool.
 * The files have fixed relative names, so the fixture first makes a fresh directory the working
 * directory, and create() then runs the whole creation with its console output kept for later
 * checks. The free helpers cut a file at its first blank line, which separates the text header
 * from the raw floats. A test that gets a field wraps it in OwnedField, which frees both the field
 * and its samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Capture.h"
#include "test_sizing_fields.h"

using namespace SizingTest;
using Rivel::SizingFieldCreator;

namespace {

class SizingNrrd : public ::testing::Test {
protected:
    // The working directory belongs to the whole process, so code run by the test writes its
    // relative names here. The test's name in the directory name keeps tests apart, and a failed
    // chdir stops the test before its body writes anywhere else.
    void SetUp() override {
        const std::string dir = RivelTest::scratchDir(
            std::string("nrrd_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    // The caller owns the returned field and its samples. Each call replaces the captured console
    // text, so check it before calling again.
    Rivel::ScalarField<float>* create(const Rivel::Volume& volume, float sampleFactor, int padding,
                                      bool adaptive) {
        Rivel::ScalarField<float>* field = nullptr;
        console = RivelTest::capture([&] {
            field = SizingFieldCreator::createSizingFieldFromVolume(&volume, 5.0f, sampleFactor, 1.0f,
                                                                    padding, adaptive);
        });
        return field;
    }

    RivelTest::Captured console;
};

// The header line that starts with `key`, or "" when there is none.
std::string headerLine(const std::string& file, const std::string& key) {
    // The search ends at the blank line, so sample bytes that happen to look like a key are not
    // matched. rfind with position 0 tries the start of the line only, which makes it a prefix
    // test.
    for (const std::string& line : RivelTest::linesOf(file.substr(0, file.find("\n\n"))))
        if (line.rfind(key, 0) == 0) return line;
    return "";
}

// The file must contain a blank line. The first one ends the header, so two line feeds among the
// sample bytes do no harm.
std::string dataOf(const std::string& file) {
    return file.substr(file.find("\n\n") + 2);
}

// The size of the data bounds counts samples, not units of the box: a box of 10 with padding 1 and
// sample factor 2 gives 24 per axis, 13824 in all.
size_t sampleCount(const Rivel::ScalarField<float>& field) {
    const Rivel::BoundingBox b = field.dataBounds();
    return size_t(b.size.x) * size_t(b.size.y) * size_t(b.size.z);
}

// What Teem reads from a file: its header lines and, re-encoded as text, every sample in file order.
struct TeemReading {
    std::string header;
    std::vector<double> values;
};

// A failed run is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value; the parsing below then works on whatever was printed.
TeemReading readWithTeem(const std::string& path) {
    std::string text;
    EXPECT_EQ(RivelTest::runCommand("teem-unu save -f nrrd -e ascii -i '" + path + "' -o -", &text), 0)
        << text;
    TeemReading reading;
    const size_t end = text.find("\n\n");
    // Teem writes this header anew, so its spelling differs from the file's: the axis mins are
    // separated by blanks here and by commas in the file.
    reading.header = text.substr(0, end);
    std::istringstream data(text.substr(end + 2));
    double v;
    while (data >> v) reading.values.push_back(v);
    return reading;
}

} // namespace

// A 2 x 3 x 4 grid: the twelve header lines, then 96 bytes of little-endian floats, x fastest.
TEST_F(SizingNrrd, GridFileHasTheFixedLayout) {
    // Every sample gets a value of its own, so swapped axes would show: (1, 2, 3) gives 321.25.
    // The quarter is exact in a float, which allows comparison for equality.
    auto value = [](size_t x, size_t y, size_t z) { return float(x + 10 * y + 100 * z) + 0.25f; };
    bool written = false;
    const auto out = RivelTest::capture([&] {
        written = Rivel::writeNrrdFloatGrid("grid.nrrd", 2, 3, 4, vec3(0, 0, 0), vec3(1, 1, 1), value);
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(out.out, "Writing file 'grid.nrrd'\n");
    const std::string file = RivelTest::readFile("grid.nrrd");
    const std::string header = file.substr(0, file.find("\n\n") + 2);
    const auto lines = RivelTest::linesOf(header);
    // The cut above keeps both line feeds, so the empty line that ends the header counts as the
    // twelfth.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "NRRD0001");
    EXPECT_EQ(lines[1], "# Complete NRRD file format specification at:");
    EXPECT_EQ(lines[2].rfind("# ", 0), 0u);
    const std::vector<std::string> rest = {
        "type: float",        "dimension: 3",    "sizes: 2 3 4",
        "axis mins: 0, 0, 0", "spacings: 1 1 1", "centerings: cell cell cell",
        "endian: little",     "encoding: raw",   ""};
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(lines[3 + i], rest[i]);

    const std::string data = dataOf(file);
    ASSERT_EQ(data.size(), 96u);
    // Puts the bytes together from the highest down, so the result does not depend on the byte
    // order of the machine. The cast to an unsigned byte keeps a negative char from spreading its
    // sign over the upper bits.
    auto littleEndianAt = [&data](size_t i) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b) bits = (bits << 8) | std::uint8_t(data[4 * i + b]);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    // Sample i is x + 2 * (y + 3 * z): index 2 is the first step in y, and 1 + 2 * (2 + 3 * 3) =
    // 23 is the last sample.
    EXPECT_EQ(littleEndianAt(0), value(0, 0, 0));
    EXPECT_EQ(littleEndianAt(1), value(1, 0, 0));
    EXPECT_EQ(littleEndianAt(2), value(0, 1, 0));
    EXPECT_EQ(littleEndianAt(23), value(1, 2, 3));
}

// Both grid writers, byte for byte: the header's numbers as a text stream writes doubles (six
// significant digits), then the samples, x fastest.
TEST_F(SizingNrrd, GridFilesAreTheseBytes) {
    const std::string header = "NRRD0001\n"
                               "# Complete NRRD file format specification at:\n"
                               "# http://teem.sourceforge.net/nrrd/format.html\n"
                               "type: float\n"
                               "dimension: 3\n"
                               "sizes: 3 2 1\n"
                               "axis mins: -0.7, 0.333333, 1e-07\n"
                               "spacings: 0.25 123457 -0\n"
                               "centerings: cell cell cell\n"
                               "endian: little\n"
                               "encoding: raw\n"
                               "\n";
    // Each number tries one habit of the stream: a third is cut to 0.333333, 1e-7 gets a two-digit
    // exponent, 123456.7 rounds to 123457 and negative zero keeps its sign.
    const vec3 mins(-0.7, 1.0 / 3, 1e-7), spacings(0.25, 123456.7, -0.0);
    const std::vector<float> samples = {0.25f, -0.0f, 1e10f, 0.1f, -3.5f, 7.0f}; // x fastest
    const std::string expected = header + RivelTest::littleEndianFloats(samples);

    RivelTest::capture([&] {
        Rivel::writeNrrdFloatGrid("grid.nrrd", 3, 2, 1, mins, spacings,
                                  [&](size_t x, size_t y, size_t) { return samples[x + 3 * y]; });
    });
    EXPECT_EQ(RivelTest::readFile("grid.nrrd"), expected);

    // The second writer takes doubles in nested vectors instead of a function. The samples are
    // floats widened to double, so narrowing them again is exact and the same expected bytes apply
    // to both.
    Rivel::VoxelMesh grid; // indexed [x][y][z]
    grid.m_values.assign(3, std::vector<std::vector<double>>(2, std::vector<double>(1)));
    grid.m_known.assign(3, std::vector<std::vector<bool>>(2, std::vector<bool>(1, true)));
    for (size_t x = 0; x < 3; ++x)
        for (size_t y = 0; y < 2; ++y) grid.m_values[x][y][0] = double(samples[x + 3 * y]);
    RivelTest::capture([&] { Rivel::writeNrrdVoxelMesh("voxels.nrrd", grid, mins, spacings); });
    EXPECT_EQ(RivelTest::readFile("voxels.nrrd"), expected);
}

// The result's header numbers as a text stream writes doubles, and its samples those of the field.
TEST_F(SizingNrrd, SizingFieldFileMatchesTheField) {
    struct Case {
        const char* name;
        float f;
        int padding;
        const char* sizes;
        const char* mins;
        const char* spacings;
    };
    // The box is 8 x 4 x 4. Each size is (box + 2 * padding) * factor, so factor 2 gives 16 8 8
    // and padding 3 gives 14 10 10. The mins are the negated padding, which prints as -0 when
    // there is none.
    const Case cases[] = {
        {"mesher's settings", 2.0f, 0, "sizes: 16 8 8", "axis mins: -0, -0, -0", "spacings: 0.5 0.5 0.5"},
        {"factor 3", 3.0f, 0, "sizes: 24 12 12", "axis mins: -0, -0, -0",
         "spacings: 0.333333 0.333333 0.333333"},
        {"padding 3", 1.0f, 3, "sizes: 14 10 10", "axis mins: -3, -3, -3", "spacings: 1 1 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoMaterials ball(new BallField(vec3(4.25, 2.25, 2.25), 1.5, vec3(8, 4, 4)));
        OwnedField result(create(ball.volume, c.f, c.padding, false));
        ASSERT_NE(result.field, nullptr);
        const std::string file = RivelTest::readFile("sizing_field.nrrd");
        EXPECT_EQ(headerLine(file, "sizes:"), c.sizes);
        EXPECT_EQ(headerLine(file, "axis mins:"), c.mins);
        EXPECT_EQ(headerLine(file, "spacings:"), c.spacings);
        const std::string data = dataOf(file);
        ASSERT_EQ(data.size(), 4 * sampleCount(*result.field));
        // Compares the file with the field's memory as it stands, which presumes a little-endian
        // machine, since the file is little-endian.
        EXPECT_EQ(std::memcmp(data.data(), result.field->data(), data.size()), 0);
    }
}

// The unreached samples' 1e10 is written as the float nearest to it.
TEST_F(SizingNrrd, NoLimitIsTheNearestFloat) {
    // A single material that is positive everywhere, so no second material meets it inside the
    // box.
    struct One : Rivel::AbstractScalarField {
        double valueAt(double, double, double) const override { return 1.0; }
        Rivel::BoundingBox bounds() const override {
            Rivel::BoundingBox b;
            b.size = vec3(2, 2, 2);
            return b;
        }
    } one;
    Rivel::Volume volume(std::vector<Rivel::AbstractScalarField*>{&one}, 2, 2, 2);
    OwnedField result(create(volume, 1.0f, 0, true));
    ASSERT_NE(result.field, nullptr);
    const std::string data = dataOf(RivelTest::readFile("sizing_field.nrrd"));
    // 1e10 is 9765625 * 1024, and the first factor fits into a float's 24 bits, so this float is
    // exact and its four bytes can be compared directly.
    const float nearest = 1e10f;
    ASSERT_EQ(data.size(), 32u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(std::memcmp(data.data() + 4 * i, &nearest, 4), 0) << i;
}

// Teem's own tool reads every file the creator writes, and finds the result's values and box.
TEST_F(SizingNrrd, TeemReadsEveryFile) {
    if (!RivelTest::haveProgram("teem-unu")) GTEST_SKIP() << "teem-unu (Debian teem-apps) is not installed";
    TwoMaterials ball(new BallField(vec3(5.25, 5.25, 5.25), 3, vec3(10, 10, 10)));
    // The adaptive road is needed here: the constant one leaves no medial.nrrd to read. Box 10,
    // padding 1 and factor 2 give the 24 samples per axis expected below.
    OwnedField result(create(ball.volume, 2.0f, 1, true));
    ASSERT_NE(result.field, nullptr);

    for (const char* name :
         {"boundary.nrrd", "boundary_field.nrrd", "medial.nrrd", "feature_field.nrrd", "sizing_field.nrrd"}) {
        std::string output;
        // The converted copy is thrown away; the exit status tells whether Teem could read the
        // file.
        EXPECT_EQ(
            RivelTest::runCommand(std::string("teem-unu save -f nrrd -i ") + name + " -o /dev/null", &output),
            0)
            << name << ": " << output;
    }

    const float* samples = result.field->data();
    const size_t count = sampleCount(*result.field);
    const auto [lo, hi] = std::minmax_element(samples, samples + count);
    std::string minmax;
    ASSERT_EQ(RivelTest::runCommand("teem-unu minmax sizing_field.nrrd", &minmax), 0) << minmax;
    double teemMin = 0, teemMax = 0;
    ASSERT_EQ(std::sscanf(minmax.c_str(), "min: %lf max: %lf", &teemMin, &teemMax), 2) << minmax;
    EXPECT_EQ(teemMin, double(*lo));
    EXPECT_EQ(teemMax, double(*hi));

    const TeemReading reading = readWithTeem("sizing_field.nrrd");
    EXPECT_NE(reading.header.find("sizes: 24 24 24"), std::string::npos) << reading.header;
    EXPECT_NE(reading.header.find("axis mins: -1 -1 -1"), std::string::npos) << reading.header;
    EXPECT_NE(reading.header.find("spacings: 0.5 0.5 0.5"), std::string::npos) << reading.header;
    ASSERT_EQ(reading.values.size(), count);
    // The samples come back through decimal text, so the tolerance is relative to each value.
    // ASSERT stops at the first mismatch instead of printing thousands.
    for (size_t i = 0; i < count; ++i) ASSERT_NEAR(reading.values[i], samples[i], 1e-6 * samples[i]) << i;
}

// A file that cannot be opened or written is reported on standard error; the passes go on and the
// field is still returned.
TEST_F(SizingNrrd, UnwritableFilesAreReported) {
    struct Case {
        const char* name;
        const char* file;
        bool fullDevice; // a link to /dev/full opens but fails on writing
        const char* message;
    };
    const Case cases[] = {
        {"result cannot be opened", "sizing_field.nrrd", false,
         "Failed to open file 'sizing_field.nrrd' for writing.\n"},
        {"intermediate cannot be opened", "medial.nrrd", false,
         "Failed to open file 'medial.nrrd' for writing.\n"},
        {"intermediate cannot be written", "boundary.nrrd", true, "Failed to write file 'boundary.nrrd'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own directory, because the directory or link that blocks one file
        // would still be there in the next case.
        const std::string dir = RivelTest::scratchDir(std::string("unwritable_") + c.file);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        if (c.fullDevice) {
            // Skipping ends the whole test, not just this case, so the case that needs the device
            // comes last, after the others have run.
            if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
            ASSERT_EQ(symlink("/dev/full", c.file), 0);
        } else {
            // A directory of that name cannot be opened as a file, not even by root.
            ASSERT_EQ(mkdir(c.file, 0755), 0);
        }
        TwoMaterials ball(new BallField(vec3(4.25, 4.25, 4.25), 2.5, vec3(8, 8, 8)));
        OwnedField result(create(ball.volume, 2.0f, 0, true));
        EXPECT_NE(result.field, nullptr);
        // Equality also shows that the remaining files were written without a complaint. The line
        // announcing the blocked file is still expected on standard output.
        EXPECT_EQ(console.err, c.message);
        EXPECT_NE(console.out.find(std::string("Writing file '") + c.file + "'"), std::string::npos);
        EXPECT_NE(console.out.find("Returning it"), std::string::npos);
        // No case blocks this file, so finding it shows that the creator went on to its other
        // grids.
        EXPECT_EQ(access("feature_field.nrrd", F_OK), 0);
    }
}
