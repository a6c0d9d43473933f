// Stored settings: 32-bit values and texts by group (subkey) and name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorelle {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Whether the group exists at all (a key that opens).
    virtual bool has_group(const std::string& group) const = 0;
    virtual std::optional<uint32_t> get_dword(const std::string& group, const std::string& name) const = 0;
    virtual void set_dword(const std::string& group, const std::string& name, uint32_t value) = 0;
    virtual std::optional<std::u16string> get_text(const std::string& group, const std::string& name) const = 0;
    virtual void set_text(const std::string& group, const std::string& name, const std::u16string& value) = 0;
    // Removes a value of either kind; a group left with no values and no groups no longer exists.
    virtual void remove(const std::string& group, const std::string& name) = 0;
};

}  // namespace vantorelle
