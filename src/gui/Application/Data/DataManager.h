#pragma once
#include <QObject>
#include <cstdint>
#include <vector>

#include "AbstractScalarField.h"
#include "TetMesh.h"
#include "Volume.h"

// The registry of everything the user loaded or made (meshes, volumes, scalar fields) and of the
// selection. Every change is announced by argument-less signals, emitted after the lists changed:
// dataChanged, then dataAdded or dataRemoved, then the kind's signal, then its list signal.
//
// Ownership, one rule for the whole application: nothing is deleted while a window, a mesher or
// another field still uses it.
// - Fields and volumes in the lists are owned here. A float grid owns its sample array (array
//   new): every grid the application makes or loads has one array of its own, so deleting a field
//   frees its samples too (deleteField).
// - removeVolume announces the volume first (volumeAboutToBeRemoved), so that the main window
//   closes its windows and lets go of its meshers; then the volume is deleted, together with a
//   sizing field that only it held.
// - removeField takes the field out of every volume (each volume that loses a material is
//   announced with volumeMaterialsChanged, so that its meshers start over) and deletes it unless
//   another field still reads it (an inverse field): such a field is kept, unlisted, until the
//   registry is released.
// - Meshes are never deleted while the program runs (windows and meshers may show and hold them);
//   release() frees the listed ones when the main window goes.
class DataManager : public QObject {
    Q_OBJECT

public:
    DataManager();
    ~DataManager() override;
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // An object's identity in the selection: its address.
    static std::uint64_t identity(const void* object) {
        return std::uint64_t(reinterpret_cast<std::uintptr_t>(object));
    }
    // Deletes a field the application owns, with its samples when it is a float grid.
    static void deleteField(Rivel::AbstractScalarField* field);

    void addMesh(Rivel::TetMesh* mesh);
    // Takes every occurrence out of the list; the mesh is not deleted and goes back to the caller.
    void removeMesh(Rivel::TetMesh* mesh);
    void addField(Rivel::AbstractScalarField* field);
    void removeField(Rivel::AbstractScalarField* field);
    void addVolume(Rivel::Volume* volume);
    void removeVolume(Rivel::Volume* volume);

    std::vector<Rivel::TetMesh*> meshes() const { return m_meshes; }
    std::vector<Rivel::Volume*> volumes() const { return m_volumes; }
    std::vector<Rivel::AbstractScalarField*> fields() const { return m_fields; }

    std::vector<std::uint64_t> getSelection() const { return m_selection; }
    void setSelection(std::uint64_t id);
    void addSelection(std::uint64_t id);
    void toggleSetSelection(std::uint64_t id);
    void toggleAddSelection(std::uint64_t id);
    void clearSelection();

    // True when a listed field, or a material or sizing field of a listed volume, is an inverse
    // field of `field`.
    bool isReadByAnotherField(const Rivel::AbstractScalarField* field) const;
    // True when `field` is listed, or is a material or sizing field of a listed volume other than
    // `except`.
    bool isHeld(const Rivel::AbstractScalarField* field, const Rivel::Volume* except = nullptr) const;
    // The live field of that identity: a listed field, or a material or sizing field of a listed
    // volume; null for any other number. Outside numbers (a drag payload) become pointers only here.
    Rivel::AbstractScalarField* findField(std::uint64_t id) const;
    // Gives the volume a new sizing field (null for none). The one it had goes when nothing else
    // holds or reads it: a field imported or computed for this volume alone.
    void replaceSizingField(Rivel::Volume* volume, Rivel::AbstractScalarField* field);

    // Frees every listed mesh, volume and field (each once), the sizing fields that only volumes
    // held and the fields kept back by removeField, and empties the lists. For the main window's
    // end, after every window and mesher is gone; emits nothing.
    void release();

signals:
    void dataAdded();
    void dataRemoved();
    void dataChanged();
    void meshAdded();
    void meshRemoved();
    void fieldAdded();
    void fieldRemoved();
    void volumeAdded();
    void volumeRemoved();
    void meshListChanged();
    void fieldListChanged();
    void volumeListChanged();
    void selectionChanged();

    // Sent by removeVolume before the volume leaves the list, while it is still whole.
    void volumeAboutToBeRemoved(Rivel::Volume* volume);
    // A volume's list of materials changed (removeField took a material out of it); whoever
    // changes a volume's materials elsewhere sends it too.
    void volumeMaterialsChanged(Rivel::Volume* volume);

private:
    std::vector<std::uint64_t> m_selection;
    std::vector<Rivel::TetMesh*> m_meshes;
    std::vector<Rivel::Volume*> m_volumes;
    std::vector<Rivel::AbstractScalarField*> m_fields;
    // Removed fields that another field still read when they were removed; freed by release().
    std::vector<Rivel::AbstractScalarField*> m_keptFields;
};
