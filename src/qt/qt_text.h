// Between the core's UTF-16 strings and Qt's.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vantorelle {

inline QString to_qstring(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string from_qstring(const QString& text) {
    return text.toStdU16String();
}

}  // namespace vantorelle
