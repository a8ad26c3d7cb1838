/*
 * Keeps the lists of meshes, volumes and fields together with the selection, and decides when an
 * object taken out of them can be deleted. A change edits the list first and emits its signals
 * afterwards, so a slot that reads the lists sees the new state; the farewell signal in
 * removeVolume is the exception. Before removeField, removeVolume or replaceSizingField frees a
 * field, scans over the lists look for another user of it. What remains at the end goes through
 * release().
 */
#include "DataManager.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "InverseField.h"
#include "ScalarField.h"

namespace {

// Takes out every occurrence and keeps the order of the rest: [a, b, a] without a becomes [b].
// Only pointers are compared, and an item that is not listed leaves the list as it was.
template <typename T> void removeAll(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

template <typename T> bool contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The cast also matches classes derived from InverseScalarField, such as ComplementField. A null
// candidate casts to null and gives false, so callers can pass a volume's sizing field untested.
// Only the direct source counts, not the source of a source.
bool isInverseOf(const Rivel::AbstractScalarField* candidate, const Rivel::AbstractScalarField* field) {
    auto* inverse = dynamic_cast<const Rivel::InverseScalarField*>(candidate);
    return inverse && inverse->m_field == field;
}

} // namespace

DataManager::DataManager() : QObject(nullptr) {}

// Frees nothing: the listed objects are deleted by release(), which has to be called before.
DataManager::~DataManager() {}

// The samples go first, because the pointer to them is read from the grid itself. A null field is
// harmless: the cast gives null and delete ignores it.
void DataManager::deleteField(Rivel::AbstractScalarField* field) {
    if (auto* grid = dynamic_cast<Rivel::ScalarField<float>*>(field)) delete[] grid->data();
    delete field;
}

void DataManager::addMesh(Rivel::TetMesh* mesh) {
    m_meshes.push_back(mesh);
    emit dataChanged();
    emit dataAdded();
    emit meshAdded();
    emit meshListChanged();
}

void DataManager::removeMesh(Rivel::TetMesh* mesh) {
    removeAll(m_meshes, mesh);
    emit dataChanged();
    emit dataRemoved();
    emit meshRemoved();
    emit meshListChanged();
}

// Neither null nor a repeated pointer is turned away here, which is why the scans test for null
// and the removals take out every occurrence.
void DataManager::addField(Rivel::AbstractScalarField* field) {
    m_fields.push_back(field);
    emit dataChanged();
    emit dataAdded();
    emit fieldAdded();
    emit fieldListChanged();
}

void DataManager::removeField(Rivel::AbstractScalarField* field) {
    removeAll(m_fields, field);
    std::vector<Rivel::Volume*> changed;
    for (Rivel::Volume* volume : m_volumes) {
        if (!volume) continue;
        // Has to be asked before removeMaterial, which would hide that the volume used the field.
        // The second test keeps a volume that is listed twice from being announced twice.
        if (contains(volume->m_materials, field) && !contains(changed, volume)) changed.push_back(volume);
        volume->removeMaterial(field);
        if (volume->getSizingField() == field) volume->setSizingField(nullptr);
    }
    if (field) {
        // An inverse field borrows its source: deleting the source would leave it reading freed memory.
        if (isReadByAnotherField(field))
            m_keptFields.push_back(field);
        else
            deleteField(field);
    }
    // Sent after the field has left all listed volumes and been deleted or kept back, so a slot
    // that starts over from the volume's materials no longer meets it.
    for (Rivel::Volume* volume : changed) emit volumeMaterialsChanged(volume);
    emit dataChanged();
    emit dataRemoved();
    emit fieldRemoved();
    emit fieldListChanged();
    emit volumeListChanged();
}

void DataManager::addVolume(Rivel::Volume* volume) {
    m_volumes.push_back(volume);
    emit dataChanged();
    emit dataAdded();
    emit volumeAdded();
    emit volumeListChanged();
}

void DataManager::removeVolume(Rivel::Volume* volume) {
    // The slots run before the list changes and before the delete below, so they can still read
    // the volume and drop their pointers to it.
    if (volume) emit volumeAboutToBeRemoved(volume);
    removeAll(m_volumes, volume);
    if (volume) {
        // A sizing field that was imported for this volume or computed by its mesher is held by
        // the volume alone; it goes with it.
        Rivel::AbstractScalarField* sizing = volume->getSizingField();
        // The volume has already left m_volumes, so its own use does not count. A sizing field
        // that is also listed, or that another volume uses, stays alive.
        if (sizing && !isHeld(sizing, volume) && !isReadByAnotherField(sizing)) deleteField(sizing);
        delete volume;
    }
    emit dataChanged();
    emit dataRemoved();
    emit volumeRemoved();
    emit volumeListChanged();
}

bool DataManager::isReadByAnotherField(const Rivel::AbstractScalarField* field) const {
    for (const Rivel::AbstractScalarField* f : m_fields)
        if (isInverseOf(f, field)) return true;
    for (const Rivel::Volume* volume : m_volumes) {
        if (!volume) continue;
        for (const Rivel::AbstractScalarField* f : volume->m_materials)
            if (isInverseOf(f, field)) return true;
        // Sizing fields are looked at as well, since an inverse field may be held by a volume
        // without being in m_fields.
        if (isInverseOf(volume->getSizingField(), field)) return true;
    }
    return false;
}

// With the default null for `except`, all listed volumes count.
bool DataManager::isHeld(const Rivel::AbstractScalarField* field, const Rivel::Volume* except) const {
    if (contains(m_fields, field)) return true;
    for (const Rivel::Volume* volume : m_volumes) {
        if (!volume || volume == except) continue;
        if (volume->getSizingField() == field || contains(volume->m_materials, field)) return true;
    }
    return false;
}

// The number is compared with the addresses of live fields and is not itself turned into a
// pointer, so an unknown number is never dereferenced. Zero is refused at once, being the identity
// of null.
Rivel::AbstractScalarField* DataManager::findField(std::uint64_t id) const {
    if (id == 0) return nullptr;
    for (Rivel::AbstractScalarField* f : m_fields)
        if (f && identity(f) == id) return f;
    for (const Rivel::Volume* volume : m_volumes) {
        if (!volume) continue;
        for (Rivel::AbstractScalarField* f : volume->m_materials)
            if (f && identity(f) == id) return f;
        Rivel::AbstractScalarField* sizing = volume->getSizingField();
        if (sizing && identity(sizing) == id) return sizing;
    }
    return nullptr;
}

void DataManager::replaceSizingField(Rivel::Volume* volume, Rivel::AbstractScalarField* field) {
    if (!volume) return;
    Rivel::AbstractScalarField* previous = volume->getSizingField();
    // Set before the checks below: otherwise isHeld would find the previous field in this very
    // volume and it would not be deleted. Passing the field the volume already has changes
    // nothing, as `previous != field` keeps it from being freed while in use.
    volume->setSizingField(field);
    if (previous && previous != field && !isHeld(previous) && !isReadByAnotherField(previous))
        deleteField(previous);
}

void DataManager::setSelection(std::uint64_t id) {
    m_selection.assign(1, id);
    emit selectionChanged();
}

void DataManager::addSelection(std::uint64_t id) {
    if (std::find(m_selection.begin(), m_selection.end(), id) != m_selection.end()) return;
    m_selection.push_back(id);
    emit selectionChanged();
}

// An identity that is already selected clears the whole selection, not just itself: with {a, b},
// toggling a gives {}, while toggling c gives {c}.
void DataManager::toggleSetSelection(std::uint64_t id) {
    if (std::find(m_selection.begin(), m_selection.end(), id) != m_selection.end()) {
        m_selection.clear();
    } else {
        m_selection.assign(1, id);
        std::cout << "Selection Toggled" << std::endl;
    }
    emit selectionChanged();
}

// Changes this one identity and leaves the others: with {a, b}, toggling a gives {b}, while
// toggling c gives {a, b, c}.
void DataManager::toggleAddSelection(std::uint64_t id) {
    auto it = std::find(m_selection.begin(), m_selection.end(), id);
    if (it != m_selection.end()) {
        m_selection.erase(it);
    } else {
        m_selection.push_back(id);
        std::cout << "Selection Toggled" << std::endl;
    }
    emit selectionChanged();
}

void DataManager::clearSelection() {
    m_selection.clear();
    emit selectionChanged();
}

void DataManager::release() {
    // Sets drop duplicates, so a field that is listed and also serves two volumes as sizing field
    // is deleted once.
    std::set<Rivel::TetMesh*> meshes(m_meshes.begin(), m_meshes.end());
    std::set<Rivel::Volume*> volumes(m_volumes.begin(), m_volumes.end());
    std::set<Rivel::AbstractScalarField*> fields(m_fields.begin(), m_fields.end());
    fields.insert(m_keptFields.begin(), m_keptFields.end());
    // Sizing fields are collected here because the volumes that point to them are deleted further
    // down.
    for (Rivel::Volume* volume : volumes)
        if (volume && volume->getSizingField()) fields.insert(volume->getSizingField());
    // The lists are emptied before the first delete, so they hold no pointer to a freed object at
    // any moment.
    m_meshes.clear();
    m_volumes.clear();
    m_fields.clear();
    m_keptFields.clear();
    for (Rivel::TetMesh* mesh : meshes) delete mesh;
    for (Rivel::Volume* volume : volumes) delete volume;
    for (Rivel::AbstractScalarField* field : fields) deleteField(field);
}
