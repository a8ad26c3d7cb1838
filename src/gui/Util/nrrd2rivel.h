#pragma once
// NRRD files in and out: any numeric element type read through Teem into float grids, and a float
// grid written as an attached-header NRRD. Knows nothing of Qt.
#include <ostream>
#include <string>
#include <vector>

#include "ScalarField.h"

// The part of `path` after its last "/"; the whole path when it has none.
std::string condensed(const std::string& path);

// One float as the four little-endian bytes of a raw NRRD sample.
void writeLittleEndian(std::ostream& out, float value);

// A new float grid of a three-dimensional file, or null (the reason on standard error). The grid
// owns its sample array (array new; DataManager::deleteField frees both). Its scale is the file's
// axis spacings (1 where unset); its name is empty.
Rivel::ScalarField<float>* loadNRRDFile(const std::string& path, bool verbose);

// One new grid per path, in order, named after its file without directories; empty when any file
// is unreadable or does not match the first in dimension, axis sizes and element count.
std::vector<Rivel::AbstractScalarField*> loadNRRDFiles(const std::vector<std::string>& paths, bool verbose);

// Reads nothing: an empty list.
std::vector<Rivel::AbstractScalarField*> loadNRRDLabelMap(const std::string& path, bool verbose);

// Writes the grid's samples with the grid's data size, box minimum and scale in the header. A
// file that cannot be opened or written is reported on standard error.
void saveNRRDFile(const Rivel::ScalarField<float>* field, const std::string& path);
