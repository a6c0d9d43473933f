/*
 * Answers questions about the 16 modes from constant tables: names, command numbers, submode lists
 * and look-ups by text. A mode number indexes kModes directly, so the rows must stand in the order
 * of the Mode enum, and numbers from callers are range-checked first. Submodes come from
 * mode_submodes, which picks one of three lists; the text and command look-ups walk that list, so
 * a variant is found only within its own mode.
 */
#include "modems/mode_table.h"

#include <array>
#include <cctype>

namespace vantorelle {
namespace {

struct ModeEntry {
    std::u16string_view name;
    std::u16string_view popup_text;
    // Kept by hand beside the constructor list in modem_factory.cpp; a modem added or removed
    // there needs this flag changed too.
    bool has_modem;
};

constexpr std::array<ModeEntry, kModeCount> kModes = {{
    {u"BPSK31", u"BPSK31", true},
    {u"QPSK31", u"QPSK31", true},
    {u"PSK63", u"BPSK63", true},
    {u"RTTY", u"RTTY", true},
    {u"CW", u"CW", true},
    {u"MFSK16", u"MFSK16", true},
    {u"THROB", u"THROB", true},
    {u"THROBX", u"THROBX", true},
    {u"FELDHELL", u"FELDHELL", true},
    {u"OLIVIA", u"OLIVIA", true},
    {u"CONTESTIA", u"CONTESTIA", true},
    {u"RTTYM", u"RTTYM", true},
    {u"AX25", u"AX25", true},
    {u"MFSK8", u"", true},
    {u"MT63", u"", false},
    {u"FMHELL", u"", false},
}};

constexpr std::array<Submode, 4> kRttySubmodes = {{
    {33017, u"HAM 45/170"},
    {33018, u"HAM 45/200"},
    {33019, u"DWD 50/85"},
    {33020, u"DWD 50/450"},
}};
constexpr std::array<Submode, 3> kThrobSubmodes = {{{33000, u"1 tps"}, {33001, u"2 tps"}, {33002, u"4 tps"}}};
constexpr std::array<Submode, 7> kOliviaSubmodes = {{
    {33010, u"4-250"},
    {33011, u"4-500"},
    {33012, u"16-500"},
    {33013, u"16-1K"},
    {33014, u"8-250"},
    {33015, u"8-500"},
    {33016, u"32-1K"},
}};

bool valid(ModeId mode) { return mode >= 0 && mode < kModeCount; }

// ASCII case-insensitive comparison of a UTF-8 argument with a table text.
bool same_text(std::string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A unit above 127 would lose its high byte in the cast below and could then match an
        // unrelated ASCII letter.
        if (b[i] > 127) return false;
        // The cast keeps a negative char out of toupper, where it would be undefined.
        auto x = std::toupper(static_cast<unsigned char>(a[i]));
        auto y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::u16string_view mode_name(ModeId mode) { return valid(mode) ? kModes[mode].name : std::u16string_view{}; }

std::u16string_view mode_popup_text(ModeId mode) {
    return valid(mode) ? kModes[mode].popup_text : std::u16string_view{};
}

// MFSK8 (13) gives 17049 although it has no popup text; MT63 and FMHELL give 0.
int mode_select_command(ModeId mode) { return mode >= 0 && mode <= kModeMfsk8 ? 17036 + mode : 0; }

bool mode_has_modem(ModeId mode) { return valid(mode) && kModes[mode].has_modem; }

std::span<const Submode> mode_submodes(ModeId mode) {
    switch (mode) {
        case kModeRtty:
            return kRttySubmodes;
        case kModeThrob:
            return kThrobSubmodes;
        case kModeThrobx:
            // THROBX has the first two speeds only, so command 33002 has no text in this mode.
            return std::span<const Submode>(kThrobSubmodes).first(2);
        case kModeOlivia:
        case kModeContestia:
        case kModeRttym:
            return kOliviaSubmodes;
        default:
            return {};
    }
}

int mode_default_submode(ModeId mode) {
    switch (mode) {
        case kModeRtty:
            return 33017;
        case kModeThrob:
        case kModeThrobx:
            return 33001;
        case kModeOlivia:
        case kModeContestia:
        case kModeRttym:
            return 33012;
        default:
            return 0;
    }
}

std::u16string_view submode_text(ModeId mode, int command) {
    for (const Submode& s : mode_submodes(mode))
        if (s.command == command) return s.text;
    return {};
}

std::optional<ModeId> mode_from_name(std::string_view name) {
    for (ModeId m = 0; m < kModeCount; ++m) {
        // Without the empty check an empty argument would equal MFSK8's empty popup text and
        // return 13.
        if (same_text(name, kModes[m].name) || (!kModes[m].popup_text.empty() && same_text(name, kModes[m].popup_text)))
            return m;
    }
    return std::nullopt;
}

std::optional<int> submode_from_text(ModeId mode, std::string_view text) {
    for (const Submode& s : mode_submodes(mode))
        if (same_text(text, s.text)) return s.command;
    return std::nullopt;
}

}  // namespace vantorelle
