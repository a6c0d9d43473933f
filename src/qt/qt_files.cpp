#include "qt/qt_files.h"

#include <QDir>
#include <QStandardPaths>

namespace vantorelle {

std::optional<std::string> QtFiles::documents_location() const {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

bool QtFiles::make_folder(const std::string& path) { return QDir().mkpath(QString::fromStdString(path)); }

}  // namespace vantorelle
