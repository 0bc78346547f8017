// Small helpers shared by the layer's Qt code: UTF-8 std::string <-> QString.
#pragma once

#include <QString>
#include <string>

namespace ui {

inline QString to_qstring(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string to_utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace ui
