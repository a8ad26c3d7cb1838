// The data manager: signal order of every change, selection rules, and what it deletes.
#include <QObject>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Capture.h"
#include "ConstantField.h"
#include "DataManager.h"
#include "InverseField.h"
#include "ScalarField.h"
#include "SignalRecorder.h"
#include "TetMesh.h"
#include "Volume.h"

using namespace RivelTest;
using AppTest::Recorder;
using Rivel::AbstractScalarField;
using Rivel::BoundingBox;
using Rivel::vec3;
using Rivel::Volume;

namespace {

// A field that tells when it is deleted.
class ProbeField : public Rivel::ConstantField<float> {
public:
    // The destructor writes through this pointer, so the flag has to outlive the field. The tests
    // see to that by removing the field or calling release() before the flag goes out of scope.
    ProbeField(bool* deleted)
        : Rivel::ConstantField<float>(1.0f, BoundingBox(vec3(0, 0, 0), vec3(4, 4, 4))), m_deleted(deleted) {}
    ~ProbeField() override { *m_deleted = true; }
    bool* m_deleted;
};

// A volume that tells when it is deleted.
class ProbeVolume : public Volume {
public:
    ProbeVolume(const std::vector<AbstractScalarField*>& fields, bool* deleted)
        : Volume(fields, 0, 0, 0), m_deleted(deleted) {}
    ~ProbeVolume() override { *m_deleted = true; }
    bool* m_deleted;
};

// A float grid over an array of its own, as the loaders make them.
Rivel::ScalarField<float>* grid(float value) {
    // Eight samples fill the 2 by 2 by 2 grid. No test deletes the array itself; it is handed on
    // with the field.
    float* samples = new float[8];
    for (int i = 0; i < 8; ++i) samples[i] = value;
    return new Rivel::ScalarField<float>(samples, 2, 2, 2);
}

using List = std::vector<std::string>;

} // namespace

TEST(DataManagerSignals, EveryAdditionAndRemovalInItsOrder) {
    DataManager dm;
    Recorder rec(dm);
    auto* mesh = new Rivel::TetMesh();
    bool fieldGone = false, volumeGone = false;
    auto* field = new ProbeField(&fieldGone);
    auto* volume = new ProbeVolume({field}, &volumeGone);

    struct Case {
        const char* name;
        std::function<void()> op;
        List expected;
    };
    // The cases form one script on one manager, run in table order: removals need the additions
    // above them, and the volume goes before the field it lists. From setSelection on, the
    // selection runs {7}, {7}, {7}, {7, 8}, {7}, {} and {}. The final clear still signals although
    // nothing was selected.
    const Case cases[] = {
        {"addMesh", [&] { dm.addMesh(mesh); }, {"dataChanged", "dataAdded", "meshAdded", "meshListChanged"}},
        {"addField",
         [&] { dm.addField(field); },
         {"dataChanged", "dataAdded", "fieldAdded", "fieldListChanged"}},
        {"addVolume",
         [&] { dm.addVolume(volume); },
         {"dataChanged", "dataAdded", "volumeAdded", "volumeListChanged"}},
        {"removeMesh",
         [&] { dm.removeMesh(mesh); },
         {"dataChanged", "dataRemoved", "meshRemoved", "meshListChanged"}},
        {"removeVolume",
         [&] { dm.removeVolume(volume); },
         {"dataChanged", "dataRemoved", "volumeRemoved", "volumeListChanged"}},
        {"removeField",
         [&] { dm.removeField(field); },
         {"dataChanged", "dataRemoved", "fieldRemoved", "fieldListChanged", "volumeListChanged"}},
        {"removeField of an unlisted null",
         [&] { dm.removeField(nullptr); },
         {"dataChanged", "dataRemoved", "fieldRemoved", "fieldListChanged", "volumeListChanged"}},
        {"removeVolume of null",
         [&] { dm.removeVolume(nullptr); },
         {"dataChanged", "dataRemoved", "volumeRemoved", "volumeListChanged"}},
        {"setSelection", [&] { dm.setSelection(7); }, {"selectionChanged"}},
        {"setSelection again", [&] { dm.setSelection(7); }, {"selectionChanged"}},
        {"addSelection of a selected id", [&] { dm.addSelection(7); }, {}},
        {"addSelection", [&] { dm.addSelection(8); }, {"selectionChanged"}},
        {"toggleAddSelection off", [&] { dm.toggleAddSelection(8); }, {"selectionChanged"}},
        {"toggleSetSelection off", [&] { dm.toggleSetSelection(7); }, {"selectionChanged"}},
        {"clearSelection", [&] { dm.clearSelection(); }, {"selectionChanged"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.op();
        // take() has to hand over just the names recorded since its last call, or a case would
        // also be charged with the signals of those before it.
        EXPECT_EQ(rec.take(), c.expected);
    }
    EXPECT_TRUE(volumeGone);
    EXPECT_TRUE(fieldGone);
    EXPECT_TRUE(dm.fields().empty());
    EXPECT_TRUE(dm.volumes().empty());
    // Removing a mesh hands it back to the caller.
    EXPECT_TRUE(dm.meshes().empty());
    delete mesh;
}

TEST(DataManagerSignals, ListenersSeeTheNewState) {
    DataManager dm;
    // 99 matches neither expected size, so a listener that never ran would show.
    size_t seen = 99;
    // dataChanged is the first recorded signal of an addition or removal, so a list that is up to
    // date here is up to date for the signals after it as well.
    QObject::connect(&dm, &DataManager::dataChanged, [&] { seen = dm.meshes().size(); });
    auto* mesh = new Rivel::TetMesh();
    dm.addMesh(mesh);
    EXPECT_EQ(seen, 1u);
    dm.removeMesh(mesh);
    EXPECT_EQ(seen, 0u);
    delete mesh;
}

TEST(DataManagerSelection, TogglesAndDuplicates) {
    DataManager dm;
    Captured out = capture([&] {
        dm.toggleAddSelection(5);
        dm.toggleAddSelection(6);
        dm.toggleAddSelection(5);
    });
    // The selection goes {5}, {5, 6}, {6}. The message comes with adding an id and not with taking
    // one out, so three toggles print two lines.
    EXPECT_EQ(linesOf(out.out), (List{"Selection Toggled", "Selection Toggled"}));
    EXPECT_EQ(dm.getSelection(), (std::vector<std::uint64_t>{6}));

    out = capture([&] { dm.toggleSetSelection(6); });
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(dm.getSelection().empty());
    out = capture([&] { dm.toggleSetSelection(9); });
    EXPECT_EQ(out.out, "Selection Toggled\n");
    EXPECT_EQ(dm.getSelection(), (std::vector<std::uint64_t>{9}));

    // Removing an object never touches the selection.
    auto* mesh = new Rivel::TetMesh();
    dm.addMesh(mesh);
    dm.setSelection(DataManager::identity(mesh));
    dm.removeMesh(mesh);
    // The mesh is still alive here, since removeMesh() does not delete it. Its id stays selected,
    // so code that reads the selection can't assume that an id in it belongs to a listed object.
    EXPECT_EQ(dm.getSelection(), (std::vector<std::uint64_t>{DataManager::identity(mesh)}));
    delete mesh;
}

TEST(DataManagerOwnership, RemovingAFieldTakesItOutOfEveryVolume) {
    DataManager dm;
    AbstractScalarField* a = grid(1);
    AbstractScalarField* b = grid(2);
    AbstractScalarField* keep = grid(3);
    dm.addField(a);
    dm.addField(b);
    dm.addField(keep);
    // The field a is the first material of one volume, the last of another and merely the sizing
    // field of the third, so its removal is tried in each of these roles.
    auto* first = new Volume({a, b, keep}, 0, 0, 0);
    auto* second = new Volume({b, a}, 0, 0, 0);
    auto* third = new Volume({keep}, 0, 0, 0);
    third->setSizingField(a);
    dm.addVolume(first);
    dm.addVolume(second);
    dm.addVolume(third);

    std::vector<Volume*> changed;
    QObject::connect(&dm, &DataManager::volumeMaterialsChanged, [&](Volume* v) { changed.push_back(v); });
    dm.removeField(a);
    EXPECT_EQ(first->m_materials, (std::vector<AbstractScalarField*>{b, keep}));
    EXPECT_EQ(second->m_materials, (std::vector<AbstractScalarField*>{b}));
    // The removal has to clear this pointer too, as it would dangle once the field is deleted.
    EXPECT_EQ(third->getSizingField(), nullptr);
    // Only volumes that lost a material are announced; the sizing field is no material.
    EXPECT_EQ(changed, (std::vector<Volume*>{first, second}));
    EXPECT_EQ(dm.fields(), (std::vector<AbstractScalarField*>{b, keep}));
    dm.release(); // frees the rest; the sanitizer build reports anything left over
}

TEST(DataManagerOwnership, AFieldListedTwiceGoesOnceAndIsDeletedOnce) {
    DataManager dm;
    bool gone = false;
    auto* f = new ProbeField(&gone);
    dm.addField(f);
    dm.addField(f);
    // addField() keeps duplicates, so one removeField() call has to take out both entries. One
    // left behind would point to a deleted field.
    EXPECT_EQ(dm.fields().size(), 2u);
    dm.removeField(f);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(dm.fields().empty());
}

TEST(DataManagerOwnership, AFieldThatAnInverseFieldReadsIsKeptUntilRelease) {
    DataManager dm;
    bool gone = false;
    auto* source = new ProbeField(&gone);
    auto* inverse = new Rivel::InverseScalarField(source);
    dm.addField(source);
    dm.addField(inverse);
    dm.addVolume(new Volume({source, inverse}, 0, 0, 0));
    dm.removeField(source);
    EXPECT_FALSE(gone) << "the inverse field still reads it";
    EXPECT_EQ(dm.fields(), (std::vector<AbstractScalarField*>{inverse}));
    // Reading through the inverse is safe (the sanitizer build checks the memory).
    EXPECT_EQ(inverse->valueAt(1, 1, 1), -1.0);
    // The source is no longer in fields() by now, so release() has to free more than the listed
    // fields.
    dm.release();
    EXPECT_TRUE(gone);
}

TEST(DataManagerOwnership, RemovingAVolumeKeepsItsFieldsAndFreesItsOwnSizingField) {
    DataManager dm;
    bool fieldGone = false, volumeGone = false, sizingGone = false, sharedGone = false;
    auto* f = new ProbeField(&fieldGone);
    dm.addField(f);
    auto* own = new ProbeVolume({f}, &volumeGone);
    // Whether the manager lists a sizing field decides who frees it. This one was never passed to
    // addField(), so it has to go with its volume.
    own->setSizingField(new ProbeField(&sizingGone)); // computed for it, held by it alone
    dm.addVolume(own);
    // A listed sizing field is the data manager's and stays.
    auto* shared = new ProbeField(&sharedGone);
    dm.addField(shared);
    auto* other = new Volume({f}, 0, 0, 0);
    other->setSizingField(shared);
    dm.addVolume(other);

    std::vector<Volume*> announced;
    QObject::connect(&dm, &DataManager::volumeAboutToBeRemoved, [&](Volume* v) {
        // Announced while it is still listed and whole.
        const auto listed = dm.volumes();
        // listed is one local copy, so both iterators belong to the same vector even if volumes()
        // returns a new one on each call.
        EXPECT_NE(std::find(listed.begin(), listed.end(), v), listed.end());
        EXPECT_EQ(v->numberOfMaterials(), 1);
        announced.push_back(v);
    });
    dm.removeVolume(own);
    // The volume has been deleted by now, so the pointers are compared by address and not read.
    EXPECT_EQ(announced, (std::vector<Volume*>{own}));
    announced.clear();
    EXPECT_TRUE(volumeGone);
    EXPECT_TRUE(sizingGone);
    EXPECT_FALSE(fieldGone);
    dm.removeVolume(other);
    EXPECT_FALSE(sharedGone);
    EXPECT_EQ(dm.fields().size(), 2u);
    dm.release();
    EXPECT_TRUE(fieldGone);
    EXPECT_TRUE(sharedGone);
}

TEST(DataManagerOwnership, ReleaseFreesEachObjectOnce) {
    DataManager dm;
    auto* mesh = new Rivel::TetMesh();
    dm.addMesh(mesh);
    // The mesh, field and volume lists each get the same pointer twice, so freeing entry by entry
    // would delete an object a second time.
    dm.addMesh(mesh);
    AbstractScalarField* f = grid(1);
    dm.addField(f);
    dm.addField(f);
    auto* v = new Volume({f}, 0, 0, 0);
    v->setSizingField(grid(4)); // held by the volume alone
    dm.addVolume(v);
    dm.addVolume(v);
    // The recorder starts after the additions, so anything it holds would come from release().
    // That call is silent: listeners are not told that the lists have been emptied.
    Recorder rec(dm);
    // The test has no delete for the mesh, because release() frees meshes as well, while
    // removeMesh() leaves that to the caller.
    dm.release();
    EXPECT_TRUE(rec.take().empty());
    EXPECT_TRUE(dm.meshes().empty());
    EXPECT_TRUE(dm.volumes().empty());
    EXPECT_TRUE(dm.fields().empty());
}
