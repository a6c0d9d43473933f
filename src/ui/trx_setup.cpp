/*
 * Describes the transceiver dialog, fills its form from the station and carries the operator's
 * choices back. Opening probes the serial ports and copies the stored settings into the form;
 * nothing in the station's transceiver settings changes until the form is applied. Applying stores
 * the choices first and checks the offset text last, and the test command goes out only after a
 * successful apply. The offset travels as text in the form and as sixteenths of a hertz in the
 * station, with a pair of functions converting between the two.
 */
#include "ui/trx_setup.h"

#include <charconv>
#include <cstdio>

#include "platform/notifier.h"
#include "platform/serial_line.h"
#include "station/station.h"
#include "trx/trx.h"

namespace vantorelle {
namespace {

constexpr uint8_t kTestData[] = {22, 12, 14, 4};
constexpr int kCommandTest = 1;

bool is_blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

DialogBuilder trx_setup_description() {
    DialogBuilder b;
    dialog_begin(b, u"Transceiver Control Setup", 0, 0, 0, 137, 170, u"Tahoma", 8);
    constexpr uint32_t kRadio = kDlgRadioButton | kDlgTabStop;
    // The radio buttons' ids are 101 plus the transceiver type, so their order here must follow
    // the type constants.
    dialog_add_control(b, DialogClass::Button, u"No control (VOX)", kRadio, 0, 5, 5, 130, 12, 101);
    dialog_add_control(b, DialogClass::Button, u"PTT by tone", kRadio, 0, 5, 19, 130, 12, 102);
    dialog_add_control(b, DialogClass::Button, u"PTT by COM (DTR,RTS)", kRadio, 0, 5, 33, 130, 12, 103);
    dialog_add_control(b, DialogClass::ComboBox, u"", kDlgDropDownList | kDlgVScroll | kDlgTabStop, 0, 25, 47,
                       50, 100, kTrxSetupPortList);
    dialog_add_control(b, DialogClass::Button, u"ATS3/BELL202", kRadio, 0, 5, 61, 100, 12, 104);
    dialog_add_control(b, DialogClass::Button, u"Test", kDlgTabStop, 0, 110, 61, 30, 12, kTrxSetupTest);
    dialog_add_control(b, DialogClass::Button, u"ATS3/MANCHESTER", kRadio, 0, 5, 75, 130, 12, 105);
    dialog_add_control(b, DialogClass::Static, u"Offset [Hz]:", 0, 0, 25, 91, 45, 12, kTrxSetupOffsetLabel);
    dialog_add_control(b, DialogClass::Edit, u"", kDlgRight | kDlgAutoHScroll | kDlgTabStop, 0, 70, 89, 40,
                       12, kTrxSetupOffset);
    dialog_add_ok_cancel(b);
    b.stretch_first = kTrxSetupOffset;
    b.stretch_count = 1;
    return b;
}

TrxSetupForm trx_setup_open(Station& station) {
    const TrxCtrl& trx = station.trx;
    TrxSetupForm form;
    form.type = trx.type;
    // A port is listed only if it opens at this moment, and it is closed again before the next is
    // tried. When the line is already open it is left alone and the list stays empty; applying
    // such a form keeps the stored port.
    if (SerialLine* serial = station.ports.serial; serial && !serial->is_open()) {
        for (const std::string& name : serial->port_names()) {
            if (!serial->open(name)) continue;
            serial->close();
            form.ports.push_back(name);
        }
    }
    // The first port is the fallback; the loop below replaces it when the stored port is in the
    // list.
    if (!form.ports.empty()) form.port_index = 0;
    for (std::size_t i = 0; i < form.ports.size(); ++i)
        if (form.ports[i] == trx.com) form.port_index = static_cast<int>(i);
    form.offset_text = trx_format_offset(trx.ats3_freq_offset);
    form.rig = trx.rig;
    form.rf_scale = trx.rf_scale;
    return form;
}

bool trx_setup_enabled(const TrxSetupForm& form, int id) {
    // The tone type has a radio button but cannot be chosen.
    if (id == kTrxSetupRadioFirst + kTrxPttTone) return false;  // listed only
    if (id == kTrxSetupPortList) return form.type == kTrxPttCom;
    if (id == kTrxSetupOffset) return form.type == kTrxAts3Bell202 || form.type == kTrxAts3Manchester;
    if (id == kTrxSetupHamlib) return form.type == kTrxHamlib;
    return true;
}

bool trx_setup_apply(Station& station, const TrxSetupForm& form) {
    TrxCtrl& trx = station.trx;
    // The old type and rig settings are kept to decide below whether the rig must be reconnected.
    const int32_t type_before = trx.type;
    const RigSettings rig_before = trx.rig;
    if (form.type >= kTrxNone && form.type <= kTrxHamlib) trx.type = form.type;
    // The rig settings are taken as a whole or not at all: one refused value leaves the stored set
    // untouched.
    if (trx_rig_port_valid(form.rig.port) && trx_rig_speed_valid(form.rig.speed) && form.rig.model >= 1 &&
        form.rig.ptt >= kRigPttCat && form.rig.ptt <= kRigPttCm108 && trx_cm108_device_valid(form.rig.cm108_device) &&
        form.rig.cm108_line >= 1 && form.rig.cm108_line <= 8)
        trx.rig = form.rig;
    trx.rf_scale = form.rf_scale;
    const bool rig_changed = trx.rig.model != rig_before.model || trx.rig.port != rig_before.port ||
                             trx.rig.speed != rig_before.speed || trx.rig.ptt != rig_before.ptt ||
                             trx.rig.cm108_device != rig_before.cm108_device ||
                             trx.rig.cm108_line != rig_before.cm108_line;
    // Reconnects when the Hamlib type is entered or left, or when a setting changed while it stays
    // selected. A new rig port stored under the COM type causes no reconnection; it is picked up
    // once the type changes to Hamlib.
    if ((trx.type == kTrxHamlib) != (type_before == kTrxHamlib) || (trx.type == kTrxHamlib && rig_changed))
        trx_apply_rig(trx);
    // With no port listed there is nothing to choose: the stored port stays.
    if (form.port_index >= 0 && form.port_index < static_cast<int>(form.ports.size()))
        trx.com = form.ports[static_cast<std::size_t>(form.port_index)];
    // Parsed into a local, so a refused text leaves the stored offset as it was although the
    // settings above are already changed.
    int32_t offset = 0;
    if (!trx_parse_offset(form.offset_text, offset)) {
        if (station.ports.notifier)
            station.ports.notifier->message("Vantorelle error",
                                            "Invalid ATS3 offset.\r\nTone about 600Hz is expected.",
                                            NoticeIcon::Error);
        return false;
    }
    trx.ats3_freq_offset = offset;
    return true;
}

bool trx_setup_check_rig(Station& station, const RigSettings& rig) {
    // The tests match those in trx_setup_apply, so a rig accepted here is also stored there. The
    // first failing test supplies the message, and without a notifier only the return value tells.
    std::string refused;
    if (rig.model < 1)
        refused = "Choose a rig model.";
    else if (!trx_rig_port_valid(rig.port))
        refused = "The rig port must be a device under /dev/ or a network address host:port.";
    else if (!trx_rig_speed_valid(rig.speed))
        refused = "The speed is not one of the serial bit rates.";
    else if (rig.ptt < kRigPttCat || rig.ptt > kRigPttCm108)
        refused = "Choose how push-to-talk is keyed.";
    else if (!trx_cm108_device_valid(rig.cm108_device))
        refused = "The CM108 device must be a /dev/hidraw device.";
    else if (rig.cm108_line < 1 || rig.cm108_line > 8)
        refused = "The CM108 GPIO line must be 1 to 8.";
    if (refused.empty()) return true;
    if (station.ports.notifier) station.ports.notifier->message("Vantorelle error", refused, NoticeIcon::Error);
    return false;
}

void trx_setup_test(Station& station, const TrxSetupForm& form) {
    if (!trx_setup_apply(station, form)) return;
    ats3_send_command(station.trx, station.sound, kCommandTest, kTestData, 4);
}

std::u16string trx_format_offset(int32_t offset) {
    char buffer[32];
    // An offset of 9600 becomes "600.00".
    std::snprintf(buffer, sizeof buffer, "%8.2f", offset * 0.0625);
    std::u16string text;
    for (const char* p = buffer; *p; ++p)
        if (*p != ' ' || !text.empty()) text.push_back(static_cast<char16_t>(*p));
    return text;
}

bool trx_parse_offset(std::u16string_view text, int32_t& offset) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    std::string ascii;
    for (char16_t c : text) {
        // Refusing wider characters first keeps the narrowing below from turning one into a digit.
        if (c > 0x7E) return false;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii.empty()) return false;
    double number = 0.0;
    const char* first = ascii.data();
    const char* last = first + ascii.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, number);
    // The negated test also turns away a "nan".
    if (error != std::errc{} || end != last || !(number >= 200.0 && number <= 2000.0)) return false;
    // Rounds to the nearest sixteenth: 600.1 Hz gives 9601.6 and is stored as 9602. `offset` is
    // written only on success.
    offset = static_cast<int32_t>(number * 16 + 0.5);
    return true;
}

}  // namespace vantorelle
