#pragma once
#include <QString>
#include <sstream>

#include "vec3.h"

namespace ItemText {

// "[x, y, z]", each number as a stream writes a double by default (up to six significant digits),
// whatever notation an earlier vec3 left the console streams in.
inline QString triple(const Rivel::vec3& v) {
    std::ostringstream out;
    out << "[" << v.x << ", " << v.y << ", " << v.z << "]";
    return QString::fromStdString(out.str());
}

} // namespace ItemText
