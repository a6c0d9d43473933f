/*
 * Reads and writes the two device names as text values under one settings group; a value that is
 * missing from the store loads as an empty string, the same as an empty name that was saved.
 */
#include "qt/sound_card_settings.h"

#include "platform/settings_store.h"
#include "qt/qt_text.h"

namespace vantorelle {
namespace {

constexpr const char* kGroup = "SoundCard";

QString stored_text(const SettingsStore& store, const char* name) {
    const auto v = store.get_text(kGroup, name);
    return v ? to_qstring(*v) : QString();
}

}  // namespace

SoundCardChoice sound_card_load(const SettingsStore& store) {
    return {stored_text(store, "Input"), stored_text(store, "Output")};
}

void sound_card_save(SettingsStore& store, const SoundCardChoice& choice) {
    store.set_text(kGroup, "Input", from_qstring(choice.input));
    store.set_text(kGroup, "Output", from_qstring(choice.output));
}

}  // namespace vantorelle
