// The stored settings in QSettings("Quorel", "Vantorelle"), INI format: each subsystem's subkey is a
// group, each value a key; 32-bit values are stored as unsigned numbers, texts as strings.
#pragma once

#include <QSettings>
#include <memory>

#include "platform/settings_store.h"

namespace vantorelle {

class QtSettingsStore : public SettingsStore {
  public:
    QtSettingsStore();                              // the user's configuration file
    explicit QtSettingsStore(const QString& path);  // a given INI file (tests)

    bool has_group(const std::string& group) const override;
    std::optional<uint32_t> get_dword(const std::string& group, const std::string& name) const override;
    void set_dword(const std::string& group, const std::string& name, uint32_t value) override;
    std::optional<std::u16string> get_text(const std::string& group, const std::string& name) const override;
    void set_text(const std::string& group, const std::string& name, const std::u16string& value) override;
    void remove(const std::string& group, const std::string& name) override;

    void sync() { settings_->sync(); }

  private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace vantorelle
