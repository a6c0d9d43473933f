// Transceiver control: push-to-talk on a serial port's DTR and RTS lines, the ATS3 signalling
// (Bell 202 or Manchester words written as audio) that tells an ATS3 transceiver what to send, and a
// rig driven through the Hamlib library (push-to-talk and its dial frequency, through the Rig port).
// In: the type and settings, the transmit start/end and per-symbol calls of the modems and the pump,
// the host's periodic poll. Out: the serial lines, signalling samples through the sound engine's
// transmit write, the rig's requests, the dial frequency, notices.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rig.h"
#include "tools/dial.h"

namespace vantorelle {

struct SndModem;
struct StationPorts;
class SettingsStore;

enum TrxType : int32_t {
    kTrxNone = 0,            // "No control (VOX)": only the audio, the transceiver keys itself
    kTrxPttTone = 1,         // "PTT by tone": listed, cannot be chosen, keys nothing
    kTrxPttCom = 2,          // "PTT by COM (DTR,RTS)"
    kTrxAts3Bell202 = 3,     // "ATS3/BELL202"
    kTrxAts3Manchester = 4,  // "ATS3/MANCHESTER"
    kTrxHamlib = 5,          // "Hamlib (CAT)": push-to-talk and the dial frequency through the Rig port
};

constexpr const char* kTrxDefaultPort = "/dev/ttyUSB0";
constexpr int32_t kTrxDefaultFreqOffset = 9232;  // 1/16 Hz: 577 Hz
constexpr int32_t kTrxDefaultPreamble = 500;     // samples
constexpr int32_t kTrxDefaultPostamble = 20;     // samples
constexpr int32_t kTrxMaxAmble = 2000;           // samples: one transmit write
constexpr int32_t kTrxDefaultRigModel = 2;       // a network rig daemon
constexpr const char* kTrxDefaultRigPort = "localhost:4532";
constexpr const char* kTrxDefaultCm108 = "/dev/hidraw0";
constexpr int32_t kTrxDefaultCm108Line = 3;
constexpr int kTrxPttWaitMs = 500;  // how long a transmission waits for the rig to confirm push-to-talk

// Where the Hamlib type stands with its rig, for the one message per outage.
enum class RigLink { Off, Waiting, Up, Lost };

struct TrxCtrl {
    int32_t type = kTrxNone;
    std::string com = kTrxDefaultPort;                 // serial port for type 2
    int32_t ats3_preamble = kTrxDefaultPreamble;       // samples, 0..2000
    int32_t ats3_postamble = kTrxDefaultPostamble;     // samples, 0..2000
    int32_t ats3_freq_offset = kTrxDefaultFreqOffset;  // 1/16 Hz, subtracted from announced frequencies
    bool port_open = false;                            // only while a type-2 transmission runs
    int32_t symbol_bits = 0;                           // 3 after a frequency, 6 after a tone announcement
    bool ptt_on = false;                               // push-to-talk as last requested, any type
    const StationPorts* ports = nullptr;               // the station's: its serial line, rig and notifier

    // Type 5. The rig settings are stored beside the other types' values.
    RigSettings rig{kTrxDefaultRigModel, kTrxDefaultRigPort, 0, kRigPttCat, kTrxDefaultCm108,
                    kTrxDefaultCm108Line};
    bool rig_started = false;    // the Rig port was started with `rig`
    bool rig_keyed = false;      // push-to-talk was asked of the rig and not yet released
    RigLink rig_link = RigLink::Off;
    DialFrequency dial;          // from the last poll; unknown unless the rig is up
    bool rf_scale = false;       // the waterfall scale labels the RF frequencies while the dial is known

    // Signalling state: runs on across transmissions so that words join without jumps.
    uint32_t bell202_phase = 0;       // 2^32 per cycle
    int32_t bell202_carry = 0;        // ticks from the end of the last tone to the next sample instant
    int32_t manchester_polarity = 0;  // 0: the next bit starts positive
};

inline bool trx_is_ats3(const TrxCtrl& trx) {
    return trx.type == kTrxAts3Bell202 || trx.type == kTrxAts3Manchester;
}

// The record zeroed, with the default settings.
void trx_init(TrxCtrl& trx);
// Reads group "TrxCtrl" of the station's settings over the defaults (with the range checks) and
// binds the record to the station's ports, whose serial line and notifier push-to-talk uses.
void trx_load_settings(TrxCtrl& trx, const StationPorts& ports);
void trx_save_settings(const TrxCtrl& trx, SettingsStore& store);
// Releases the serial port and zeroes the record.
void trx_shutdown(TrxCtrl& trx);
// Push-to-talk; keys the serial lines for type 2 and the rig for type 5. Failures are shown and do not
// stop anything. Turning it on with type 5 waits (at most kTrxPttWaitMs) for the rig to confirm, so the
// first sample does not play before the transmitter is keyed.
void trx_ptt(TrxCtrl& trx, bool on);
// Starts or stops the Rig port as the type asks (after a change of type or rig settings).
void trx_apply_rig(TrxCtrl& trx);
// The host's periodic call (a few times a second): takes the rig's latest state without waiting,
// tells the operator once when the rig cannot be reached or goes away. True when what a status line
// shows (link or dial) changed.
bool trx_poll(TrxCtrl& trx);
// What a status line shows of the rig: "RF 14071.000 kHz USB" (where `audio_freq`, 1/16 Hz, lands),
// "Rig: connecting", "Rig: not answering", or empty for the other types.
std::string trx_rig_text(const TrxCtrl& trx, int32_t audio_freq);
// A waterfall scale label (audio hertz, "1500") as the scale shows it: the RF frequency in kHz with one
// decimal ("14071.5") when the RF scale is on and the dial known, else as it is.
std::string trx_scale_label(const TrxCtrl& trx, const std::string& audio_hz);
// A rig setting as stored or typed: false when it is not one the rig adapter may be given.
bool trx_rig_port_valid(const std::string& port);
bool trx_rig_speed_valid(int32_t speed);
bool trx_cm108_device_valid(const std::string& path);

// ATS3 messages (frequencies in 1/16 Hz, durations in samples at 8000 Hz).
void ats3_announce_frequency(TrxCtrl& trx, SndModem& snd, int32_t freq);
void ats3_announce_tones(TrxCtrl& trx, SndModem& snd, int32_t lowest, int32_t spacing);
void ats3_send_symbol(TrxCtrl& trx, SndModem& snd, int value, int samples);
void ats3_end_transmission(TrxCtrl& trx, SndModem& snd);
// A stand-alone command outside any transmission: 1 when sent, 0 when the output is busy.
int ats3_send_command(TrxCtrl& trx, SndModem& snd, int command, const uint8_t* data, int length);
// The two bytes of packed BCD that carry freq − offset in whole hertz, low digits first.
void ats3_frequency_field(const TrxCtrl& trx, int32_t freq, uint8_t out[2]);
// Position of a tone spacing (1/16 Hz) in the table the transceiver knows, or 0.
int ats3_spacing_index(int32_t spacing);

// Line-code primitives. A tick is a third of a sample; values are taken as 16 bits, least
// significant bit first, between a start bit (0) and a stop bit (1).
void bell202_tone(SndModem& snd, int bit, int ticks);  // 1: 1200 Hz, 0: 2200 Hz
void bell202_word(SndModem& snd, int value, int bits);
void bell202_idle(SndModem& snd, int samples);
void bell202_idle_ticks(SndModem& snd, int ticks);
void bell202_frame(SndModem& snd, int command, const uint8_t* data, int length);
void manchester_bit(SndModem& snd, int bit);  // four samples
void manchester_word(SndModem& snd, int value, int bits);
void manchester_idle(SndModem& snd, int samples);
void manchester_frame(SndModem& snd, int command, const uint8_t* data, int length);

}  // namespace vantorelle
