/*
 * Turns the empty path Qt gives when it can determine no documents folder into nullopt.
 */
#include "qt/qt_files.h"

#include <QStandardPaths>

namespace vantorelle {

std::optional<std::string> QtFiles::documents_location() const {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace vantorelle
