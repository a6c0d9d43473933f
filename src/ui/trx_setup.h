// The transceiver setup dialog, toolkit-free: its description, and the form behind it (the chosen
// type, the serial ports that opened, the offset text) with the rules for enabling controls, for OK
// and for "Test". A host renders the description and moves the operator's choices through the form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/dialog_builder.h"
#include "platform/rig.h"

namespace vantorelle {

struct Station;
struct TrxCtrl;

constexpr int kTrxSetupRadioFirst = 101;  // 101 + type
constexpr int kTrxSetupPortList = 200;
constexpr int kTrxSetupOffsetLabel = 201;
constexpr int kTrxSetupOffset = 202;
constexpr int kTrxSetupTest = 203;
// The Hamlib type's radio button (101 + kTrxHamlib) and its settings button, which hosts add below the
// described controls.
constexpr int kTrxSetupHamlib = 204;

struct TrxSetupForm {
    int type = 0;                    // the selected radio button, 0..4
    std::vector<std::string> ports;  // the ports that opened, in list order
    int port_index = -1;             // selected entry; -1 with an empty list
    std::u16string offset_text;
    RigSettings rig;  // the Hamlib type's settings as the dialog shows them
    bool rf_scale = false;  // the waterfall scale in RF frequencies
};

DialogBuilder trx_setup_description();
// The form as the dialog opens: the stored type, every port that opens now (each opened and
// closed again), the stored one selected if listed, else the first; the offset in hertz.
TrxSetupForm trx_setup_open(Station& station);
bool trx_setup_enabled(const TrxSetupForm& form, int id);
// OK and "Test": the type, port and Hamlib settings are stored (the rig reconnected when they
// changed), then the offset text is checked; false (with the offset message shown) when it is not a
// number from 200 to 2000 Hz.
bool trx_setup_apply(Station& station, const TrxSetupForm& form);
// The Hamlib settings the operator chose: false, with a message naming the first refused value and
// nothing changed, when the port, speed, CM108 device or line is not one the adapter may be given.
bool trx_setup_check_rig(Station& station, const RigSettings& rig);
// "Test": applies the form, then sends the test command when the output is free.
void trx_setup_test(Station& station, const TrxSetupForm& form);

// "%8.2f" of the offset in hertz without the leading spaces.
std::u16string trx_format_offset(int32_t offset);
// The offset text in 1/16 Hz; false when it is empty, has characters after the number, or lies
// outside 200..2000 Hz.
bool trx_parse_offset(std::u16string_view text, int32_t& offset);

}  // namespace vantorelle
