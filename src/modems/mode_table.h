// The table of modes: names, the Mode popup texts and select commands, and the submode variants.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorelle {

using ModeId = int32_t;

enum Mode : ModeId {
    kModeBpsk31 = 0,
    kModeQpsk31 = 1,
    kModePsk63 = 2,
    kModeRtty = 3,
    kModeCw = 4,
    kModeMfsk16 = 5,
    kModeThrob = 6,
    kModeThrobx = 7,
    kModeFeldhell = 8,
    kModeOlivia = 9,
    kModeContestia = 10,
    kModeRttym = 11,
    kModeAx25 = 12,
    kModeMfsk8 = 13,
    kModeMt63 = 14,
    kModeFmhell = 15,
};

constexpr int kModeCount = 16;
constexpr int kPopupModeCount = 13;  // modes 0..12 appear in the Mode popup

struct Submode {
    int command;
    std::u16string_view text;
};

// "BPSK31", ... "FMHELL"; empty for a number outside 0..15.
std::u16string_view mode_name(ModeId mode);
// The Mode popup's text ("BPSK63" for mode 2); empty for modes without an item.
std::u16string_view mode_popup_text(ModeId mode);
// Command number that selects the mode (17036 + mode for 0..13), or 0 for modes without one.
int mode_select_command(ModeId mode);
// Whether a modem exists for the mode (all but MT63 and FMHELL).
bool mode_has_modem(ModeId mode);

// The variants of a mode, in menu order; empty for modes without variants.
std::span<const Submode> mode_submodes(ModeId mode);
// The default variant's command, or 0 for modes without variants.
int mode_default_submode(ModeId mode);
// Text of a submode command within the mode, or empty.
std::u16string_view submode_text(ModeId mode, int command);

// Look-ups by name, any case: mode names and the popup texts ("BPSK63" and "PSK63" both give 2).
std::optional<ModeId> mode_from_name(std::string_view name);
std::optional<int> submode_from_text(ModeId mode, std::string_view text);

}  // namespace vantorelle
