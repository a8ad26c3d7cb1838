/*
 * Turns a field's address into an 8-byte drag payload and, on the way back, looks the number up
 * among the data manager's fields instead of using it as a pointer.
 */
#include "FieldPayload.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <cstdint>

#include "AbstractScalarField.h"
#include "DataManager.h"

namespace FieldPayload {

const char* const MimeType = "data/scalar-field";

QByteArray bytesOf(const Rivel::AbstractScalarField* field) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default: address 0x1234 becomes 00 00 00 00 00 00 12 34.
    out << qint64(DataManager::identity(field));
    return bytes;
}

QMimeData* mimeDataOf(const Rivel::AbstractScalarField* field) {
    auto* mime = new QMimeData();
    mime->setData(MimeType, bytesOf(field));
    return mime;
}

bool hasFormat(const QMimeData* mime) {
    return mime && mime->hasFormat(MimeType);
}

Rivel::AbstractScalarField* fieldOf(const QByteArray& bytes, const DataManager* data) {
    // The stream would leave a ninth byte unread without an error, so the length is tested by
    // itself.
    if (!data || bytes.size() != 8) return nullptr;
    QDataStream in(bytes);
    qint64 address = 0;
    in >> address;
    if (in.status() != QDataStream::Ok || address == 0) return nullptr;
    return data->findField(std::uint64_t(address));
}

Rivel::AbstractScalarField* fieldOf(const QMimeData* mime, const DataManager* data) {
    if (!hasFormat(mime) || !data) return nullptr;
    return fieldOf(mime->data(MimeType), data);
}

} // namespace FieldPayload
