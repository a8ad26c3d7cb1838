// The File, Edit and Compute commands through the main window, with scripted file dialogs.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "InverseField.h"
#include "nrrd2rivel.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::finishJobs;
using AppTest::makeNrrd;
using AppTest::settle;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The scripted dialogs are given absolute paths, while the tests create their files by relative
// name in the current directory.
QString inWorkingDirectory(const std::string& name) {
    return QDir::current().absoluteFilePath(QString::fromStdString(name));
}

// The suffix includes its dot: ".node" gives cube.1.node.
std::string cubeFile(const char* suffix) {
    return dataDir() + "/tetgen-cube/cube.1" + suffix;
}

// The stream closes when the function returns, so the text is on disk before the caller opens the
// file. An existing file is overwritten.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// Cycles through -3 to 3: index 0 gives -3, 6 gives 3 and 7 gives -3 again. The range is symmetric
// about zero, and neighbouring samples differ along every axis of the grids used here, so a
// shifted or swapped axis changes the values read back.
std::vector<double> steps(size_t n) {
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i) v.push_back(double(i % 7) - 3);
    return v;
}

} // namespace

// One chosen file must yield two fields, the file's own and its inverse, because a volume here
// needs a second material to mesh against. The dialog's texts, the volume and its window are
// checked along the way.
TEST_F(AppFixture, ImportVolumeOfOneFileAddsItsInverse) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("ball.nrrd", "float", {6, 5, 4}, steps(120)));
    dialogs.openNames.push_back({inWorkingDirectory("ball.nrrd")});
    Captured out = capture([&] {
        window->importVolume();
        // Run inside the capture, so that what the jobs print is caught too, and before any look
        // at the data they add.
        finishJobs();
    });
    // Windows and menus are checked only after settle(), here and in the tests below; the data
    // manager's lists are already read before it in some of them.
    settle();
    // ASSERT rather than EXPECT, because the next lines index the list; the same holds for the
    // other size checks that guard an index.
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].caption.toStdString(), "Select Indicator Functions");
    EXPECT_EQ(dialogs.asked[0].filter.toStdString(), "NRRD (*.nrrd)");
    EXPECT_EQ(dialogs.asked[0].dir, QDir::currentPath());

    const auto fields = data()->fields();
    ASSERT_EQ(fields.size(), 2u) << out.err;
    EXPECT_EQ(fields[0]->name, "ball.nrrd");
    EXPECT_EQ(fields[1]->name, "ball.nrrd-inverse");
    // Samples sit at cell centres, so this point is sample (1, 0, 0), index 1, with value 1 - 3 =
    // -2; the inverse gives 2.
    EXPECT_EQ(fields[1]->valueAt(1.5, 0.5, 0.5), -fields[0]->valueAt(1.5, 0.5, 0.5));
    ASSERT_EQ(data()->volumes().size(), 1u);
    Rivel::Volume* volume = data()->volumes()[0];
    EXPECT_EQ(volume->name(), "Volume");
    EXPECT_EQ(volume->numberOfMaterials(), 2);
    // With unit spacing the box is as large as the sample counts.
    EXPECT_EQ(volume->bounds().size, Rivel::vec3(6, 5, 4));
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->m_volume, volume);
    EXPECT_EQ(window->m_windowsMenu->actions().size(), 1);
    EXPECT_EQ(window->m_windowsMenu->actions()[0]->text().toStdString(), "Volume");
}

// The second material of a single file meets the file where it crosses the middle of its range:
// a field with negative values keeps the plain negation, one of non-negative values (a mask,
// labels) is mirrored, max + min - f.
TEST_F(AppFixture, TheSecondMaterialOfOneFileMirrorsItsRange) {
    REQUIRE_UNU();
    struct Case {
        const char* file;
        const char* type;
        std::vector<double> values; // 8 samples of a 2^3 grid
        std::vector<double> second;
    };
    // The first row has min -1 and max 3. Mirroring would turn its -1 into 3 + -1 - -1 = 3, so the
    // expected 1 shows that plain negation was used. In the last row min is 2 and max is 4, so 2
    // becomes 4, 3 stays 3 and 4 becomes 2; negation would give -2 for the first sample.
    const Case cases[] = {
        {"signed.nrrd", "float", {-1, 0, 1, 2, 3, 3, 0.5, -0.25}, {1, 0, -1, -2, -3, -3, -0.5, 0.25}},
        {"mask.nrrd", "float", {0, 1, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 1, 0, 1}},
        {"labels.nrrd", "uchar", {0, 255, 0, 0, 255, 255, 0, 0}, {255, 0, 255, 255, 0, 0, 255, 255}},
        {"offset.nrrd", "float", {2, 4, 3, 2, 2, 2, 2, 2}, {4, 2, 3, 4, 4, 4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(makeNrrd(c.file, c.type, {2, 2, 2}, c.values));
        dialogs.openNames.push_back({inWorkingDirectory(c.file)});
        capture([&] {
            window->importVolume();
            finishJobs();
        });
        // Fields pile up over the loop, and the inverse is added after its file's field, so the
        // last one belongs to this case.
        const Rivel::AbstractScalarField* second = data()->fields().back();
        EXPECT_EQ(second->name, std::string(c.file) + "-inverse");
        // Undoes the sample order, x fastest, and steps to the cell centre: i = 5 gives (1, 0, 1),
        // read at (1.5, 0.5, 1.5). The integer divisions must happen before 0.5 is added.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(second->valueAt(i % 2 + 0.5, i / 2 % 2 + 0.5, i / 4 + 0.5), c.second[size_t(i)]) << i;
    }
    settle();
}

// Three imports run back to back: three matching files, a pair whose sizes disagree, and a
// cancelled dialog. Only the first may leave anything behind, so the totals at the end are those
// of one import.
TEST_F(AppFixture, ImportVolumeOfSeveralFilesOrRefusals) {
    REQUIRE_UNU();
    for (const char* name : {"a.nrrd", "b.nrrd", "c.nrrd"})
        ASSERT_TRUE(makeNrrd(name, "uchar", {4, 4, 4}, steps(64)));
    // Half the depth of a.nrrd: 32 samples where 64 are expected.
    ASSERT_TRUE(makeNrrd("thin.nrrd", "uchar", {4, 4, 2}, steps(32)));
    dialogs.openNames.push_back(
        {inWorkingDirectory("a.nrrd"), inWorkingDirectory("b.nrrd"), inWorkingDirectory("c.nrrd")});
    dialogs.openNames.push_back({inWorkingDirectory("a.nrrd"), inWorkingDirectory("thin.nrrd")});
    // An empty list of names stands for a cancelled dialog.
    dialogs.openNames.push_back({});
    Captured out = capture([&] {
        window->importVolume();
        finishJobs();
        window->importVolume();
        finishJobs();
        window->importVolume();
        finishJobs();
    });
    settle();
    // One field per file: with several files no inverse is added, and the refused pair leaves not
    // even its good first file.
    EXPECT_EQ(data()->fields().size(), 3u);
    ASSERT_EQ(data()->volumes().size(), 1u);
    EXPECT_EQ(data()->volumes()[0]->numberOfMaterials(), 3);
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 1);
    // Files are counted from 0, so file 1 is thin.nrrd, the second of the pair.
    EXPECT_TRUE(contains(out.err, "Error, file 1 does not contain expected number of elements\n")) << out.err;
    EXPECT_TRUE(contains(out.err, "Failed to load image data.\n")) << out.err;
}

// Follows one volume's sizing field through a good import, a broken file, a second good import and
// a cancelled dialog, comparing pointers to tell whether the field was replaced or kept.
TEST_F(AppFixture, ImportSizingFieldReplacesOrKeepsTheOldOne) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("m.nrrd", "float", {4, 4, 4}, steps(64)));
    ASSERT_TRUE(
        makeNrrd("sizes.nrrd", "float", {4, 4, 4}, std::vector<double>(64, 2.5), "gzip", "-sp 1 1 1"));
    dialogs.openNames.push_back({inWorkingDirectory("m.nrrd")});
    capture([&] {
        window->importVolume();
        finishJobs();
    });
    settle();
    ASSERT_TRUE(active());
    Rivel::Volume* volume = active()->m_volume;
    ASSERT_TRUE(volume);
    EXPECT_TRUE(window->m_importSizingFieldAction->isEnabled());

    // Single-file dialogs take their answers from openName, while importVolume and importMesh take
    // theirs from openNames. An answer pushed to the wrong queue would not reach the dialog.
    dialogs.openName.push_back(inWorkingDirectory("sizes.nrrd"));
    // No finishJobs() is needed: the result is checked straight after the call returns.
    Captured out = capture([&] { window->importSizingField(); });
    EXPECT_EQ(dialogs.asked.back().caption.toStdString(), "Select Sizing Field");
    EXPECT_TRUE(contains(out.out, "Sizing Field Set\n")) << out.out;
    Rivel::AbstractScalarField* first = volume->getSizingField();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->valueAt(1, 1, 1), 2.5);
    // Held by the volume only, not listed.
    EXPECT_EQ(data()->fields().size(), 2u);

    // A file that fails to load leaves the sizing field as it was.
    writeText("broken.nrrd", "NRRD0004\ntype: float\n");
    dialogs.openName.push_back(inWorkingDirectory("broken.nrrd"));
    out = capture([&] { window->importSizingField(); });
    EXPECT_FALSE(contains(out.out, "Sizing Field Set")) << out.out;
    EXPECT_TRUE(contains(out.err, "Trouble Reading File: ")) << out.err;
    // The same pointer, not just equal values: the old field was not reloaded or swapped.
    EXPECT_EQ(volume->getSizingField(), first);

    // A second good import replaces the first, which nobody else holds and is freed.
    dialogs.openName.push_back(inWorkingDirectory("sizes.nrrd"));
    capture([&] { window->importSizingField(); });
    // first is freed by now, so its address may be compared but it must not be dereferenced.
    EXPECT_NE(volume->getSizingField(), first);
    EXPECT_EQ(volume->getSizingField()->valueAt(2, 2, 2), 2.5);

    // A cancelled dialog changes nothing.
    Rivel::AbstractScalarField* current = volume->getSizingField();
    // Nothing was pushed to openName, and an empty queue answers as a cancelled dialog.
    out = capture([&] { window->importSizingField(); });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(volume->getSizingField(), current);
}

// A raw float NRRD of the given samples and spacing, written by hand: teem-unu does not write
// non-finite samples from text.
void writeFloats(const std::string& path, int n, const std::vector<float>& samples, double spacing) {
    // Binary mode keeps the raw sample bytes from being altered by newline translation on
    // platforms that do it.
    std::ofstream out(path, std::ios::binary);
    // samples must hold n * n * n values, x fastest, since n is written for all three axes. The
    // empty line ends the header, and the data begins right after it.
    out << "NRRD0004\ntype: float\ndimension: 3\nsizes: " << n << " " << n << " " << n
        << "\nspacings: " << spacing << " " << spacing << " " << spacing
        << "\nendian: little\nencoding: raw\n\n";
    // The byte order must agree with the header's "endian: little" whatever the host's own order.
    for (float v : samples) writeLittleEndian(out, v);
}

// Sets up a volume with a sizing field, then feeds bad files to both imports and compares
// everything with that starting state. First come files neither import accepts, then grids that
// load but are refused as sizing fields, and last a grid exactly at the spacing limit, which is
// accepted.
TEST_F(AppFixture, BadFilesLeaveTheApplicationAsItWas) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("m.nrrd", "float", {4, 4, 4}, steps(64)));
    ASSERT_TRUE(makeNrrd("sizes.nrrd", "float", {4, 4, 4}, std::vector<double>(64, 2.5)));
    dialogs.openNames.push_back({inWorkingDirectory("m.nrrd")});
    capture([&] {
        window->importVolume();
        finishJobs();
    });
    dialogs.openName.push_back(inWorkingDirectory("sizes.nrrd"));
    capture([&] { window->importSizingField(); });
    settle();
    ASSERT_TRUE(active());
    Rivel::Volume* volume = active()->m_volume;
    ASSERT_TRUE(volume);
    Rivel::AbstractScalarField* sizing = volume->getSizingField();
    ASSERT_TRUE(sizing);
    // Copies of the lists, not references, so that later changes in the data manager would show up
    // as differences.
    const auto fields = data()->fields();
    const auto volumes = data()->volumes();
    const int windows = windowCount();

    // Files no import takes: each import says why and leaves everything as it was.
    for (const AppTest::RefusedNrrd& r : AppTest::writeRefusedNrrds()) {
        SCOPED_TRACE(r.file);
        dialogs.openNames.push_back({inWorkingDirectory(r.file)});
        Captured out = capture([&] {
            window->importVolume();
            finishJobs();
        });
        settle();
        EXPECT_TRUE(contains(out.err, r.says)) << out.err;
        EXPECT_TRUE(contains(out.err, "Failed to load image data.\n")) << out.err;
        EXPECT_EQ(data()->fields(), fields);
        EXPECT_EQ(data()->volumes(), volumes);
        EXPECT_EQ(windowCount(), windows);

        // The same file again through the other import, which must give the same reason and keep
        // the same field.
        dialogs.openName.push_back(inWorkingDirectory(r.file));
        out = capture([&] { window->importSizingField(); });
        EXPECT_TRUE(contains(out.err, r.says)) << out.err;
        EXPECT_FALSE(contains(out.out, "Sizing Field Set")) << out.out;
        EXPECT_EQ(volume->getSizingField(), sizing);
    }

    // Grids that load but cannot size a lattice: refused with one line, the old field kept.
    std::vector<float> good(20 * 20 * 20, 2.5f);
    // sample is an index into the flat 20 x 20 x 20 array, x fastest.
    struct Case {
        const char* name;
        size_t sample;
        float value;
        double spacing;
        const char* says;
    };
    // The message must turn the flat index back into coordinates: 21 = 1 + 20 * 1 is (1, 1, 0),
    // 400 = 20 * 20 is (0, 0, 1), and 7999 is the last sample, (19, 19, 19). The last row writes
    // the value already there, so its spacing, 0.25 * 0.3 = 0.075, is the only thing wrong with
    // it.
    const Case cases[] = {
        {"zero.nrrd", 21, 0.0f, 1, "sample (1, 1, 0) is 0, not a finite positive size"},
        {"negative.nrrd", 7999, -1.0f, 1, "sample (19, 19, 19) is -1, not a finite positive size"},
        {"nan.nrrd", 0, std::nanf(""), 1, "sample (0, 0, 0) is nan, not a finite positive size"},
        {"inf.nrrd", 400, INFINITY, 1, "sample (0, 0, 1) is inf, not a finite positive size"},
        {"fine.nrrd", 0, 2.5f, 0.25 * 0.3,
         "its spacing 0.075 is finer than a tenth of the volume's voxel (0.1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples = good;
        // One bad sample among 8000 is enough for a refusal, wherever it lies.
        samples[c.sample] = c.value;
        writeFloats(c.name, 20, samples, c.spacing);
        dialogs.openName.push_back(inWorkingDirectory(c.name));
        Captured out = capture([&] { window->importSizingField(); });
        const std::vector<std::string> lines = linesOf(out.err);
        ASSERT_EQ(lines.size(), 1u) << out.err;
        // rfind with position 0 tests only the start of the line, so 0 means that the line begins
        // with this text.
        EXPECT_EQ(lines[0].rfind("Sizing Field not set: ", 0), 0u) << lines[0];
        EXPECT_TRUE(contains(lines[0], c.says)) << lines[0];
        EXPECT_TRUE(contains(lines[0], "; the volume keeps its sizing field.")) << lines[0];
        EXPECT_FALSE(contains(out.out, "Sizing Field Set")) << out.out;
        EXPECT_EQ(volume->getSizingField(), sizing);
    }
    // A tenth of the voxel itself is fine.
    writeFloats("tenth.nrrd", 40, std::vector<float>(64000, 2.5f), 0.1);
    dialogs.openName.push_back(inWorkingDirectory("tenth.nrrd"));
    // 40 samples at 0.1 span 4 units, the same as the volume's 4 voxels. The limit itself is
    // allowed; only finer spacings are refused.
    Captured out = capture([&] { window->importSizingField(); });
    EXPECT_TRUE(contains(out.out, "Sizing Field Set")) << out.err;
    EXPECT_NE(volume->getSizingField(), sizing);
}

// The two files of a TetGen mesh may be picked in either order, and both orders must give the same
// mesh. The second pass adds a second mesh beside the first.
TEST_F(AppFixture, ImportMeshInEitherOrder) {
    const struct {
        const char* name;
        QStringList files;
    } cases[] = {
        {"node first", {QString::fromStdString(cubeFile(".node")), QString::fromStdString(cubeFile(".ele"))}},
        {"ele first", {QString::fromStdString(cubeFile(".ele")), QString::fromStdString(cubeFile(".node"))}},
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.openNames.push_back(c.files);
        // The data-manager dock lists the mesh only once its window is there.
        bool windowFirst = false;
        // The probe runs while the signal is being emitted, so it sees the state at that moment:
        // the mesh must already be in the list and shown in the active window. A check after the
        // import could not tell which came first.
        auto probe = QObject::connect(data(), &DataManager::meshAdded, [&] {
            windowFirst = active() && active()->m_mesh == data()->meshes().back();
        });
        Captured out = capture([&] {
            window->importMesh();
            finishJobs();
        });
        // The lambda refers to windowFirst, a local of this pass, so the connection must go before
        // the pass ends; otherwise the next import would write through a dangling reference.
        QObject::disconnect(probe);
        settle();
        EXPECT_EQ(dialogs.asked.back().caption.toStdString(), "Import Tetgen Mesh");
        EXPECT_EQ(dialogs.asked.back().filter.toStdString(), "Tetgen Mesh (*.node *.ele)");
        EXPECT_TRUE(contains(out.out, "Mesh successfully imported!\n")) << out.out;
        // expected counts up with each pass, as the earlier mesh stays in the list.
        ASSERT_EQ(data()->meshes().size(), ++expected);
        Rivel::TetMesh* mesh = data()->meshes().back();
        EXPECT_EQ(mesh->verts.size(), 75u);
        EXPECT_EQ(mesh->tets.size(), 153u);
        EXPECT_GT(mesh->halfFaceCount(), 0u);
        EXPECT_TRUE(windowFirst);
        // The newest window is the last entry in the menu.
        EXPECT_EQ(window->m_windowsMenu->actions().back()->text().toStdString(), "New Mesh");
        EXPECT_TRUE(window->m_exportMeshAction->isEnabled());
    }
}

// No bad choice may add a mesh or open a window, and a good pair must still import afterwards.
TEST_F(AppFixture, ImportMeshRefusesBadChoicesAndBadFilesAndGoesOn) {
    // Tets 1 and 2 and 3 share the face (1, 2, 3).
    writeText("three.node", "6 3 0 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 0 0 -1\n6 1 1 1\n");
    writeText("three.ele", "3 4 0\n1 1 2 3 4\n2 1 2 3 5\n3 1 2 3 6\n");
    // The header promises four nodes but only two follow, while short.ele refers to nodes 3 and 4.
    writeText("short.node", "4 3 0 0\n1 0 0 0\n2 1 0 0\n");
    writeText("short.ele", "1 4 0\n1 1 2 3 4\n");
    const QString node = QString::fromStdString(cubeFile(".node")),
                  ele = QString::fromStdString(cubeFile(".ele"));
    struct Case {
        const char* name;
        QStringList files;
        const char* err; // a part of standard error; empty: nothing at all
    };
    // The first three are refused in silence for not being one .node and one .ele file. The next
    // two fail on the extension, which is case-sensitive; mesh.face and x.NODE are never created,
    // so the name alone decides. The last three have good names and fail when the mesh is read.
    const Case cases[] = {
        {"one file", {node}, ""},
        {"three files", {node, ele, ele}, ""},
        {"two node files", {node, node}, ""},
        {"another extension", {node, inWorkingDirectory("mesh.face")}, "Invalid input extension!\n\n"},
        {"an upper-case extension", {inWorkingDirectory("x.NODE"), ele}, "Invalid input extension!\n\n"},
        {"missing files",
         {inWorkingDirectory("gone.node"), inWorkingDirectory("gone.ele")},
         "Invalid Mesh\n"},
        {"a face on three tets",
         {inWorkingDirectory("three.node"), inWorkingDirectory("three.ele")},
         "Invalid Mesh\n"},
        {"a truncated node file",
         {inWorkingDirectory("short.node"), inWorkingDirectory("short.ele")},
         "Invalid Mesh\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.openNames.push_back(c.files);
        Captured out = capture([&] {
            window->importMesh();
            finishJobs();
        });
        // A case with no expected text demands an empty error stream, which is stricter than
        // searching for an empty string, since that would match anything.
        if (*c.err)
            EXPECT_TRUE(contains(out.err, c.err)) << out.err;
        else
            EXPECT_EQ(out.err, "");
        EXPECT_FALSE(contains(out.out, "Mesh successfully imported!"));
        // The list must be empty after every case, so a half-built mesh cannot slip through to the
        // next one.
        EXPECT_TRUE(data()->meshes().empty());
    }
    settle();
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 0);
    // The application is still there and imports a good pair.
    dialogs.openNames.push_back({node, ele});
    capture([&] {
        window->importMesh();
        finishJobs();
    });
    EXPECT_EQ(data()->meshes().size(), 1u);
}

// The chosen filter, not the typed name, decides the format: the base names carry no extension,
// and the writers add their own.
TEST_F(AppFixture, ExportMeshByTheChosenFilter) {
    dialogs.openNames.push_back(
        {QString::fromStdString(cubeFile(".node")), QString::fromStdString(cubeFile(".ele"))});
    capture([&] {
        window->importMesh();
        finishJobs();
    });
    settle();
    Rivel::TetMesh* mesh = data()->meshes().at(0);
    // The save dialog proposes the mesh's name, so this is what makes the proposed path end in
    // "cube".
    mesh->name = "cube";
    struct Case {
        const char* filter;
        const char* base;
        std::vector<std::string> files;
    };
    // One base name can give several files: "t" gives t.node and t.ele, "s" gives three. The last
    // row stands for a cancelled dialog and expects no file.
    const Case cases[] = {
        {"Tetgen (*.node)", "t", {"t.node", "t.ele"}},
        {"Surface PLY (*.ply)", "p", {"p.ply"}},
        {"Matlab (*.mat)", "m", {"m.mat"}},
        {"Morvix (*.pts)", "s", {"s.pts", "s.elem", "s.txt"}},
        {"", "cancelled", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // An empty filter marks the cancelled case, which hands back an empty path instead of a
        // name.
        dialogs.saveAs.push_back({*c.filter ? inWorkingDirectory(c.base) : QString(), c.filter});
        Captured out = capture([&] {
            window->m_exportMeshAction->trigger();
            finishJobs();
        });
        const auto& asked = dialogs.asked.back();
        EXPECT_EQ(asked.caption.toStdString(), "Save Mesh As");
        EXPECT_EQ(asked.dir, inWorkingDirectory("cube"));
        EXPECT_EQ(asked.filter.toStdString(),
                  "Tetgen (*.node);;Surface PLY (*.ply);;Matlab (*.mat);;Morvix (*.pts)");
        for (const std::string& f : c.files) EXPECT_FALSE(readFile(f).empty()) << f;
        EXPECT_EQ(out.err, "");
    }
    // 2 + 1 + 1 + 3 files and none for the cancelled case. The total also catches a stray file
    // that the loop does not look for.
    EXPECT_EQ(QDir::current().entryList(QDir::Files).size(), 7);
    // The TetGen pair carries each tet's material as its one attribute.
    EXPECT_EQ(linesOf(readFile("t.ele")).at(1), "153 4 1");

    // A name in a directory that does not exist is reported by the writer.
    dialogs.saveAs.push_back({inWorkingDirectory("no-such-dir/x"), "Tetgen (*.node)"});
    // Called directly with the mesh instead of through the action. The path in the message already
    // has the extension that the writer added.
    Captured out = capture([&] {
        window->exportMesh(mesh);
        finishJobs();
    });
    EXPECT_TRUE(contains(out.err, "no-such-dir/x.node")) << out.err;
}

TEST_F(AppFixture, ExportFieldWritesExactlyTheChosenName) {
    REQUIRE_UNU();
    ASSERT_TRUE(makeNrrd("f.nrrd", "float", {3, 3, 3}, steps(27)));
    dialogs.openNames.push_back({inWorkingDirectory("f.nrrd")});
    capture([&] {
        window->importVolume();
        finishJobs();
    });
    // The field at index 0 is the file's own grid; its inverse follows at index 1. exportField is
    // given the FloatField, hence the cast.
    auto* field = dynamic_cast<Rivel::FloatField*>(data()->fields().at(0));
    ASSERT_TRUE(field);
    dialogs.saveAs.push_back({inWorkingDirectory("copy.nrrd"), "NRRD (*.nrrd);"});
    Captured out = capture([&] { window->exportField(field); });
    EXPECT_EQ(out.out, "Exporting Field!!\n");
    // The proposed name is the field's, which the import took from the file, extension included.
    EXPECT_EQ(dialogs.asked.back().dir, inWorkingDirectory("f.nrrd"));
    EXPECT_EQ(dialogs.asked.back().filter.toStdString(), "NRRD (*.nrrd);");
    // Compares the sample values, not the bytes of the files, so a different header or encoding
    // would not matter.
    EXPECT_EQ(AppTest::nrrdValues("copy.nrrd"), AppTest::nrrdValues("f.nrrd"));

    // Cancelled: the writer cannot open the empty name and says so.
    out = capture([&] { window->exportField(field); });
    EXPECT_EQ(out.err, "Problem opeing  to write.\n");
    // A null field must get through without a crash, after printing the same line.
    out = capture([&] { window->exportField(nullptr); });
    EXPECT_EQ(out.out, "Exporting Field!!\n");
}

// Triggers the two mesh actions on the window that the import has just opened, without choosing a
// mesh by hand.
TEST_F(AppFixture, MeshCommandsOnTheActiveWindow) {
    dialogs.openNames.push_back(
        {QString::fromStdString(cubeFile(".node")), QString::fromStdString(cubeFile(".ele"))});
    capture([&] {
        window->importMesh();
        finishJobs();
    });
    settle();
    Rivel::TetMesh* mesh = data()->meshes().at(0);
    Captured out = capture([&] {
        window->m_computeAnglesAction->trigger();
        finishJobs();
    });
    const auto lines = linesOf(out.out);
    ASSERT_EQ(lines.size(), 3u) << out.out;
    EXPECT_EQ(lines[0].rfind("Min Angle: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Max Angle: ", 0), 0u);
    // The printed count must be the one stored in the mesh, so the command has to fill in the
    // mesh's own statistics as well as print them.
    EXPECT_EQ(lines[2], "Tets below 5 degrees: " + std::to_string(mesh->small_angle_tets) + ".");
    EXPECT_GT(mesh->min_angle, 0);
    EXPECT_LT(mesh->max_angle, 180);

    // No vertex of the imported cube is exterior: nothing is removed and the window keeps the mesh.
    out = capture([&] {
        window->m_removeExternalTetsAction->trigger();
        finishJobs();
    });
    EXPECT_TRUE(contains(out.out, "Removed 0 external tets from mesh.")) << out.out;
    EXPECT_EQ(mesh->tets.size(), 153u);
    // The same mesh object, changed in place or left alone, not a new one put in its window.
    EXPECT_EQ(active()->m_mesh, mesh);
}
