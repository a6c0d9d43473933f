// The sound card the operator chose under Tools → Setup → Sound card: one input and one output
// device by name, kept in the settings group "SoundCard"; an empty name is the system default.
#pragma once

#include <QString>

namespace vantorelle {

class SettingsStore;

struct SoundCardChoice {
    QString input;   // empty: the system default
    QString output;  // empty: the system default
};

SoundCardChoice sound_card_load(const SettingsStore& store);
void sound_card_save(SettingsStore& store, const SoundCardChoice& choice);

}  // namespace vantorelle
