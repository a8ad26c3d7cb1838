#pragma once
// The one conversion between the library's 8-bit strings and Qt's text. Object names (fields,
// volumes, meshes) are UTF-8 both ways; file names reach the library in the file system's own
// 8-bit encoding.
#include <QFile>
#include <QString>
#include <string>

inline QString fromObjectName(const std::string& name) {
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}
inline std::string toObjectName(const QString& name) {
    return name.toUtf8().toStdString();
}
inline std::string toFileName(const QString& name) {
    return QFile::encodeName(name).toStdString();
}
inline QString fromFileName(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}
