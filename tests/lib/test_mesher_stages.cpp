// The mesher's facade: status flags, stage preconditions, messages, sampling, alphas, the
// position-map order and the ownership of the background mesh.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <thread>

#include "Capture.h"
#include "MesherFixtures.h"
#include "RivelMesherImp.h"

using namespace Rivel;
using RivelTest::capture;
using RivelTest::FloatGrid;
using RivelTest::FunctionField;
using RivelTest::inspectLattice;
using RivelTest::linesOf;

namespace {

// Three materials over a 4 x 4 x 2 box: the lattice's cube (side 4) reaches past z = 2, so the
// upper vertices are exterior. Materials 0 and 1 tie on the plane x = 2.
struct ThreeMaterials {
    // The default sizing of 1.5 is well below the cube's side of 4, so the lattice gets split. At
    // (2, 0, 0) the materials give 2, 2 and -0.5, a tie between 0 and 1; at (2, 2, 2) they give 2,
    // 2 and 3.5, so material 2 wins there.
    explicit ThreeMaterials(float sizingValue = 1.5f)
        : box(vec3(0, 0, 0), vec3(4, 4, 2)), m0(
                                                 box, [](const vec3& p) { return p.x; }, "m0"),
          m1(
              box, [](const vec3& p) { return 4 - p.x; }, "m1"),
          m2(
              box, [](const vec3& p) { return 1.5 + p.z - std::abs(p.y - 2); }, "m2"),
          sizing(4, 4, 2, sizingValue), volume({&m0, &m1, &m2}, 4, 4, 2) {
        // The volume is handed a raw pointer while the grid keeps the field, so the grid has to
        // live as long as the volume is meshed.
        volume.setSizingField(sizing.field.get());
    }
    // Members are built in this order whatever the initializer list says: the box comes before the
    // fields made from it, and the volume comes last because it is given the fields' addresses.
    // Destruction runs the other way, so the volume goes first.
    BoundingBox box;
    FunctionField m0, m1, m2;
    FloatGrid sizing;
    Volume volume;
};

// Runs the stages cumulatively through the facade and discards their output. With last = 2 the
// lattice and the adjacency are built and sampling is not; 0 runs nothing, and anything above 4
// still stops after the alphas.
void runStages(RivelMesher& mesher, int last) {
    capture([&] {
        if (last >= 1) mesher.createBackgroundMesh();
        if (last >= 2) mesher.buildAdjacency();
        if (last >= 3) mesher.sampleVolume();
        if (last >= 4) mesher.computeAlphas();
    });
}

// The flags are listed in pipeline order, so a mesher that has run its first n stages compares
// equal to firstDone(n). Moving an entry here would break that comparison throughout the tests.
std::vector<bool> flagsOf(const RivelMesher& m) {
    return {m.backgroundMeshCreated(), m.adjacencyBuilt(), m.samplingDone(),      m.alphasComputed(),
            m.interfacesComputed(),    m.generalized(),    m.snapsAndWarpsDone(), m.stencilsDone()};
}

// Runs the rest of a test in a fresh directory of its own: every lattice build writes the
// "background" pair into the working directory, and tests of one program may run side by side.
struct InOwnDirectory {
    // ADD_FAILURE is used because gtest's fatal assertions return from the function, which a
    // constructor does not allow. The test therefore goes on after a failed change of directory,
    // with the failure recorded.
    explicit InOwnDirectory(const std::string& name) : dir(RivelTest::scratchDir(name)) {
        if (!getcwd(old, sizeof old) || chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
    }
    // Going back matters because the working directory belongs to the whole process: later tests
    // in the same program would otherwise run in this scratch directory.
    ~InOwnDirectory() {
        if (chdir(old) != 0) ADD_FAILURE() << "cannot return to " << old;
    }
    std::string dir;
    char old[4096] = {};
};

// Expected flags after the first n stages: firstDone(3) is three times true, then five times
// false. Keep n between 0 and 8, as the indexing is not range checked.
std::vector<bool> firstDone(int n) {
    std::vector<bool> f(8, false);
    for (int i = 0; i < n; ++i) f[size_t(i)] = true;
    return f;
}

} // namespace

// The getters answer null rather than failing before stage 1, and only the volume given to the
// constructor is already there.
TEST(MesherStages, NewMesherHasDoneNothing) {
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    EXPECT_EQ(flagsOf(mesher), firstDone(0));
    EXPECT_FALSE(mesher.completed());
    EXPECT_EQ(mesher.getBackgroundMesh(), nullptr);
    EXPECT_EQ(mesher.getTetMesh(), nullptr);
    EXPECT_EQ(mesher.getTree(), nullptr);
    EXPECT_EQ(mesher.getVolume(), &t.volume);
}

// Each row runs some stages, then calls one whose inputs are missing. Where several are missing,
// the message names just one: alphas on a new mesher ask for the lattice, not the adjacency, and
// snapping after four stages asks for the generalization although the interfaces are missing too.
TEST(MesherStages, EachStageRefusesUntilItsInputsExist) {
    struct Case {
        const char* name;
        int stagesRun;
        // A pointer to member lets one loop call a different stage for each row; all the stages in
        // the table must therefore share the signature void().
        void (RivelMesher::*stage)();
        const char* err;
    };
    const Case cases[] = {
        {"adjacency before the lattice", 0, &RivelMesher::buildAdjacency,
         "Cannot build adjacency: run create background mesh first.\n"},
        {"sampling before the lattice", 0, &RivelMesher::sampleVolume,
         "Cannot sample volume: run create background mesh first.\n"},
        {"alphas before the lattice", 0, &RivelMesher::computeAlphas,
         "Cannot compute alphas: run create background mesh first.\n"},
        {"alphas before adjacency", 1, &RivelMesher::computeAlphas,
         "Cannot compute alphas: run build adjacency first.\n"},
        {"interfaces before sampling", 2, &RivelMesher::computeInterfaces,
         "Cannot compute interfaces: run sample volume first.\n"},
        {"interfaces before alphas", 3, &RivelMesher::computeInterfaces,
         "Cannot compute interfaces: run compute alphas first.\n"},
        {"generalization before interfaces", 4, &RivelMesher::generalizeTets,
         "Cannot generalize tets: run compute interfaces first.\n"},
        {"snapping before generalization", 4, &RivelMesher::snapsAndWarp,
         "Cannot snap and warp: run generalize tets first.\n"},
        {"stencils before generalization", 4, &RivelMesher::stencilTets,
         "Cannot stencil tets: run generalize tets first.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeMaterials t;
        RivelMesher mesher(&t.volume);
        runStages(mesher, c.stagesRun);
        auto out = capture([&] { (mesher.*c.stage)(); });
        EXPECT_EQ(out.err, c.err);
        EXPECT_EQ(out.out, "");
        // A refused stage leaves the flags exactly as they were, neither setting its own nor
        // clearing earlier ones.
        EXPECT_EQ(flagsOf(mesher), firstDone(c.stagesRun));
        // Asking for the mesh passes it to the test, so the mesher's destructor leaves it alone.
        // In the rows with no stage run the pointer is null and the delete does nothing.
        delete mesher.getBackgroundMesh();
    }
}

TEST(MesherStages, OneCallRunsEveryStageQuietly) {
    ThreeMaterials t;
    // The volume is shared by both passes but the mesher is new each time, so the flags checked
    // below come from this one call.
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        RivelMesher mesher(&t.volume);
        auto out = capture([&] { mesher.createTetMesh(verbose); });
        // The progress lines belong to the single-stage calls; the combined call prints none of
        // them, even when verbose. The face counts of the adjacency stage do appear in both modes.
        EXPECT_EQ(out.out.find("Building Adjacency..."), std::string::npos);
        EXPECT_EQ(out.out.find("Sampling Volume..."), std::string::npos);
        EXPECT_EQ(out.out.find("Computing Violation Alphas..."), std::string::npos);
        EXPECT_NE(out.out.find("Faces with 1 adjacent tet  : "), std::string::npos);
        // Every stage runs on this volume, and the result is the finished mesh.
        EXPECT_EQ(flagsOf(mesher), firstDone(8)) << out.err;
        ASSERT_NE(mesher.getTetMesh(), nullptr);
        // The finished mesh is the background mesh changed in place, not a second object, so it
        // must be deleted once only.
        EXPECT_EQ(mesher.getTetMesh(), mesher.getBackgroundMesh());
        delete mesher.getBackgroundMesh(); // handed out: ours to free
    }
}

TEST(MesherStages, FacadePrintsEachStagesMessages) {
    // A sizing of 3 makes the lattice small and fixed, which is what allows exact vertex and tet
    // counts in the expected lines.
    ThreeMaterials t(3.0f);
    RivelMesher mesher(&t.volume);
    auto stage1 = capture([&] { mesher.createBackgroundMesh(); });
    const std::vector<std::string> expected = {
        "Background mesh contains", "\t47 verts, 144 tets.", "Saving background mesh to file.",
        "Writing mesh node file: background.node", "Writing mesh ele file: background.ele"};
    auto lines = linesOf(stage1.out);
    // This has to be a fatal assertion: with fewer lines than expected, the iterator arithmetic in
    // the next check would start before the beginning of the vector.
    ASSERT_GE(lines.size(), expected.size());
    // Only the tail is compared, so the stage may print other lines ahead of these.
    EXPECT_EQ(std::vector<std::string>(lines.end() - long(expected.size()), lines.end()), expected);

    auto stage2 = capture([&] { mesher.buildAdjacency(); });
    // rfind with position 0 can match only at the start, so this reads as "begins with" and does
    // not search the whole output.
    EXPECT_EQ(stage2.out.rfind("Building Adjacency...", 0), 0u);
    EXPECT_NE(stage2.out.find("constructing bottom up incidences\n"), std::string::npos);
    // The ending " done.\n" is 7 characters long, counting the leading space and the newline.
    EXPECT_EQ(stage2.out.substr(stage2.out.size() - 7), " done.\n");
    EXPECT_EQ(capture([&] { mesher.sampleVolume(); }).out, "Sampling Volume... done.\n");
    EXPECT_EQ(capture([&] { mesher.computeAlphas(); }).out, "Computing Violation Alphas... done.\n");
    EXPECT_EQ(flagsOf(mesher), firstDone(4));

    auto mode = capture([&] { mesher.setTopologyMode(RivelMesher::TopologicalKerving); });
    EXPECT_EQ(mode.out, "Topology mode set to: 2\n");
    // Choosing a topology mode is a setting, not a stage: work already done stays valid.
    EXPECT_EQ(flagsOf(mesher), firstDone(4));
    delete mesher.getBackgroundMesh();
}

TEST(MesherStages, BackgroundFilesAreAConsistentTetGenMesh) {
    // This must come before the mesher builds anything, since the files are written to and read
    // back from the current directory by their bare names.
    InOwnDirectory here("background-files");
    ThreeMaterials t(1.0f);
    RivelMesher mesher(&t.volume);
    TetMesh* mesh = nullptr;
    capture([&] { mesh = mesher.createBackgroundMesh(); });
    std::string node = RivelTest::readFile("background.node");
    ASSERT_FALSE(node.empty());
    // The count is the first number on the file's second line; stoul stops at the first character
    // that is not part of it, so further columns do no harm.
    EXPECT_EQ(std::stoul(linesOf(node).at(1)), mesh->verts.size());
    EXPECT_EQ(std::stoul(linesOf(RivelTest::readFile("background.ele")).at(1)), mesh->tets.size());
    // GTEST_SKIP returns from the test, so the mesh has to be freed inside this branch. The count
    // checks above have already run by then.
    if (!RivelTest::haveProgram("tetgen")) {
        delete mesh;
        GTEST_SKIP() << "tetgen is not installed: the independent consistency check did not run";
    }
    std::string report;
    // With -r tetgen loads the existing mesh and with -C it checks its consistency; N, E and F
    // suppress the node, element and face output.
    RivelTest::runCommand("tetgen -rNEFIC background", &report);
    EXPECT_NE(report.find("appears to be consistent"), std::string::npos) << report;
    delete mesh;
}

TEST(MesherStages, AnUnwritableBackgroundFileIsReportedAndTheBuildCompletes) {
    InOwnDirectory here("unwritable");
    // Opening a directory for writing fails whatever the user's rights, so this also works for
    // root, where removing write permission would not.
    ASSERT_EQ(mkdir("background.node", 0755), 0); // a directory takes the file's name
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    TetMesh* mesh = nullptr;
    auto out = capture([&] { mesh = mesher.createBackgroundMesh(); });
    // Only the file's name is looked for, leaving the wording of the error free to change. The
    // failed write costs neither the mesh nor the stage's flag.
    EXPECT_NE(out.err.find("background.node"), std::string::npos) << out.err;
    EXPECT_NE(mesh, nullptr);
    EXPECT_TRUE(mesher.backgroundMeshCreated());
    delete mesh;
}

TEST(MesherStages, SamplingGivesTheDominantMaterialAndTheExteriorLabel) {
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    runStages(mesher, 3);
    TetMesh* mesh = mesher.getBackgroundMesh();
    const AbstractScalarField* fields[3] = {&t.m0, &t.m1, &t.m2};
    size_t exterior = 0, ties = 0, onFarFace = 0;
    for (const Vertex* v : mesh->verts) {
        const vec3& p = v->pos;
        // The box ends at z = 2 while the cube goes on to 4. Such vertices get label 3, the number
        // of materials, which is one past the last real index.
        if (p.z > 2) {
            ++exterior;
            EXPECT_EQ(v->label, 3) << p.toString();
            EXPECT_EQ(v->exterior, 1);
            continue;
        }
        onFarFace += p.z == 2;
        // The strict comparison keeps the lower index on a tie, and the casts to float make values
        // that differ only beyond single precision count as tied. At (2, 0, 0) the values 2, 2 and
        // -0.5 give material 0.
        int best = 0;
        for (int m = 1; m < 3; ++m)
            if (float(fields[m]->valueAt(p)) > float(fields[best]->valueAt(p))) best = m;
        ties += p.x == 2 && best == 0;
        EXPECT_EQ(int(v->label), best) << p.toString();
        EXPECT_EQ(v->exterior, 0);
    }
    // These counts prove that the lattice really had exterior vertices, ties and vertices exactly
    // on the box's far face; without them the loop could pass having met none of these cases.
    EXPECT_GT(exterior, 0u);
    EXPECT_GT(ties, 0u);
    EXPECT_GT(onFarFace, 0u);

    // A second run rewrites the same labels, clearing the exterior bit of inside vertices.
    for (Vertex* v : mesh->verts) v->exterior = 1;
    std::vector<int> before;
    for (const Vertex* v : mesh->verts) before.push_back(v->label);
    capture([&] { mesher.sampleVolume(); });
    for (size_t i = 0; i < mesh->verts.size(); ++i) {
        EXPECT_EQ(int(mesh->verts[i]->label), before[i]);
        // The bits were all set to 1 by hand, so a 0 here shows that sampling writes the bit for
        // inside vertices too and does not merely set it for exterior ones.
        EXPECT_EQ(mesh->verts[i]->exterior, mesh->verts[i]->pos.z > 2 ? 1 : 0);
    }
    delete mesh;
}

TEST(MesherStages, AlphasAreFourTenthsOfEveryEdge) {
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    runStages(mesher, 4);
    TetMesh* mesh = mesher.getBackgroundMesh();
    ASSERT_FALSE(mesh->halfEdges.empty());
    // The constant is the float 0.4 widened to double, which is not the same number as the double
    // 0.4.
    EXPECT_EQ(alpha_init, double(0.4f));
    for (const auto& entry : mesh->halfEdges) {
        const HalfEdge* e = entry.second;
        double len = length(e->vertex->pos - e->mate->vertex->pos);
        EXPECT_EQ(e->alpha, 0.4f);
        // The comparison is exact, so the expected value follows the same arithmetic: multiply in
        // double, round to float once. Multiplying in float could differ in the last bit.
        EXPECT_EQ(e->alphaLength, float(double(0.4f) * len));
        EXPECT_EQ(e->alphaLength, e->mate->alphaLength);
    }
    delete mesh;
}

// Materials take labels from 0 and the exterior takes the label after the last. With 255 materials
// these are 0 to 254 and 255, which just fills 8 bits; with 256 the exterior would need 256, which
// does not fit.
TEST(MesherStages, MoreMaterialsThanLabelsHoldAreRefused) {
    RivelTest::FunctionField f(BoundingBox(vec3(0, 0, 0), vec3(4, 4, 2)), [](const vec3&) { return 1.0; });
    FloatGrid sizing(4, 4, 2, 3.0f);
    for (int n : {255, 256}) {
        SCOPED_TRACE(n);
        // One field stands for every material, so all values tie and inside vertices get label 0.
        Volume volume(std::vector<AbstractScalarField*>(size_t(n), &f), 4, 4, 2);
        volume.setSizingField(sizing.field.get());
        RivelMesher mesher(&volume);
        TetMesh* mesh = nullptr;
        auto out = capture([&] {
            mesh = mesher.createBackgroundMesh();
            mesher.buildAdjacency();
            mesher.sampleVolume();
        });
        if (n == 256) {
            EXPECT_EQ(mesh, nullptr);
            // Only the first line is compared because the adjacency and sampling calls that follow
            // the refusal can add errors of their own.
            EXPECT_EQ(linesOf(out.err).at(0),
                      "Cannot create background mesh: the volume has 256 materials, more than the 255 that "
                      "8-bit vertex labels hold.");
            EXPECT_FALSE(mesher.backgroundMeshCreated());
        } else {
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(out.err, "");
            for (const Vertex* v : mesh->verts) EXPECT_EQ(int(v->label), v->pos.z > 2 ? 255 : 0);
        }
        delete mesh;
    }
}

// A default-constructed volume counts as having an empty box. Both refusals return null with one
// message, so nothing has to be freed.
TEST(MesherStages, NoVolumeOrAnEmptyBoxIsRefused) {
    RivelMesher none(nullptr);
    auto out = capture([&] { EXPECT_EQ(none.createBackgroundMesh(), nullptr); });
    EXPECT_EQ(out.err, "Cannot create background mesh: there is no volume.\n");

    Volume empty;
    RivelMesher mesher(&empty);
    out = capture([&] { EXPECT_EQ(mesher.createBackgroundMesh(), nullptr); });
    EXPECT_EQ(out.err, "Cannot create background mesh: the volume's box is empty.\n");
}

TEST(MesherStages, StaleOracleIsRebuiltForANewSizingFieldOrBox) {
    // A sizing of 100 is far above the cube's side of 4, so the cube stays whole and gives the
    // smallest lattice, 12 tets. With 3 the side of 4 is too long and is halved to 2, giving 144.
    ThreeMaterials t(100.0f);
    RivelMesher mesher(&t.volume);
    TetMesh* coarse = nullptr;
    capture([&] { coarse = mesher.createBackgroundMesh(); });
    EXPECT_EQ(coarse->tets.size(), 12u);

    FloatGrid finer(4, 4, 2, 3.0f);
    // The field is changed on the volume, without telling the mesher. The next build has to notice
    // it by itself, or it would return 12 tets again.
    t.volume.setSizingField(finer.field.get());
    TetMesh* fine = nullptr;
    capture([&] { fine = mesher.createBackgroundMesh(); });
    EXPECT_EQ(fine->tets.size(), 144u);

    // Same field, larger box: the cube doubles, so the same sizing splits twice.
    Volume wide({&t.m0}, 8, 4, 2);
    wide.setSizingField(finer.field.get());
    mesher.setVolume(&wide);
    TetMesh* wider = nullptr;
    capture([&] { wider = mesher.createBackgroundMesh(); });
    EXPECT_GT(wider->tets.size(), 144u);
    // Each build returned its mesh to the caller, so all three are alive here and each needs its
    // own delete.
    delete coarse;
    delete fine;
    delete wider;
}

// ---- ownership (these cases are meant to run under AddressSanitizer)

TEST(MesherOwnership, RebuildAfterHandOutLeavesTheOldMeshUsable) {
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    runStages(mesher, 2);
    TetMesh* old = mesher.getBackgroundMesh();
    auto rebuild = capture([&] { mesher.createBackgroundMesh(); });
    // TetMesh announces its destruction with this text, so its absence shows that the rebuild did
    // not delete the mesh handed out above.
    EXPECT_EQ(rebuild.out.find("TetMesh Going out of scope"), std::string::npos);
    TetMesh* fresh = mesher.getBackgroundMesh();
    EXPECT_NE(fresh, old);
    // Stage 1 starts the pipeline over: later stages must run again on the new lattice.
    EXPECT_EQ(flagsOf(mesher), firstDone(1));
    // A lattice exists again, but the finished mesh stays null until the later stages have run on
    // it.
    EXPECT_EQ(mesher.getTetMesh(), nullptr);
    // The new tree's bounds serve for the old mesh as well, because both were built from the same
    // volume.
    auto r = inspectLattice(*old, mesher.getTree()->bounds);
    EXPECT_EQ(r.hangingFaces, 0u);
    EXPECT_FALSE(old->halfEdges.empty());
    delete old;
    delete fresh;
}

TEST(MesherOwnership, AMeshNeverHandedOutIsFreedByTheMesher) {
    ThreeMaterials t;
    // Allocated by hand so that its destruction can happen inside a capture. No mesh getter may be
    // called in this test: that would hand the mesh out, and the mesher would no longer free it.
    auto* mesher = new RivelMesher(&t.volume);
    capture([&] { mesher->createTetMesh(false); });
    // The second build deletes the first mesh: nobody else could hold it.
    auto again = capture([&] { mesher->createTetMesh(false); });
    EXPECT_NE(again.out.find("TetMesh Going out of scope"), std::string::npos);
    auto destroy = capture([&] { delete mesher; });
    EXPECT_NE(destroy.out.find("TetMesh Going out of scope"), std::string::npos);
}

TEST(MesherOwnership, DestroyingTheMesherLeavesAHandedOutMeshIntact) {
    ThreeMaterials t;
    auto* mesher = new RivelMesher(&t.volume);
    runStages(*mesher, 4);
    TetMesh* mesh = mesher->getBackgroundMesh();
    // Copied, not referenced: the tree is reached through the mesher, which is deleted before the
    // bounds are used.
    const BoundingBox cube = mesher->getTree()->bounds;
    auto destroy = capture([&] { delete mesher; });
    EXPECT_EQ(destroy.out, "");
    auto r = inspectLattice(*mesh, cube);
    EXPECT_EQ(r.nonPositive, 0u);
    EXPECT_EQ(r.hangingFaces, 0u);
    // The alphas are stored in the mesh's own half edges, so they can still be read once the
    // mesher is gone.
    for (const auto& entry : mesh->halfEdges) EXPECT_EQ(entry.second->alpha, 0.4f);
    delete mesh;
}

TEST(MesherOwnership, SetVolumeAndCleanupForgetAHandedOutMeshAndClearEveryFlag) {
    for (bool useCleanup : {false, true}) {
        SCOPED_TRACE(useCleanup ? "cleanup" : "setVolume");
        ThreeMaterials t;
        RivelMesher mesher(&t.volume);
        runStages(mesher, 4);
        TetMesh* mesh = mesher.getBackgroundMesh();
        auto out = capture([&] {
            if (useCleanup)
                mesher.cleanup();
            else
                mesher.setVolume(&t.volume);
        });
        // Empty output means that the mesh's destructor did not run: the mesher dropped its
        // pointer and no more.
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(flagsOf(mesher), firstDone(0));
        EXPECT_EQ(mesher.getBackgroundMesh(), nullptr);
        EXPECT_EQ(mesher.getTetMesh(), nullptr);
        EXPECT_EQ(capture([&] { mesher.sampleVolume(); }).err,
                  "Cannot sample volume: run create background mesh first.\n");
        // The cube is written out here since the mesher has been reset. Its side is the box's
        // longest, 4, in z as well.
        EXPECT_EQ(inspectLattice(*mesh, BoundingBox(vec3(0, 0, 0), vec3(4, 4, 4))).hangingFaces, 0u);
        delete mesh;
    }
}

TEST(MesherOwnership, AGivenBackgroundMeshStaysTheCallers) {
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    runStages(mesher, 4);
    TetMesh* built = mesher.getBackgroundMesh();
    TetMesh* given = new TetMesh();
    auto out = capture([&] { mesher.setBackgroundMesh(given); });
    EXPECT_EQ(linesOf(out.out), (std::vector<std::string>{"New background mesh set.",
                                                          "Background mesh contains", "\t0 verts, 0 tets."}));
    // A given mesh stands for stage 1 only. The flags of the four stages run on the built lattice
    // are cleared, as their results do not describe the new mesh.
    EXPECT_EQ(flagsOf(mesher), firstDone(1));
    EXPECT_EQ(mesher.getBackgroundMesh(), given);
    capture([&] { mesher.setBackgroundMesh(built); }); // the given mesh is only forgotten
    // Reading the given mesh after it was replaced makes AddressSanitizer report it if the mesher
    // had deleted it.
    EXPECT_TRUE(given->verts.empty());
    delete given;
    delete built;
}

// ---- the key order of the position maps

TEST(MesherStages, Vec3OrderMergesKeysWithinARelativeTolerance) {
    // Each pair is compared both ways. False in both directions means that a map treats the two as
    // one key. In the second row 5e-3 on 1e6 and 1e-8 on 2 are both 5e-9 relative, which merges;
    // 1e-6 on 1 does not.
    struct Case {
        const char* name;
        vec3 a, b;
        bool less, greater;
    };
    const Case cases[] = {
        {"identical", {1, 2, 3}, {1, 2, 3}, false, false},
        {"within 1e-8 relative", {1e6, 2, 3}, {1e6 + 5e-3, 2 + 1e-8, 3}, false, false},
        {"beyond the tolerance in x", {1, 2, 3}, {1 + 1e-6, 0, 0}, true, false},
        {"x decides before y", {1, 5, 5}, {2, 0, 0}, true, false},
        {"then y", {1, 1, 5}, {1, 2, 0}, true, false},
        {"then z", {1, 1, 1}, {1, 1, 2}, true, false},
        {"zero is only equal to zero", {0, 0, 0}, {1e-300, 0, 0}, true, false},
    };
    vec3order less;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(less(c.a, c.b), c.less);
        EXPECT_EQ(less(c.b, c.a), c.greater);
    }
    std::map<vec3, int, vec3order> map;
    map[vec3(0.5, 0.25, 0.125)] = 1;
    // The second key is off by 5e-9 relative in x and z, so it finds the existing entry: the map
    // keeps the first key and only the value becomes 2.
    map[vec3(0.5 * (1 + 5e-9), 0.25, 0.125 * (1 - 5e-9))] = 2;
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, 2);
}

TEST(MesherStages, AVolumeWithoutSizingReceivesTheComputedFieldOnce) {
    const BoundingBox box(vec3(0, 0, 0), vec3(8, 8, 8));
    FunctionField ball(box, [](const vec3& p) { return 2.5 - length(p - vec3(4, 4, 4)); });
    FunctionField rest(box, [](const vec3& p) { return length(p - vec3(4, 4, 4)) - 2.5; });
    // The two fields are each other's negative and meet on a sphere of radius 2.5. No sizing field
    // is set, so the first build has to compute one.
    Volume volume({&ball, &rest}, 0, 0, 0);
    TetMesh* first = nullptr;
    {
        RivelMesher mesher(&volume);
        auto out = capture([&] { first = mesher.createBackgroundMesh(); });
        EXPECT_EQ(out.out.rfind("Creating sizing field... ", 0), 0u);
        EXPECT_NE(out.out.find("Done.\n"), std::string::npos);
    }
    // The cast to the concrete type is needed to reach the samples through data() when they are
    // freed at the end. The field is read after the first mesher has gone, so it must outlive it.
    auto* field = dynamic_cast<ScalarField<float>*>(volume.getSizingField());
    ASSERT_NE(field, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(inspectLattice(*first, BoundingBox(vec3(0, 0, 0), vec3(8, 8, 8))).hangingFaces, 0u);

    RivelMesher second(&volume);
    TetMesh* again = nullptr;
    auto out = capture([&] { again = second.createBackgroundMesh(); });
    EXPECT_EQ(out.out.find("Creating sizing field... "), std::string::npos);
    // The same pointer and no creation message: the second mesher found the field on the volume
    // and reused it.
    EXPECT_EQ(volume.getSizingField(), field);
    EXPECT_EQ(again->tets.size(), first->tets.size());
    delete first;
    delete again;
    // Neither the volume nor the mesher owns the computed field or its samples.
    delete[] field->data();
    // The field goes after its samples, because their address is obtained from it.
    delete field;
}

TEST(MesherStages, ARefusedRebuildDoesNotRunTheLaterStagesOnTheOldLattice) {
    ThreeMaterials t;
    RivelMesher mesher(&t.volume);
    capture([&] { mesher.createTetMesh(false); });
    RivelTest::FunctionField f(t.box, [](const vec3&) { return 1.0; });
    // The flags of the first run must be set for the test to mean anything: they are what could
    // let later stages go ahead on the old lattice.
    ASSERT_TRUE(mesher.adjacencyBuilt());
    t.volume.m_materials.assign(256, &f); // the volume becomes unmeshable
    auto out = capture([&] { mesher.createTetMesh(false); });
    // A single line means that the call stopped at the refused lattice, with no complaint from any
    // later stage. The empty output below also shows that the old mesh was not deleted during the
    // refusal.
    EXPECT_EQ(linesOf(out.err).size(), 1u) << out.err;
    EXPECT_EQ(out.out, "");
}

// Memory can run out in any stage however well the lattice's needs were reckoned (other programs
// take memory meanwhile): the mesher reports it as it refuses a lattice beyond the memory, drops the
// lattice and goes on working. Here the material field throws std::bad_alloc where an allocation
// would: on the calling thread (sampling, the first stage that reads it), or only on the workers,
// from which it must not escape (the interface stage, the first that reads it on them). The
// sanitizer build checks that nothing is left allocated.
TEST(MesherStages, AStageThatRunsOutOfMemoryIsReportedAndItsLatticeDropped) {
    struct Case {
        const char* name;
        int threads;
        bool onWorkersOnly;
        const char* stage; // where it ran out
    };
    const Case cases[] = {{"on the calling thread", 1, false, "sample volume"},
                          {"on the workers", 4, true, "compute interfaces"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeMaterials t;
        const std::thread::id caller = std::this_thread::get_id();
        bool fail = true;
        // The lambda captures by reference, so clearing fail later changes the behaviour of the
        // field already placed in the volume.
        RivelTest::FunctionField failing(t.box, [&](const vec3& p) {
            if (fail && (!c.onWorkersOnly || std::this_thread::get_id() != caller)) throw std::bad_alloc();
            return p.x;
        });
        t.volume.m_materials[0] = &failing;
        RivelMesher mesher(&t.volume);
        mesher.setThreadCount(c.threads);
        auto out = capture([&] { mesher.createTetMesh(false); });
        // Even the lattice flag is cleared, although that stage had succeeded: after running out
        // of memory the mesher is back where a new one starts.
        EXPECT_EQ(flagsOf(mesher), firstDone(0));
        EXPECT_EQ(mesher.getTetMesh(), nullptr);
        EXPECT_NE(out.err.find("Cannot mesh the background lattice: its "), std::string::npos) << out.err;
        const std::string line =
            std::string("ran out of memory in the stage \"") + c.stage + "\"; raise the size multiplier";
        EXPECT_NE(out.err.find(line), std::string::npos) << out.err;
        // The same mesher builds again once there is memory.
        fail = false;
        capture([&] { mesher.createTetMesh(false); });
        EXPECT_EQ(flagsOf(mesher), firstDone(8));
        // Asking for the finished mesh hands it out just as asking for the background mesh does,
        // so the test frees it.
        delete mesher.getTetMesh();
    }
}
