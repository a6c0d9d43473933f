/*
 * Finds the create function of a mode in a constant table and runs it on the channel. Construction
 * and the availability query share one search, so a mode without a row, such as MT63, is both
 * reported unavailable and refused.
 */
#include "modems/modem_factory.h"

#include <array>

#include "modems/modem_context.h"
#include "modems/ax25.h"
#include "modems/cw.h"
#include "modems/feldhell.h"
#include "modems/mfsk.h"
#include "modems/olivia.h"
#include "modems/psk.h"
#include "modems/rtty.h"
#include "modems/throb.h"

namespace vantorelle {
namespace {

struct ModemConstructor {
    ModeId mode;
    bool (*create)(ModemChannel&);
};

// Rows are matched by their mode field, so their order is free. Where modes share a create
// function, it receives only the channel, so channel.mode must be set before construction.
constexpr std::array kConstructors = {
    ModemConstructor{kModeBpsk31, psk_create},
    ModemConstructor{kModeQpsk31, psk_create},
    ModemConstructor{kModePsk63, psk_create},
    ModemConstructor{kModeRtty, rtty_create},
    ModemConstructor{kModeCw, cw_create},
    ModemConstructor{kModeMfsk16, mfsk_create},
    ModemConstructor{kModeMfsk8, mfsk_create},
    ModemConstructor{kModeThrob, throb_create},
    ModemConstructor{kModeThrobx, throb_create},
    ModemConstructor{kModeFeldhell, feldhell_create},
    ModemConstructor{kModeOlivia, olivia_create},
    ModemConstructor{kModeContestia, olivia_create},
    ModemConstructor{kModeRttym, olivia_create},
    ModemConstructor{kModeAx25, ax25_create},
};

const ModemConstructor* find_constructor(ModeId mode) {
    for (const ModemConstructor& c : kConstructors)
        if (c.mode == mode) return &c;
    return nullptr;
}

}  // namespace

bool modem_construct(ModemChannel& channel) {
    const ModemConstructor* c = find_constructor(channel.mode);
    // The null test comes first, so a mode without a row returns false and leaves the channel
    // untouched.
    return c && c->create(channel);
}

bool modem_available(ModeId mode) { return find_constructor(mode) != nullptr; }

}  // namespace vantorelle
