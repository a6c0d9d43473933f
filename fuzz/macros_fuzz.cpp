// Macro expansion: a station whose station information, QSO record, clock and macro table come from
// the input expands texts from the input into the current channel, with the transmissions, toggles
// and repeat timer that the $-variables start.
#include <cstdint>

#include "channel/channel.h"
#include "fakes/fixed_clock.h"
#include "fakes/station_fixture.h"
#include "fuzz_bytes.h"
#include "model/commands.h"
#include "tools/macros.h"
#include "tools/stninfo.h"
#include "ui/command_handler.h"
#include "ui/feature_commands.h"
#include "ui/macro_expand.h"

namespace vantorelle {
namespace {

constexpr int kMaxExpansions = 8;
constexpr int kMaxPlayedBuffers = 8;
constexpr std::size_t kMaxFieldUnits = 40;
constexpr std::size_t kMaxTextUnits = 255;

DateTime any_time(FuzzBytes& in) {
    DateTime t;
    t.year = fuzz_range(in, 1970, 9999);
    t.month = fuzz_range(in, 1, 12);
    t.day = fuzz_range(in, 1, 31);
    t.hour = fuzz_range(in, 0, 23);
    t.minute = fuzz_range(in, 0, 59);
    t.second = fuzz_range(in, 0, 59);
    return t;
}

void play_a_little(StationFixture& f) {
    f.audio.deliver_all();
    for (int i = 0; i < kMaxPlayedBuffers && f.audio.finish_output_buffer(); ++i) f.audio.deliver_all();
}

}  // namespace
}  // namespace vantorelle

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace vantorelle;
    FuzzBytes in{data, size, 0};
    StationFixture f;
    FixedClock clock;
    clock.local = any_time(in);
    clock.utc = any_time(in);
    f.station.ports.clock = &clock;
    for (std::u16string& field : f.station.stninfo.fields) field = fuzz_text(in, kMaxFieldUnits);
    for (std::u16string& field : f.current().qso.fields) field = fuzz_text(in, kMaxFieldUnits);
    const uint8_t macro_mask = fuzz_u8(in);
    for (int i = 0; i < kMacroCount; ++i)
        if (macro_mask & (1 << (i % 8)))
            macro_edit_apply(f.station.macros, i, fuzz_text(in, kMaxFieldUnits), fuzz_text(in, kMaxTextUnits));

    for (int n = 0; n < kMaxExpansions && !fuzz_done(in); ++n) {
        const uint8_t how = fuzz_u8(in);
        Channel& c = f.current();
        switch (how % 4) {
            case 0:  // a file's text (index -1) or a macro's
                macro_expand(f.station, c, fuzz_text(in, kMaxTextUnits), static_cast<int>(how >> 4) - 1);
                break;
            case 1:  // a stored macro, from the menu
                ui_run_macro(f.station, (how >> 4) % kMacroCount);
                break;
            case 2:  // the repeat timer fires
                ui_on_timer(f.station);
                break;
            default:  // the transmission goes on, is stopped or killed
                play_a_little(f);
                if (how & 0x10) ui_on_command(f.station, kCmdTxStop);
                if (how & 0x20) ui_on_command(f.station, kCmdTxKill);
                break;
        }
        f.audio.deliver_all();
    }
    ui_on_command(f.station, kCmdTxKill);
    f.audio.play_out();
    ui_close(f.station);
    return 0;
}
