#include "qt/qt_files.h"

#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantorelle {
namespace {

class QtAppendFile : public AppendFile {
  public:
    explicit QtAppendFile(const QString& path) : file_(path) {}
    bool open() { return file_.open(QIODevice::WriteOnly | QIODevice::Append); }

    bool write(std::string_view bytes) override {
        const auto size = static_cast<qint64>(bytes.size());
        return file_.write(bytes.data(), size) == size;
    }
    bool flush() override { return file_.flush() && ::fsync(file_.handle()) == 0; }

  private:
    QFile file_;
};

}  // namespace

std::optional<std::string> QtFiles::documents_location() const {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

bool QtFiles::make_folder(const std::string& path) { return QDir().mkpath(QString::fromStdString(path)); }

std::unique_ptr<AppendFile> QtFiles::open_append(const std::string& path) {
    auto file = std::make_unique<QtAppendFile>(QString::fromStdString(path));
    if (!file->open()) return nullptr;
    return file;
}

bool QtFiles::write_file(const std::string& path, std::string_view bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const auto size = static_cast<qint64>(bytes.size());
    return file.write(bytes.data(), size) == size && file.flush();
}

std::optional<std::vector<uint8_t>> QtFiles::read_file(const std::string& path, std::size_t max_bytes,
                                                       bool exclusive) {
    const QString name = QString::fromStdString(path);
    // Only regular files: opening a pipe put in the file's place would stall the main loop.
    if (!QFileInfo(name).isFile()) return std::nullopt;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (exclusive && ::flock(file.handle(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    std::vector<uint8_t> bytes(max_bytes);
    const qint64 got = file.read(reinterpret_cast<char*>(bytes.data()), static_cast<qint64>(max_bytes));
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

bool QtFiles::remove_file(const std::string& path) { return QFile::remove(QString::fromStdString(path)); }

}  // namespace vantorelle
