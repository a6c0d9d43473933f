// The operator's own station: call sign, name, location, locator and e-mail, kept under "StnInfo"
// and edited in the "Station Info" dialog; the macro expansion reads them. Input: the settings store
// and the dialog's edits; output: the five texts.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "model/dialog_builder.h"

namespace vantorelle {

class SettingsStore;

constexpr int kStnInfoFields = 5;        // Call, Name, QTH, Loc, mail
constexpr int kStnInfoLabelFirst = 101;  // 101 + field
constexpr int kStnInfoEditFirst = 201;   // 201 + field

struct StnInfo {
    std::array<std::u16string, kStnInfoFields> fields{u"NOCALL"};
};

// "Call", "Name", "QTH", "Loc", "mail": the stored value's name and the dialog label; empty when out
// of range.
std::u16string_view stninfo_name(int index);
void stninfo_defaults(StnInfo& info);
// Without a "StnInfo" group: the defaults. With one, each missing value is an empty field.
void stninfo_load(StnInfo& info, const SettingsStore& store);
void stninfo_save(const StnInfo& info, SettingsStore& store);
// The field for the macro expansion; empty when the index is out of range.
const std::u16string& stninfo_field(const StnInfo& info, int index);

// The dialog with the current values in its edits.
DialogBuilder stninfo_description(const StnInfo& info);
// OK: every field takes its edit's text (an empty edit gives an empty field).
void stninfo_apply(StnInfo& info, const std::array<std::u16string, kStnInfoFields>& edits);

}  // namespace vantorelle
