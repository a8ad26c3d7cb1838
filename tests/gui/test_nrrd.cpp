// NRRD import and export: fixtures written by teem-unu, values compared with what teem-unu reads,
// refusals with their messages, the real atlas and the odd-header files.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "Allocations.h"
#include "Capture.h"
#include "DataManager.h"
#include "NrrdFixtures.h"
#include "nrrd2rivel.h"

using namespace RivelTest;
using AppTest::makeNrrd;
using AppTest::nrrdValues;
using Rivel::AbstractScalarField;
using FieldPtr = std::unique_ptr<Rivel::ScalarField<float>, void (*)(Rivel::AbstractScalarField*)>;

namespace {

// Gives the raw pointer a loader returns to a unique_ptr that releases it through
// DataManager::deleteField, so the field is freed even when an ASSERT leaves the test early. A
// unique_ptr holding null never calls its deleter, so the result of a refused load can be wrapped
// as well.
FieldPtr owned(Rivel::ScalarField<float>* f) {
    return FieldPtr(f, DataManager::deleteField);
}

// Owns the pointers that loadNRRDFiles returns and releases each one at the end of the scope, also
// after a failed ASSERT. Assign the list once per object and don't copy it: the destructor frees
// only what the vector holds at that moment, and a copy would free the same fields again.
struct OwnedList {
    std::vector<AbstractScalarField*> fields;
    ~OwnedList() {
        for (AbstractScalarField* f : fields) DataManager::deleteField(f);
    }
};

// Sample i gets i * scale + offset, so every position has its own value and a shifted or reordered
// sample shows up. For example, ramp(12, -0.5, 1) runs from 1 down to 11 * -0.5 + 1 = -4.5.
std::vector<double> ramp(size_t n, double scale, double offset) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(double(i) * scale + offset);
    return v;
}

// Binary mode keeps newlines and zero bytes as given. The stream closes on return, so the file is
// complete before a loader opens it.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A header written by hand, with `bytes` zero bytes of data after it.
void writeHeader(const std::string& path, const std::string& fields, size_t bytes) {
    // Each line in `fields` brings its own newline, so the one added here makes the blank line
    // that ends an NRRD header. `bytes` is independent of the announced sizes, which lets a test
    // promise more data than it writes.
    writeText(path, "NRRD0004\n" + fields + "\n" + std::string(bytes, '\0'));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Reads the sample counts from dataBounds(), not from bounds(), which has the spacing multiplied
// in.
std::string dims(const Rivel::ScalarField<float>& f) {
    const Rivel::vec3 s = f.dataBounds().size;
    return std::to_string(int(s.x)) + "x" + std::to_string(int(s.y)) + "x" + std::to_string(int(s.z));
}

} // namespace

TEST(NrrdCondensed, DropsEverythingUpToTheLastSlash) {
    // A path without a slash comes back whole, and one that ends in a slash leaves an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.nrrd", "c.nrrd"}, {"c.nrrd", "c.nrrd"}, {"dir/", ""}, {"", ""}, {"/x", "x"}};
    for (const auto& c : cases) EXPECT_EQ(condensed(c.first), c.second) << c.first;
}

TEST(NrrdLoad, EveryEncodingAndElementTypeGivesTeemsValuesAsFloats) {
    REQUIRE_UNU();
    struct Case {
        const char* name;
        const char* type;
        std::vector<double> values;
        const char* encoding;
        bool detached;
    };
    // The product of the sizes {4, 3, 2} passed to makeNrrd below, 24 samples; the two must change
    // together.
    const size_t n = 4 * 3 * 2;
    // The ramps stay inside their element type: uchar ends at 23 * 10 + 5 = 235. The int ramp
    // passes 2^24, beyond which a float can't hold each whole number: sample 18 is -18000047,
    // which has to be rounded. The double ramp likewise carries more digits than a float keeps.
    const Case cases[] = {
        {"uchar", "uchar", ramp(n, 10, 5), "raw", false},
        {"int", "int", ramp(n, -1000003, 7), "raw", false},
        {"float", "float", ramp(n, 0.37, -2.5), "raw", false},
        {"double rounded", "double", ramp(n, 0.1234567890123, 1e-9), "raw", false},
        {"gzip", "short", ramp(n, -3, 40), "gzip", false},
        {"detached header", "ushort", ramp(n, 11, 0), "raw", true},
        {"ascii", "float", ramp(n, 0.5, 0.25), "ascii", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the detached case gets the .nhdr name, which makes teem put the header and the data
        // in separate files; "double rounded" also starts with a d, but its flag is false. The
        // other cases write over the same f.nrrd, so each pass must write before it loads.
        const std::string path = std::string(c.name[0] == 'd' && c.detached ? "detached.nhdr" : "f.nrrd");
        std::string why;
        ASSERT_TRUE(makeNrrd(path, c.type, {4, 3, 2}, c.values, c.encoding, "", &why)) << why;
        // The expected values are what teem reads back, not c.values, because storing them in the
        // file's element type may already have changed them.
        const std::vector<double> teem = nrrdValues(path);
        ASSERT_EQ(teem.size(), n);
        FieldPtr f = owned(loadNRRDFile(path, false));
        ASSERT_TRUE(f);
        EXPECT_EQ(dims(*f), "4x3x2");
        EXPECT_EQ(f->name, "");
        // Exact equality is right here, since both sides should be the same value converted to
        // float once. Samples lie in file order, so (1, 2, 1) is index 1 + 4 * (2 + 3 * 1) = 21.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(f->data()[i], float(teem[i])) << "sample " << i;
        // x varies fastest: the grid answers sample (1, 2, 1) at its cell centre.
        EXPECT_FLOAT_EQ(float(f->valueAt(1.5, 2.5, 1.5)), float(teem[1 + 4 * (2 + 3 * 1)]));
    }
}

TEST(NrrdLoad, VerboseLinesNameTheFileAndItsType) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("u.nrrd", "uchar", {2, 2, 2}, ramp(8, 1, 0)));
    Captured c = capture([] { DataManager::deleteField(loadNRRDFile("u.nrrd", true)); });
    // The reported type is the one in the file, although the samples end up as floats.
    EXPECT_EQ(linesOf(c.out),
              (std::vector<std::string>{"Reading File: u.nrrd", "Reading NRRD of type: unsigned char"}));
    EXPECT_EQ(c.err, "");
}

TEST(NrrdLoad, SpacingsBecomeTheScale) {
    REQUIRE_UNU();
    struct Case {
        const char* make;
        Rivel::vec3 scale;
    };
    // An axis without a known spacing, whether the field is absent or nan, counts as 1. So "-sp
    // nan 3 nan" scales only y.
    const Case cases[] = {{"", {1, 1, 1}}, {"-sp 0.5 0.5 2", {0.5, 0.5, 2}}, {"-sp nan 3 nan", {1, 3, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ASSERT_TRUE(makeNrrd("s.nrrd", "float", {2, 2, 2}, ramp(8, 1, 0), "raw", c.make));
        FieldPtr f = owned(loadNRRDFile("s.nrrd", false));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->scale().x, c.scale.x);
        EXPECT_EQ(f->scale().y, c.scale.y);
        EXPECT_EQ(f->scale().z, c.scale.z);
        // The world box is the sample counts times the spacing, at the origin.
        EXPECT_EQ(f->bounds().size.x, 2 * c.scale.x);
        // With "-sp 0.5 0.5 2" the box is 2 * 0.5 = 1 wide in x and 2 * 2 = 4 in z.
        EXPECT_EQ(f->bounds().size.z, 2 * c.scale.z);
    }
}

TEST(NrrdLoad, RefusesWhatItCannotConvertWithAReason) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("flat.nrrd", "float", {4, 3}, ramp(12, 1, 0)));
    // Eight blocks of 4 bytes are exactly the 32 bytes written, so the element type is the only
    // reason left to refuse the file.
    writeHeader("block.nrrd",
                "type: block\nblock size: 4\ndimension: 3\nsizes: 2 2 2\nendian: little\nencoding: raw\n",
                32);
    writeHeader("huge.nrrd",
                "type: float\ndimension: 3\nsizes: 100000 100000 100000\nendian: little\nencoding: raw\n", 0);
    // 65536 * 65536 is 2^32, a count that wraps to 0 in 32-bit arithmetic, so the limit has to be
    // checked on a wider product.
    writeHeader("wide.nrrd",
                "type: uchar\ndimension: 3\nsizes: 65536 65536 1\nendian: little\nencoding: raw\n", 0);
    writeText("garbage.nrrd", "this is not a nrrd file\n");
    struct Case {
        const char* path;
        const char* message; // a part of the one error line
    };
    // missing.nrrd is never written; it fails with the same prefix as a file whose content is no
    // NRRD.
    const Case cases[] = {
        {"flat.nrrd", "Fatal Error: volume dimension 2, expected 3."},
        {"block.nrrd", "element type block has no conversion to float"},
        {"huge.nrrd", "more samples than a field can hold"},
        {"wide.nrrd", "more samples than a field can hold"},
        {"garbage.nrrd", "Trouble Reading File: garbage.nrrd : "},
        {"missing.nrrd", "Trouble Reading File: missing.nrrd : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Starts from a non-null marker so that the null checked below must come from the loader.
        // The marker points at no field and must never be released.
        Rivel::ScalarField<float>* f = reinterpret_cast<Rivel::ScalarField<float>*>(1);
        Captured out = capture([&] { f = loadNRRDFile(c.path, false); });
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(contains(out.err, c.message)) << out.err;
        OwnedList list;
        // The loader for several files must refuse a list of one with the same message as the
        // single loader.
        out = capture([&] { list.fields = loadNRRDFiles({c.path}, false); });
        EXPECT_TRUE(list.fields.empty());
        EXPECT_TRUE(contains(out.err, c.message)) << out.err;
    }
}

TEST(NrrdLoad, BadFilesAreRefusedWithOneLineBeforeAnythingIsAllocatedFromThem) {
    for (const AppTest::RefusedNrrd& r : AppTest::writeRefusedNrrds()) {
        SCOPED_TRACE(r.file);
        for (bool several : {false, true}) {
            SCOPED_TRACE(several ? "loadNRRDFiles" : "loadNRRDFile");
            OwnedList list;
            Rivel::ScalarField<float>* f = nullptr;
            Captured out;
            // Measures the load itself, so that a header announcing huge sizes can't cause a large
            // allocation before it is refused. The limit checked below, 1 << 20, is 1 MiB.
            const size_t largest = RivelTest::Allocations::largestDuring([&] {
                out = capture([&] {
                    if (several)
                        list.fields = loadNRRDFiles({r.file}, true);
                    else
                        f = loadNRRDFile(r.file, true);
                });
            });
            // Runs before the checks, so a field that was loaded against expectation is still
            // released.
            DataManager::deleteField(f);
            EXPECT_EQ(f, nullptr);
            EXPECT_TRUE(list.fields.empty());
            const std::vector<std::string> lines = linesOf(out.err);
            // Must be an ASSERT, because lines[0] is read next and doesn't exist if nothing was
            // reported.
            ASSERT_EQ(lines.size(), 1u) << out.err;
            EXPECT_TRUE(contains(lines[0], r.says)) << lines[0];
            if (RivelTest::Allocations::available()) {
                EXPECT_LT(largest, size_t(1) << 20);
            }
        }
    }
}

TEST(NrrdLoad, CompressedDataCutShortIsTeemsRefusal) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("cut.nrrd", "float", {8, 8, 8}, ramp(512, 0.25, 1), "gzip"));
    std::string file = readFile("cut.nrrd");
    // Cuts only the tail: the header stays whole, so the failure has to come from reading the
    // data. A gzip stream ends in an 8-byte trailer, so 40 bytes take compressed data with them.
    // The file must be longer than 40 bytes, or the unsigned subtraction wraps.
    writeText("cut.nrrd", file.substr(0, file.size() - 40));
    Rivel::ScalarField<float>* f = nullptr;
    Captured out = capture([&] { f = loadNRRDFile("cut.nrrd", false); });
    DataManager::deleteField(f);
    EXPECT_EQ(f, nullptr);
    ASSERT_EQ(linesOf(out.err).size(), 1u) << out.err;
    // rfind with position 0 matches only at the start of the text, so this is a test for the
    // prefix; what teem adds after it is left open.
    EXPECT_EQ(out.err.rfind("trouble reading data in file: cut.nrrd : ", 0), 0u) << out.err;
}

TEST(NrrdLoad, CompressedSizesBeyondThisMachinesMemoryAreRefusedUpFront) {
    // Compressed data cannot be measured before it is read; only what it announces can.
    const std::string header =
        "NRRD0004\ntype: double\ndimension: 3\nsizes: 2000 1000 1000\nendian: little\nencoding: gzip\n\n";
    writeText("big.nrrd", header + std::string(20, '\0'));
    // Each file has 2000 * 1000 * 1000 = 2e9 samples. Three float fields take 24e9 bytes, and the
    // doubles of one file at a time another 16e9, 40e9 in all. These are the 24000 MB and 16000 MB
    // in the message below.
    const double needed = 3 * 4.0 * 2e9 + 8.0 * 2e9;
    // Multiplied as doubles, so the product can't overflow an integer. A machine with at least
    // that much memory has no reason to refuse, so the test has nothing to check there.
    if (double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)) >= needed)
        GTEST_SKIP() << "this machine's memory holds the three files";
    OwnedList list;
    Captured out;
    const size_t largest = RivelTest::Allocations::largestDuring([&] {
        // The same small file is named three times; the loader must add up the demand of the whole
        // list, not judge each entry alone.
        out = capture([&] { list.fields = loadNRRDFiles({"big.nrrd", "big.nrrd", "big.nrrd"}, false); });
    });
    EXPECT_TRUE(list.fields.empty());
    ASSERT_EQ(linesOf(out.err).size(), 1u) << out.err;
    EXPECT_TRUE(contains(out.err, "Fatal Error: cannot read 3 files: ")) << out.err;
    EXPECT_TRUE(
        contains(out.err, "16000 MB of data and 24000 MB of float samples need more than this machine's"))
        << out.err;
    if (RivelTest::Allocations::available()) {
        EXPECT_LT(largest, size_t(1) << 20);
    }
}

TEST(NrrdLoad, RefusesSpacingsThatAreNotFinitePositiveFloats) {
    // The last two are finite and positive as doubles but not as floats: 1e300 is above the float
    // maximum of about 3.4e38, and 1e-50 lies below the smallest float and becomes 0.
    const char* spacings[] = {"0 1 1", "-1 1 1", "1 inf 1", "1 1 1e300", "1 1e-50 1"};
    for (const char* s : spacings) {
        SCOPED_TRACE(s);
        // One float sample needs 4 bytes and gets them, so only the spacing can be at fault.
        writeHeader("sp.nrrd",
                    std::string("type: float\ndimension: 3\nsizes: 1 1 1\nspacings: ") + s +
                        "\nendian: little\nencoding: raw\n",
                    4);
        Rivel::ScalarField<float>* f = nullptr;
        Captured out = capture([&] { f = loadNRRDFile("sp.nrrd", false); });
        EXPECT_EQ(f, nullptr);
        // The wording is left open; it matters only that the refusal isn't silent.
        EXPECT_NE(out.err, "");
        DataManager::deleteField(f);
    }
}

TEST(NrrdLoadMany, NamesFieldsAfterTheirFilesAndMixesElementTypes) {
    REQUIRE_UNU();
    // The directory must exist before makeNrrd writes into it; its name must then be gone from the
    // field's name.
    runCommand("mkdir -p sub");
    ASSERT_TRUE(makeNrrd("sub/a.nrrd", "uchar", {3, 2, 2}, ramp(12, 2, 0)));
    ASSERT_TRUE(makeNrrd("b.nrrd", "double", {3, 2, 2}, ramp(12, -0.5, 1), "gzip", "-sp 2 2 2"));
    OwnedList list;
    Captured out = capture([&] { list.fields = loadNRRDFiles({"sub/a.nrrd", "b.nrrd"}, true); });
    ASSERT_EQ(list.fields.size(), 2u);
    EXPECT_EQ(list.fields[0]->name, "a.nrrd");
    EXPECT_EQ(list.fields[1]->name, "b.nrrd");
    // The list holds the abstract type, and the samples are reached through ScalarField<float>,
    // whatever type the file had.
    auto* b = dynamic_cast<Rivel::ScalarField<float>*>(list.fields[1]);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data()[11], float(-4.5));
    // The sizes of the files must agree, but spacings, element types and encodings may differ:
    // a.nrrd was written without a spacing.
    EXPECT_EQ(b->scale().x, 2.0);
    EXPECT_TRUE(contains(out.out, "Input Dimensions: 3 x 2 x 2\n")) << out.out;
    EXPECT_EQ(out.err, "");
}

TEST(NrrdLoadMany, MismatchedFilesAreRefusedWithTheirMessages) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("a.nrrd", "float", {8, 8, 8}, std::vector<double>(512, 1)));
    ASSERT_TRUE(makeNrrd("b.nrrd", "uchar", {8, 8, 8}, std::vector<double>(512, 1)));
    ASSERT_TRUE(makeNrrd("short.nrrd", "float", {8, 8, 4}, std::vector<double>(256, 1)));
    // 4 * 8 * 16 is also 512, so this file passes a comparison of element counts, and only
    // comparing axis by axis can refuse it. flat.nrrd has 8 * 64 = 512 elements for the same
    // reason.
    ASSERT_TRUE(makeNrrd("turned.nrrd", "float", {4, 8, 16}, std::vector<double>(512, 1)));
    ASSERT_TRUE(makeNrrd("flat.nrrd", "float", {8, 64}, std::vector<double>(512, 1)));
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> errors;
    };
    // File numbers in the messages count from 0: short.nrrd, third in its list, is file 2. An
    // empty error list marks the case where only the start of the line is compared.
    const Case cases[] = {
        {"last axis differs",
         {"a.nrrd", "b.nrrd", "short.nrrd"},
         {"Error, file 2 does not contain expected number of elements", "Expected: 512", "Found:    256"}},
        {"axis sizes differ", {"a.nrrd", "turned.nrrd"}, {"Error, file 1 dimensions don't match."}},
        {"a flat file among them", {"a.nrrd", "flat.nrrd"}, {"Fatal Error: volume dimension 2, expected 3."}},
        // Every header is read, but an unreadable one gives no sizes to compare.
        {"an unreadable file", {"a.nrrd", "missing.nrrd"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedList list;
        Captured out = capture([&] { list.fields = loadNRRDFiles(c.paths, false); });
        EXPECT_TRUE(list.fields.empty());
        if (c.errors.empty()) {
            ASSERT_EQ(linesOf(out.err).size(), 1u) << out.err;
            EXPECT_EQ(out.err.rfind("Trouble Reading File: missing.nrrd : ", 0), 0u) << out.err;
        } else {
            // Compares all of standard error, so an extra line fails too.
            EXPECT_EQ(linesOf(out.err), c.errors);
        }
    }
    OwnedList none;
    // An empty list has no first file to take sizes from and must simply give an empty result.
    none.fields = loadNRRDFiles({}, true);
    EXPECT_TRUE(none.fields.empty());
}

TEST(NrrdRealFiles, TheAtlasIndicatorsLoadAsNineMatchingGrids) {
    std::vector<std::string> paths;
    const char* names[] = {"jhuwm_m00_label0.nrrd",  "jhuwm_m01_label1.nrrd",  "jhuwm_m02_label3.nrrd",
                           "jhuwm_m03_label4.nrrd",  "jhuwm_m04_label5.nrrd",  "jhuwm_m05_label23.nrrd",
                           "jhuwm_m06_label24.nrrd", "jhuwm_m07_label25.nrrd", "jhuwm_m08_label26.nrrd"};
    for (const char* n : names) paths.push_back(dataDir() + "/jhu-white-matter-2mm/" + n);
    OwnedList list;
    Captured out = capture([&] { list.fields = loadNRRDFiles(paths, false); });
    // Stops here if any file failed, since the loop below indexes nine fields.
    ASSERT_EQ(list.fields.size(), 9u) << out.err;
    // Every voxel belongs to exactly one label: the indicators add up to 1.
    std::vector<float> sum(51 * 62 * 54, 0.0f);
    for (size_t m = 0; m < 9; ++m) {
        auto* f = dynamic_cast<Rivel::ScalarField<float>*>(list.fields[m]);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->name, names[m]);
        EXPECT_EQ(dims(*f), "51x62x54");
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += f->data()[i];
    }
    // Exact comparison works because small whole numbers add up in a float without rounding.
    for (size_t i = 0; i < sum.size(); ++i) ASSERT_EQ(sum[i], 1.0f) << "voxel " << i;
}

TEST(NrrdRealFiles, OddHeadersAreReadOrRefusedClearly) {
    struct Case {
        const char* file;
        bool loads;
        const char* message; // the one line on standard error
    };
    const Case cases[] = {
        {"example1.nrrd", true, ""},
        {"example2.nrrd", false, "Fatal Error: volume dimension 2, expected 3."},
        {"example3.nrrd", false, "Fatal Error: volume dimension 2, expected 3."},
        {"example4.nrrd", false, "Fatal Error: volume dimension 4, expected 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dataDir() + "/nrrd-odd-headers/" + c.file;
        Rivel::ScalarField<float>* f = nullptr;
        Captured out = capture([&] { f = loadNRRDFile(path, false); });
        // Takes ownership before the checks; f stays usable as a plain pointer while `held` lives.
        FieldPtr held = owned(f);
        EXPECT_EQ(bool(f), c.loads) << out.err;
        if (c.loads) {
            EXPECT_EQ(dims(*f), "3x512x512");
            EXPECT_EQ(out.err, "");
        } else {
            EXPECT_EQ(out.err, std::string(c.message) + "\n");
        }
    }
}

TEST(NrrdSave, HeaderAndSamplesAsTeemReadsThem) {
    float samples[8] = {0.5f, -1.25f, 3, 4, 5e-3f, 6, 7, 8};
    Rivel::ScalarField<float> f(samples, 2, 2, 2);
    f.setScale(Rivel::vec3(0.5, 1.5, 2));
    Captured out = capture([&] { saveNRRDFile(&f, "out.nrrd"); });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
    const std::string file = readFile("out.nrrd");
    // The first blank line ends the header, so the samples begin at end + 2.
    const size_t end = file.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    // Both newlines are included, so the blank line counts as the twelfth, empty header line
    // checked below.
    const std::vector<std::string> header = linesOf(file.substr(0, end + 2));
    ASSERT_EQ(header.size(), 12u);
    EXPECT_EQ(header[0], "NRRD0001");
    EXPECT_EQ(header[5], "sizes: 2 2 2");
    EXPECT_EQ(header[6], "axis mins: 0, 0, 0");
    EXPECT_EQ(header[7], "spacings: 0.5 1.5 2");
    EXPECT_EQ(header[11], "");
    // Eight floats of 4 bytes, with nothing after them.
    EXPECT_EQ(file.size() - (end + 2), 32u);
    // Placed after the checks on the raw file, so those still run on a machine without teem-unu.
    if (!AppTest::haveUnu()) GTEST_SKIP() << "teem-unu is needed to read the file back";
    const std::vector<double> teem = nrrdValues("out.nrrd");
    ASSERT_EQ(teem.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(float(teem[size_t(i)]), samples[i]);
    // And our own reader takes it back with its scale.
    FieldPtr back = owned(loadNRRDFile("out.nrrd", false));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scale().y, 1.5);
}

// The whole file, byte for byte: the box minimum truncated to whole numbers, the scale with six
// significant digits, then the samples.
TEST(NrrdSave, TheFileIsTheseBytes) {
    // Includes a negative zero, which equals 0 as a float but differs in its sign bit, so only
    // comparing bytes can tell whether it was kept.
    std::vector<float> samples = {0.5f, -1.25f, 3, 4, 5e-3f, -0.0f, 1e10f, 8};
    Rivel::ScalarField<float> f(samples.data(), 2, 2, 2);
    f.setScale(Rivel::vec3(0.5, 1.0 / 3, 2));
    // Truncation goes towards zero: -1.75 becomes -1 rather than -2, 2.5 becomes 2 and 0.25
    // becomes 0.
    f.setBounds(Rivel::BoundingBox(Rivel::vec3(-1.75, 2.5, 0.25), Rivel::vec3(1, 1, 1)));
    capture([&] { saveNRRDFile(&f, "out.nrrd"); });
    EXPECT_EQ(readFile("out.nrrd"), "NRRD0001\n"
                                    "# Complete NRRD file format specification at:\n"
                                    "# http://teem.sourceforge.net/nrrd/format.html\n"
                                    "type: float\n"
                                    "dimension: 3\n"
                                    "sizes: 2 2 2\n"
                                    "axis mins: -1, 2, 0\n"
                                    "spacings: 0.5 0.333333 2\n"
                                    "centerings: cell cell cell\n"
                                    "endian: little\n"
                                    "encoding: raw\n"
                                    "\n" +
                                        littleEndianFloats(samples));
}

TEST(NrrdSave, AFileThatCannotBeOpenedIsReported) {
    float samples[1] = {1};
    Rivel::ScalarField<float> f(samples, 1, 1, 1);
    Captured out = capture([&] { saveNRRDFile(&f, "no-such-dir/x.nrrd"); });
    EXPECT_EQ(out.err, "Problem opeing no-such-dir/x.nrrd to write.\n");
    out = capture([&] { saveNRRDFile(&f, ""); });
    EXPECT_EQ(out.err, "Problem opeing  to write.\n");
    // A full disk is reported too.
    if (std::ifstream("/dev/full").good()) {
        // On Linux this device opens normally and then fails each write for lack of space, so it
        // reaches the error path after a successful open.
        out = capture([&] { saveNRRDFile(&f, "/dev/full"); });
        EXPECT_TRUE(contains(out.err, "Problem writing /dev/full")) << out.err;
    }
}
