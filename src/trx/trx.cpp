/*
 * Keys a transmitter by serial line or rig port and writes the ATS3 signalling as audio samples.
 * Loaded settings fill one TrxCtrl record, and that record also carries the run-time state: which
 * port is open, whether the rig was started or keyed, and the phase and polarity of the line
 * codes. An ATS3 transmission starts with an announcement, which sets symbol_bits, goes on with
 * ats3_send_symbol, and closes with ats3_end_transmission, which submits the audio and clears
 * symbol_bits. Each message is built from frames, frames from words and words from single tones or
 * bits, in Bell 202 or Manchester as the type says. The rig side is polled: trx_apply_rig starts
 * it, trx_poll copies its state into the record, and the text functions read only that copy.
 */
#include "trx/trx.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "dsp/sine.h"
#include "platform/notifier.h"
#include "platform/rig.h"
#include "platform/serial_line.h"
#include "platform/settings_store.h"
#include "platform/station_ports.h"
#include "sound/sound.h"

namespace vantorelle {
namespace {

constexpr const char* kSettingsGroup = "TrxCtrl";
// A 1200 bit/s bit lasts 6 2/3 samples at 8000 samples/s. Counting in thirds of a sample makes it
// a whole 20 ticks, so bit lengths do not drift.
constexpr int kTicksPerSample = 3;
constexpr int kBell202BitTicks = 20;  // 1200 bit/s
constexpr int kFrameStart = 254;
constexpr int kFrameEnd = 253;
constexpr int kCommandFrequency = 4;
constexpr int kCommandTones = 5;
constexpr int kMaxPortName = 255;

// Per-tick and per-sample phase steps, 2^32 × frequency / rate rounded to nearest.
constexpr uint32_t kMarkTick = 214748365;    // 1200 Hz at 24000 ticks/s
// Rounded on its own, not taken as three tick steps: 3 × 214748365 is 644245095, one unit more
// than this. Long runs use the sample step, the odd ticks at either end the tick step.
constexpr uint32_t kMarkSample = 644245094;  // 1200 Hz at 8000 samples/s
constexpr uint32_t kSpaceTick = 393705335;   // 2200 Hz
constexpr uint32_t kSpaceSample = 1181116006;

constexpr int32_t kMaxRigModel = 99999;
constexpr int32_t kRigSpeeds[] = {0, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The position in this table is what goes on the air, so the order is part of the protocol: 250 is
// sent as 3.
constexpr int32_t kSpacings[] = {125, 128, 172, 250, 256, 345, 500, 1000, 2000, 2720, 3200};  // 1/16 Hz

// The signalling state lives in the transceiver record the sound engine works with.
TrxCtrl* signalling_of(SndModem& snd) { return snd.trx; }

void notify(TrxCtrl& trx, const char* caption, const std::string& text) {
    if (trx.ports && trx.ports->notifier) trx.ports->notifier->message(caption, text, NoticeIcon::Error);
}

// Null until trx_load_settings has bound the ports, or when the station has no rig port; callers
// check for it.
Rig* rig_of(const TrxCtrl& trx) { return trx.ports ? trx.ports->rig : nullptr; }

// The store holds unsigned 32-bit values, and trx_save_settings casts signed ones the same way. A
// stored 4294967280 therefore comes back as -16.
int32_t read_int(const SettingsStore& store, const char* name, int32_t fallback) {
    const auto v = store.get_dword(kSettingsGroup, name);
    return v ? static_cast<int32_t>(*v) : fallback;
}

// A port name from the store is opened as a device: only a plain path under /dev/, with no empty,
// "." or ".." step that could lead out of it or disguise what it names.
bool port_name_valid(const std::string& name) {
    // rfind with position 0 is a test for the prefix. A final '/' is refused here, so the loop
    // below need not deal with an empty last step.
    if (name.size() <= 5 || name.size() > kMaxPortName || name.rfind("/dev/", 0) != 0 || name.back() == '/')
        return false;
    // Walks the steps after "/dev/". "/dev/bus/../sda" gives "bus" and then "..", which refuses
    // the name. After the last step, start is one past the length and the loop ends.
    for (std::size_t start = 5; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string_view step(name.data() + start, end - start);
        if (step.empty() || step == "." || step == "..") return false;
        start = end + 1;
    }
    return true;
}

// `out` is written only when the whole name passes, so the caller's port stays as it was on a
// refusal. Units outside 0x21 to 0x7E are refused, and that includes the space.
bool to_port_name(const std::u16string& text, std::string& out) {
    std::string name;
    for (char16_t c : text) {
        if (c < 0x21 || c > 0x7E) return false;
        name.push_back(static_cast<char>(c));
    }
    if (!port_name_valid(name)) return false;
    out = std::move(name);
    return true;
}

// The stored text as the operator can read it back in a message: printable ASCII, the rest as '?'.
std::string printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text.substr(0, kMaxPortName))
        out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
    return out;
}

// A stored text as ASCII when every unit is printable ASCII; false otherwise.
bool to_ascii(const std::u16string& text, std::string& out) {
    std::string ascii;
    for (char16_t c : text) {
        // The lower bound 0x21 leaves out the space. An empty text passes with an empty result,
        // and the port and device checks that follow refuse it.
        if (c < 0x21 || c > 0x7E) return false;
        ascii.push_back(static_cast<char>(c));
    }
    out = std::move(ascii);
    return true;
}

// The rig's values over the defaults; each one out of range falls back and is named in one message.
void load_rig_settings(TrxCtrl& trx, const SettingsStore& store) {
    std::string refused;
    // Collects the refused values as a comma-separated list, so that one message covers them all.
    // Each setting is judged alone: a bad speed does not discard a good port.
    auto refuse = [&](const std::string& what) { refused += (refused.empty() ? "" : ", ") + what; };
    if (const auto model = store.get_dword(kSettingsGroup, "RigModel")) {
        // Compared as unsigned, so a negative number in the store is a huge value and fails the
        // upper bound. The message casts it back, and 4294967295 is shown as -1.
        if (*model >= 1 && *model <= static_cast<uint32_t>(kMaxRigModel))
            trx.rig.model = static_cast<int32_t>(*model);
        else
            refuse("rig model " + std::to_string(static_cast<int32_t>(*model)));
    }
    if (const auto port = store.get_text(kSettingsGroup, "RigPort")) {
        std::string name;
        if (to_ascii(*port, name) && trx_rig_port_valid(name))
            trx.rig.port = name;
        else
            refuse("rig port \"" + printable(*port) + "\"");
    }
    if (const auto speed = store.get_dword(kSettingsGroup, "RigSpeed")) {
        if (trx_rig_speed_valid(static_cast<int32_t>(*speed)))
            trx.rig.speed = static_cast<int32_t>(*speed);
        else
            refuse("speed " + std::to_string(static_cast<int32_t>(*speed)));
    }
    if (const auto ptt = store.get_dword(kSettingsGroup, "RigPtt")) {
        if (*ptt <= static_cast<uint32_t>(kRigPttCm108))
            trx.rig.ptt = static_cast<int32_t>(*ptt);
        else
            refuse("push-to-talk method " + std::to_string(static_cast<int32_t>(*ptt)));
    }
    if (const auto device = store.get_text(kSettingsGroup, "Cm108Device")) {
        std::string name;
        if (to_ascii(*device, name) && trx_cm108_device_valid(name))
            trx.rig.cm108_device = name;
        else
            refuse("CM108 device \"" + printable(*device) + "\"");
    }
    if (const auto line = store.get_dword(kSettingsGroup, "Cm108Line")) {
        if (*line >= 1 && *line <= 8)
            trx.rig.cm108_line = static_cast<int32_t>(*line);
        else
            refuse("CM108 GPIO " + std::to_string(static_cast<int32_t>(*line)));
    }
    if (!refused.empty())
        notify(trx, "Vantorelle Error",
               "Stored Hamlib settings out of range, the defaults are used instead: " + refused + ".");
}

void write_samples(SndModem& snd, int16_t* samples, int count) {
    sound_write_scaled(snd, samples, count);
}

// Safe to repeat, because port_open guards it. The flag is cleared even if the serial line object
// is gone, and both lines are dropped before the port is closed, which unkeys the transmitter.
void close_port(TrxCtrl& trx) {
    if (!trx.port_open) return;
    trx.port_open = false;
    SerialLine* serial = trx.ports ? trx.ports->serial : nullptr;
    if (!serial) return;
    serial->set_dtr(false);
    serial->set_rts(false);
    serial->close();
}

void open_port(TrxCtrl& trx) {
    if (trx.port_open) return;
    SerialLine* serial = trx.ports ? trx.ports->serial : nullptr;
    // Whatever the settings file names, only a serial port is opened and keyed.
    if (serial && serial->check_port(trx.com) == PortCheck::NotSerial) {
        notify(trx, "Vantorelle Error", "Cannot open serial line\r\n" + trx.com + " is not a serial port");
        return;
    }
    if (!serial || !serial->open(trx.com)) {
        notify(trx, "Vantorelle Error", "Cannot open serial line");
        return;
    }
    // Set as soon as the port is open and before the line is configured. A failure in a later step
    // is only reported, and close_port must still release the port afterwards.
    trx.port_open = true;
    if (!serial->set_line_settings()) notify(trx, "Vantorelle Error", "Cannot SetCommState");
    if (!serial->clear_errors()) notify(trx, "Error", "Cannot ClearCommError");
    if (!serial->set_dtr(true)) notify(trx, "Error", "Cannot EscapeCommFunction(SETDTR)");
    serial->set_rts(true);
}

// The one place where the line code is chosen. Any type other than Manchester takes the Bell 202
// branch, so callers decide beforehand whether signalling is wanted at all.
bool manchester(const TrxCtrl& trx) {
    return trx.type == kTrxAts3Manchester;
}

void idle(const TrxCtrl& trx, SndModem& snd, int samples) {
    if (manchester(trx))
        manchester_idle(snd, samples);
    else
        bell202_idle(snd, samples);
}

void frame(const TrxCtrl& trx, SndModem& snd, int command, const uint8_t* data, int length) {
    if (manchester(trx))
        manchester_frame(snd, command, data, length);
    else
        bell202_frame(snd, command, data, length);
}

void word(const TrxCtrl& trx, SndModem& snd, int value, int bits) {
    if (manchester(trx))
        manchester_word(snd, value, bits);
    else
        bell202_word(snd, value, bits);
}

// A message that opens a transmission: preamble, the frame, and a short idle before the symbols.
void announce(TrxCtrl& trx, SndModem& snd, int command, const uint8_t* data, int length) {
    idle(trx, snd, trx.ats3_preamble);
    frame(trx, snd, command, data, length);
    // Eight samples are two whole Manchester bits, as manchester_idle sends groups of four. Bell
    // 202 has no such grid and takes 5 samples, which are 15 ticks of mark tone.
    idle(trx, snd, manchester(trx) ? 8 : 5);
}

}  // namespace

// ---- Settings and push-to-talk ----------------------------------------------------------------

void trx_init(TrxCtrl& trx) {
    trx = TrxCtrl{};
}

void trx_load_settings(TrxCtrl& trx, const StationPorts& ports) {
    // Bound before anything is read, because the messages about refused values go out through
    // these ports. It also stays bound when the store has no settings group and the defaults are
    // kept.
    trx.ports = &ports;
    const SettingsStore* store = ports.settings;
    if (!store || !store->has_group(kSettingsGroup)) return;
    const auto type = store->get_dword(kSettingsGroup, "Type");
    // Values above 4 become "no control". The Hamlib type (5) is never accepted from here, only
    // from its own flag further down, which then overrides this value.
    if (type) trx.type = *type > kTrxAts3Manchester ? kTrxNone : static_cast<int32_t>(*type);
    // to_port_name fills trx.com itself when it succeeds. A missing entry leaves the port
    // untouched, without a message.
    if (const auto com = store->get_text(kSettingsGroup, "COM"); com && !to_port_name(*com, trx.com)) {
        trx.com = kTrxDefaultPort;
        notify(trx, "Vantorelle Error",
               ("The stored serial port \"" + printable(*com) + "\" is not a device path and is not used; " +
                kTrxDefaultPort + " is taken instead."));
    }
    trx.ats3_freq_offset = read_int(*store, "Ats3FreqOffset", kTrxDefaultFreqOffset);
    // Each amble is one transmit write, and a negative length has no meaning.
    const int32_t pre = read_int(*store, "Ats3Preamble", kTrxDefaultPreamble);
    const int32_t post = read_int(*store, "Ats3Postamble", kTrxDefaultPostamble);
    // An amble out of range takes its default and is not clamped: a stored preamble of 2001
    // becomes 500, not 2000.
    trx.ats3_preamble = pre >= 0 && pre <= kTrxMaxAmble ? pre : kTrxDefaultPreamble;
    trx.ats3_postamble = post >= 0 && post <= kTrxMaxAmble ? post : kTrxDefaultPostamble;
    // "Type" keeps its five values only, so the Hamlib type is a flag of its own beside it.
    if (store->get_dword(kSettingsGroup, "Hamlib").value_or(0) == 1) trx.type = kTrxHamlib;
    trx.rf_scale = store->get_dword(kSettingsGroup, "RfScale").value_or(0) == 1;
    load_rig_settings(trx, *store);
    // Must come last, since it hands trx.rig to the rig port and acts on the final type.
    trx_apply_rig(trx);
}

// Writes the counterpart of what trx_load_settings reads. With Hamlib chosen, "Type" is stored as
// 0 and the flag as 1; with another type the flag is stored as 0, so an old 1 cannot override the
// type at the next load.
void trx_save_settings(const TrxCtrl& trx, SettingsStore& store) {
    const bool hamlib = trx.type == kTrxHamlib;
    store.set_dword(kSettingsGroup, "Type", static_cast<uint32_t>(hamlib ? kTrxNone : trx.type));
    store.set_text(kSettingsGroup, "COM", std::u16string(trx.com.begin(), trx.com.end()));
    store.set_dword(kSettingsGroup, "Ats3FreqOffset", static_cast<uint32_t>(trx.ats3_freq_offset));
    store.set_dword(kSettingsGroup, "Ats3Preamble", static_cast<uint32_t>(trx.ats3_preamble));
    store.set_dword(kSettingsGroup, "Ats3Postamble", static_cast<uint32_t>(trx.ats3_postamble));
    store.set_dword(kSettingsGroup, "Hamlib", hamlib ? 1u : 0u);
    store.set_dword(kSettingsGroup, "RfScale", trx.rf_scale ? 1u : 0u);
    store.set_dword(kSettingsGroup, "RigModel", static_cast<uint32_t>(trx.rig.model));
    store.set_text(kSettingsGroup, "RigPort", std::u16string(trx.rig.port.begin(), trx.rig.port.end()));
    store.set_dword(kSettingsGroup, "RigSpeed", static_cast<uint32_t>(trx.rig.speed));
    store.set_dword(kSettingsGroup, "RigPtt", static_cast<uint32_t>(trx.rig.ptt));
    store.set_text(kSettingsGroup, "Cm108Device",
                   std::u16string(trx.rig.cm108_device.begin(), trx.rig.cm108_device.end()));
    store.set_dword(kSettingsGroup, "Cm108Line", static_cast<uint32_t>(trx.rig.cm108_line));
}

void trx_shutdown(TrxCtrl& trx) {
    close_port(trx);
    if (Rig* rig = rig_of(trx); rig && trx.rig_started) rig->stop();  // push-to-talk off first
    // Only after the port and the rig are released: the reset clears the pointer to the ports and
    // the flags that the two steps above depend on.
    trx = TrxCtrl{};
}

// Switching on depends on the current type; switching off depends on what was actually opened or
// keyed. A change of type during a transmission therefore still releases the right device.
void trx_ptt(TrxCtrl& trx, bool on) {
    trx.ptt_on = on;
    Rig* rig = rig_of(trx);
    if (!on) {
        close_port(trx);  // whatever the type is now, a port that is open is released
        if (trx.rig_keyed && rig) rig->set_ptt(false, 0);  // and a keyed rig, at once
        trx.rig_keyed = false;
        return;
    }
    if (trx.type == kTrxPttCom) open_port(trx);
    if (trx.type == kTrxHamlib && rig && trx.rig_started) {
        // Set before the request and whatever its outcome. A rig that keys late, after the wait
        // has run out, is then still released by the next call with `on` false.
        trx.rig_keyed = true;
        // A rig that is known to be gone is not waited for: its message has been shown.
        const bool confirmed = rig->set_ptt(true, trx.rig_link == RigLink::Lost ? 0 : kTrxPttWaitMs);
        // While a rig is still connecting no message is shown here, since trx_poll reports a rig
        // that does not answer. The CM108 method is reported in every link state.
        if (!confirmed && (trx.rig_link == RigLink::Up || trx.rig.ptt == kRigPttCm108)) {
            const std::string problem = rig->status().problem;
            notify(trx, "Vantorelle Error",
                   "The transceiver did not confirm push-to-talk" + (problem.empty() ? " in time" : ": " + problem) +
                       ".\r\nThe audio goes out all the same.");
        }
    }
}

// Called after loading and after a change of settings. With the Hamlib type it calls start each
// time, so new rig settings are passed on; with another type it stops a rig that was started
// before.
void trx_apply_rig(TrxCtrl& trx) {
    Rig* rig = rig_of(trx);
    if (!rig) return;
    if (trx.type == kTrxHamlib) {
        rig->start(trx.rig);
        trx.rig_started = true;
        trx.rig_link = RigLink::Waiting;
    } else if (trx.rig_started) {
        rig->stop();
        trx.rig_started = false;
        trx.rig_keyed = false;
        trx.rig_link = RigLink::Off;
    }
    // The old dial frequency may belong to another rig or type, so it counts as unknown until the
    // next poll.
    trx.dial = DialFrequency{};
}

bool trx_poll(TrxCtrl& trx) {
    Rig* rig = rig_of(trx);
    if (!rig || !trx.rig_started) return false;
    // One snapshot serves the whole poll, so link, message and dial frequency come from the same
    // moment. The earlier values are kept to tell at the end whether anything visible changed.
    const RigStatus status = rig->status();
    const RigLink before_link = trx.rig_link;
    const DialFrequency before = trx.dial;
    if (status.connected) {
        // Coming back up also re-arms the outage message. Without a connection, the link stays
        // Waiting until at least one attempt was made, and once it is Lost no further message is
        // shown until the rig has been up again.
        trx.rig_link = RigLink::Up;
    } else if (status.attempts > 0 && trx.rig_link != RigLink::Lost) {
        trx.rig_link = RigLink::Lost;  // before the message: a modal box may run this poll again
        std::string text = "The transceiver does not answer (Hamlib model " + std::to_string(trx.rig.model) +
                           ", " + trx.rig.port + ")";
        if (!status.problem.empty()) text += ": " + status.problem;
        text += ".\r\nIt is keyed by nothing and its frequency is not known until it is back; the program "
                "reconnects by itself.";
        notify(trx, "Vantorelle Error", text);
    }
    // Rebuilt from nothing at each poll, so a lost connection, an unknown frequency or a frequency
    // of zero or below clears the dial at once and never leaves a stale value.
    trx.dial = DialFrequency{};
    if (status.connected && status.frequency_known && status.dial_hz > 0) {
        trx.dial.known = true;
        trx.dial.dial_hz = status.dial_hz;
        trx.dial.lower = status.sideband == RigSideband::Lower;
    }
    return trx.rig_link != before_link || trx.dial.known != before.known || trx.dial.dial_hz != before.dial_hz ||
           trx.dial.lower != before.lower;
}

// The checks run from the coarsest state to the finest. The frequency is worked out only once the
// link is up and the dial known.
std::string trx_rig_text(const TrxCtrl& trx, int32_t audio_freq) {
    if (trx.type != kTrxHamlib) return {};
    if (trx.rig_link == RigLink::Lost) return "Rig: not answering";
    if (trx.rig_link != RigLink::Up) return "Rig: connecting";
    if (!trx.dial.known) return "Rig: frequency unknown";
    return "RF " + dial_format_khz(dial_rf_hz(trx.dial, audio_freq)) + " kHz " + (trx.dial.lower ? "LSB" : "USB");
}

std::string trx_scale_label(const TrxCtrl& trx, const std::string& audio_hz) {
    // At most six digits are let through, so std::stoi cannot throw and the product fits: 999999 ×
    // 16 is 15999984. Any other label is returned unchanged.
    if (!trx.rf_scale || trx.type != kTrxHamlib || !trx.dial.known || audio_hz.empty() || audio_hz.size() > 6 ||
        audio_hz.find_first_not_of("0123456789") != std::string::npos)
        return audio_hz;
    const int64_t rf = dial_rf_hz(trx.dial, std::stoi(audio_hz) * 16);
    // Rounds to the nearest 100 Hz. 14071460 Hz gives 140715 tenths of a kilohertz, which reads
    // "14071.5".
    const int64_t tenths = (rf + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

bool trx_rig_port_valid(const std::string& port) {
    if (port.rfind("/dev/", 0) == 0) return port_name_valid(port);
    // A network address: host:port, the host a name, IPv4 or bracketed IPv6 address.
    if (port.empty() || port.size() > kMaxPortName) return false;
    // The last colon separates the port number, so the colons of an IPv6 host stay in the host:
    // "[::1]:4532" splits into "[::1]" and "4532".
    const std::size_t colon = port.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == port.size()) return false;
    for (std::size_t i = colon + 1; i < port.size(); ++i)
        if (port[i] < '0' || port[i] > '9') return false;
    // The length is checked first, so std::stoi sees five digits at most and cannot overflow. The
    // loop above has already made sure that they are digits.
    if (port.size() - colon - 1 > 5 || std::stoi(port.substr(colon + 1)) > 65535) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = port[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return port.front() != '-';
}

bool trx_rig_speed_valid(int32_t speed) {
    return std::find(std::begin(kRigSpeeds), std::end(kRigSpeeds), speed) != std::end(kRigSpeeds);
}

bool trx_cm108_device_valid(const std::string& path) {
    // The prefix alone would let "/dev/hidraw/../x" pass; the path check refuses its ".." step.
    return path.rfind("/dev/hidraw", 0) == 0 && port_name_valid(path);
}

// ---- Line codes -------------------------------------------------------------------------------

void bell202_tone(SndModem& snd, int bit, int ticks) {
    TrxCtrl* trx = signalling_of(snd);
    if (!trx || ticks <= 0) return;
    const uint32_t t = bit ? kMarkTick : kSpaceTick;
    const uint32_t s = bit ? kMarkSample : kSpaceSample;
    // The carry is at most 3, so this happens only for tones of one or two ticks. The phase still
    // advances, and the next tone starts that much closer to the sample instant.
    if (ticks < trx->bell202_carry) {
        // No sample instant falls inside so short a tone.
        trx->bell202_phase += static_cast<uint32_t>(ticks) * t;
        trx->bell202_carry -= ticks;
        return;
    }
    std::array<int16_t, kMaxWriteSamples> out;
    // The first sample lies `carry` ticks into the tone, and r is what remains after it. The phase
    // is a 32-bit fraction of a cycle, so its overflow is the normal wrap to the next cycle.
    int r = ticks - trx->bell202_carry;
    trx->bell202_phase += static_cast<uint32_t>(trx->bell202_carry) * t;
    int n = 0;
    out[static_cast<std::size_t>(n++)] = static_cast<int16_t>(sine_q15(trx->bell202_phase));
    // Stops at 3 and not below: a sample that would fall exactly on the end of the tone belongs to
    // the next one. With r = 3 the carry becomes 0, and the next tone begins with that sample.
    while (r >= 4) {
        // Long idles exceed the buffer, so it is written out in full pieces. Phase and r are
        // untouched by this, and the pieces join without a gap.
        if (n == kMaxWriteSamples) {
            write_samples(snd, out.data(), n);
            n = 0;
        }
        trx->bell202_phase += s;
        r -= 3;
        out[static_cast<std::size_t>(n++)] = static_cast<int16_t>(sine_q15(trx->bell202_phase));
    }
    trx->bell202_phase += static_cast<uint32_t>(r) * t;
    trx->bell202_carry = kTicksPerSample - r;
    write_samples(snd, out.data(), n);
}

// A word takes bits + 2 bit times, counting start and stop bit. An 8-bit word is 200 ticks, or 66
// 2/3 samples, and the fraction is handed on through the carry.
void bell202_word(SndModem& snd, int value, int bits) {
    const uint32_t v = static_cast<uint32_t>(value) & 0xFFFFu;
    bell202_tone(snd, 0, kBell202BitTicks);
    for (int i = 0; i < bits; ++i) bell202_tone(snd, static_cast<int>((v >> i) & 1u), kBell202BitTicks);
    bell202_tone(snd, 1, kBell202BitTicks);
}

void bell202_idle(SndModem& snd, int samples) {
    bell202_tone(snd, 1, kTicksPerSample * samples);
}

void bell202_idle_ticks(SndModem& snd, int ticks) {
    bell202_tone(snd, 1, ticks);
}

// Data goes out unescaped between the markers 254 and 253. The frequency and tone messages cannot
// collide with them: packed BCD reaches 153 at most and the spacing index 10.
void bell202_frame(SndModem& snd, int command, const uint8_t* data, int length) {
    bell202_word(snd, kFrameStart, 8);
    bell202_word(snd, command, 8);
    for (int i = 0; i < length; ++i) bell202_word(snd, data[i], 8);
    bell202_word(snd, kFrameEnd, 8);
}

// A 1 is half a cycle (1000 Hz) and a 0 a full cycle (2000 Hz), each in four samples. Only the
// half cycle ends with its sign reversed, so only a 1 flips the polarity; the next bit then
// continues the wave without a jump.
void manchester_bit(SndModem& snd, int bit) {
    TrxCtrl* trx = signalling_of(snd);
    if (!trx) return;
    const int16_t s = trx->manchester_polarity ? -1 : 1;
    std::array<int16_t, 4> out;
    if (bit) {
        out = {0, static_cast<int16_t>(23162 * s), static_cast<int16_t>(32767 * s),
               static_cast<int16_t>(23162 * s)};
        trx->manchester_polarity ^= 1;
    } else {
        out = {0, static_cast<int16_t>(32767 * s), 0, static_cast<int16_t>(-32767 * s)};
    }
    write_samples(snd, out.data(), 4);
}

void manchester_word(SndModem& snd, int value, int bits) {
    const uint32_t v = static_cast<uint32_t>(value) & 0xFFFFu;
    manchester_bit(snd, 0);
    for (int i = 0; i < bits; ++i) manchester_bit(snd, static_cast<int>((v >> i) & 1u));
    manchester_bit(snd, 1);
}

void manchester_idle(SndModem& snd, int samples) {
    // Sends whole bits only: 20 samples make five 1 bits. A count below 4, or a negative one,
    // sends nothing.
    for (int i = 0; i < samples / 4; ++i) manchester_bit(snd, 1);
}

void manchester_frame(SndModem& snd, int command, const uint8_t* data, int length) {
    manchester_word(snd, kFrameStart, 8);
    manchester_word(snd, command, 8);
    for (int i = 0; i < length; ++i) manchester_word(snd, data[i], 8);
    manchester_word(snd, kFrameEnd, 8);
}

// ---- Messages ---------------------------------------------------------------------------------

void ats3_frequency_field(const TrxCtrl& trx, int32_t freq, uint8_t out[2]) {
    // Wide arithmetic: the offset comes unchecked from the store.
    int64_t v = static_cast<int64_t>(freq) - trx.ats3_freq_offset;
    // A difference below zero wraps round by 10000 Hz and stays within four decimal digits: -232
    // becomes 159768 and is sent as 9986.
    if (v < 0) v += 160000;  // 10000 Hz
    // Rounds sixteenths to the nearest hertz. With the default offset, 1500 Hz is 24000 - 9232 =
    // 14768, which gives 923 and the bytes 0x23, 0x09. Rounding up at the top can reach 10000,
    // which the next line turns into 0.
    v = (v + 8) >> 4;
    if (v < 0 || v >= 10000) v = 0;
    const int hz = static_cast<int>(v);
    out[0] = static_cast<uint8_t>(((hz % 100) / 10) * 16 + hz % 10);
    out[1] = static_cast<uint8_t>(((hz / 100) / 10) * 16 + (hz / 100) % 10);
}

int ats3_spacing_index(int32_t spacing) {
    const auto* end = std::end(kSpacings);
    const auto* at = std::find(std::begin(kSpacings), end, spacing);
    // An unknown spacing is sent as position 0, the same as 125, so the result does not tell the
    // two apart.
    return at == end ? 0 : static_cast<int>(at - std::begin(kSpacings));
}

void ats3_announce_frequency(TrxCtrl& trx, SndModem& snd, int32_t freq) {
    uint8_t data[2];
    ats3_frequency_field(trx, freq, data);
    // Sets the word size for the symbols that follow: two value bits plus the marker bit that
    // ats3_send_symbol puts on top.
    trx.symbol_bits = 3;
    announce(trx, snd, kCommandFrequency, data, 2);
}

void ats3_announce_tones(TrxCtrl& trx, SndModem& snd, int32_t lowest, int32_t spacing) {
    uint8_t data[3];
    ats3_frequency_field(trx, lowest, data);
    data[2] = static_cast<uint8_t>(ats3_spacing_index(spacing));
    // Five value bits plus the marker bit, so symbols 0 to 31 can be told apart.
    trx.symbol_bits = 6;
    announce(trx, snd, kCommandTones, data, 3);
}

void ats3_send_symbol(TrxCtrl& trx, SndModem& snd, int value, int samples) {
    const int bits = trx.symbol_bits;
    int w = value & 0xFFFF;
    // The top bit marks a symbol. With 3 bits, value 2 is sent as 6; the words in
    // ats3_end_transmission are 0 and leave this bit clear.
    if (bits > 0) w |= 1 << (bits - 1);
    word(trx, snd, w, bits);
    // The rest of the symbol after the word of start bit, `bits` bits and stop bit.
    if (manchester(trx))
        manchester_idle(snd, samples - 4 * (bits + 2));
    else
        bell202_idle_ticks(snd, kTicksPerSample * samples - kBell202BitTicks * (bits + 2));
}

// Sends the zero word twice, with idle around each. symbol_bits is cleared only at the end,
// because both words must have the length of the symbols before them.
void ats3_end_transmission(TrxCtrl& trx, SndModem& snd) {
    idle(trx, snd, 20);
    word(trx, snd, 0, trx.symbol_bits);
    idle(trx, snd, 20);
    word(trx, snd, 0, trx.symbol_bits);
    idle(trx, snd, trx.ats3_postamble);
    sound_submit(snd);
    trx.symbol_bits = 0;
}

int ats3_send_command(TrxCtrl& trx, SndModem& snd, int command, const uint8_t* data, int length) {
    // Refused while the output is open, so a command cannot cut into a transmission that is
    // running.
    if (snd.output_open || !snd.host) return 0;
    snd.host->signalling_burst();
    // Capture is stopped before the output is opened, and the failure path below has to start it
    // again. symbol_bits is left alone, as no symbols follow a command.
    sound_stop_capture(snd, true);
    if (!sound_open_output(snd, true)) {
        // Nothing will play out to bring capture back.
        sound_start_capture(snd);
        return 0;
    }
    idle(trx, snd, trx.ats3_preamble);
    frame(trx, snd, command, data, length);
    idle(trx, snd, trx.ats3_postamble);
    sound_submit(snd);
    return 1;
}

}  // namespace vantorelle
