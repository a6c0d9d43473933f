/*
 * Loads, stores and edits the five station texts, held in one array whose index also picks the
 * stored name, the label and the dialog ids. A load without the group falls back to the defaults.
 * Editing goes from stninfo_description through the edits to stninfo_apply, which changes the
 * record alone; stninfo_save has to follow to keep the result.
 */
#include "tools/stninfo.h"

#include <string_view>

#include "platform/settings_store.h"

namespace vantorelle {
namespace {

constexpr const char* kGroup = "StnInfo";
// Same order as kLabels and StnInfo::fields; changing a name here makes values already stored
// under the old one load as empty.
constexpr std::array<const char*, kStnInfoFields> kNames = {"Call", "Name", "QTH", "Loc", "mail"};
constexpr std::array<std::u16string_view, kStnInfoFields> kLabels = {u"Call", u"Name", u"QTH", u"Loc",
                                                                     u"mail"};

bool in_range(int index) {
    return index >= 0 && index < kStnInfoFields;
}

}  // namespace

std::u16string_view stninfo_name(int index) {
    return in_range(index) ? kLabels[static_cast<std::size_t>(index)] : std::u16string_view();
}

void stninfo_defaults(StnInfo& info) {
    for (std::u16string& field : info.fields) field.clear();
    info.fields[0] = u"NOCALL";
}

void stninfo_load(StnInfo& info, const SettingsStore& store) {
    if (!store.has_group(kGroup)) {
        stninfo_defaults(info);
        return;
    }
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
        std::u16string value = store.get_text(kGroup, kNames[i]).value_or(std::u16string());
        // A value written by another program may carry its terminator: the text ends there.
        if (const std::size_t end = value.find(u'\0'); end != std::u16string::npos) value.resize(end);
        info.fields[i] = std::move(value);
    }
}

void stninfo_save(const StnInfo& info, SettingsStore& store) {
    // Empty fields are written as well, so a cleared text replaces the value stored before.
    for (std::size_t i = 0; i < info.fields.size(); ++i) store.set_text(kGroup, kNames[i], info.fields[i]);
}

const std::u16string& stninfo_field(const StnInfo& info, int index) {
    // Static, so the reference handed out for a bad index stays valid after the return.
    static const std::u16string kEmpty;
    return in_range(index) ? info.fields[static_cast<std::size_t>(index)] : kEmpty;
}

DialogBuilder stninfo_description(const StnInfo& info) {
    DialogBuilder b;
    dialog_begin(b, u"Station Info", 0, 0, 0, 110, 90, u"Tahoma", 9);
    for (int i = 0; i < kStnInfoFields; ++i) {
        // Rows are 12 units apart and 10 high: field 4 sits at 2 + 48 = 50.
        const int y = 2 + 12 * i;
        dialog_add_control(b, DialogClass::Static, std::u16string(kLabels[static_cast<std::size_t>(i)]),
                           kDlgRight, 0, 2, y, 30, 10, kStnInfoLabelFirst + i);
        dialog_add_control(b, DialogClass::Edit, info.fields[static_cast<std::size_t>(i)],
                           kDlgTabStop | kDlgAutoHScroll, 0, 34, y, 101, 10, kStnInfoEditFirst + i);
    }
    dialog_add_ok_cancel(b);
    b.stretch_first = kStnInfoEditFirst;
    b.stretch_count = kStnInfoFields;
    return b;
}

void stninfo_apply(StnInfo& info, const std::array<std::u16string, kStnInfoFields>& edits) {
    info.fields = edits;
}

}  // namespace vantorelle
