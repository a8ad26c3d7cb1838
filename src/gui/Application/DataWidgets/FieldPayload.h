#pragma once
// The drag payload that names a scalar field: MIME type "data/scalar-field", exactly 8 bytes, the
// field's address as a big-endian signed 64-bit integer. The address means something only inside
// this process and only while the field lives, so a reader takes it only when it names a field
// that the application holds now; anything else (a short or long payload, 0, a stale address, a
// drop from another program) names nothing.
#include <QByteArray>

class DataManager;
class QMimeData;

namespace Rivel {
class AbstractScalarField;
}

namespace FieldPayload {

extern const char* const MimeType;

QByteArray bytesOf(const Rivel::AbstractScalarField* field);
// New MIME data holding only the payload; the caller (a QDrag) owns it.
QMimeData* mimeDataOf(const Rivel::AbstractScalarField* field);
// Whether the data carries the payload's format at all.
bool hasFormat(const QMimeData* mime);
// The live field the bytes name, or null.
Rivel::AbstractScalarField* fieldOf(const QByteArray& bytes, const DataManager* data);
// The live field a drag or drop carries, looked up in `data`; or null.
Rivel::AbstractScalarField* fieldOf(const QMimeData* mime, const DataManager* data);

} // namespace FieldPayload
