#include "qt/qt_settings_store.h"

#include "qt/qt_text.h"

namespace vantorelle {
namespace {

QString key(const std::string& group, const std::string& name) {
    return QString::fromStdString(group) + QLatin1Char('/') + QString::fromStdString(name);
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : settings_(
          std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Quorel", "Vantorelle")) {}

QtSettingsStore::QtSettingsStore(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

bool QtSettingsStore::has_group(const std::string& group) const {
    // childGroups() lists only the top level; a nested group such as "Macros/1" exists when it holds a
    // value or a group of its own.
    settings_->beginGroup(QString::fromStdString(group));
    const bool found = !settings_->childKeys().isEmpty() || !settings_->childGroups().isEmpty();
    settings_->endGroup();
    return found;
}

std::optional<uint32_t> QtSettingsStore::get_dword(const std::string& group, const std::string& name) const {
    const QVariant v = settings_->value(key(group, name));
    if (!v.isValid()) return std::nullopt;
    bool ok = false;
    const qulonglong n = v.toULongLong(&ok);
    if (!ok || n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(n);
}

void QtSettingsStore::set_dword(const std::string& group, const std::string& name, uint32_t value) {
    settings_->setValue(key(group, name), static_cast<qulonglong>(value));
}

std::optional<std::u16string> QtSettingsStore::get_text(const std::string& group,
                                                        const std::string& name) const {
    const QVariant v = settings_->value(key(group, name));
    if (!v.isValid()) return std::nullopt;
    // The adapter quotes what it writes, but an unquoted comma typed into the file reads as a list.
    if (v.typeId() == QMetaType::QStringList) return from_qstring(v.toStringList().join(QStringLiteral(", ")));
    return from_qstring(v.toString());
}

void QtSettingsStore::set_text(const std::string& group, const std::string& name,
                               const std::u16string& value) {
    settings_->setValue(key(group, name), to_qstring(value));
}

void QtSettingsStore::remove(const std::string& group, const std::string& name) {
    settings_->remove(key(group, name));
}

}  // namespace vantorelle
