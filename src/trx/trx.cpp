#include "trx/trx.h"

namespace vantorelle {

// The serial lines and the ATS3 signalling are not built yet: push-to-talk is only remembered and
// the signalling writes nothing.

void trx_init(TrxCtrl& trx) { trx = TrxCtrl{}; }

void trx_shutdown(TrxCtrl& trx) { trx.ptt_on = false; }

void trx_ptt(TrxCtrl& trx, bool on) { trx.ptt_on = on; }

void ats3_announce_frequency(TrxCtrl&, SndModem&, int32_t) {}
void ats3_end_transmission(TrxCtrl&, SndModem&) {}
void bell202_word(SndModem&, int, int) {}
void bell202_idle(SndModem&, int) {}
void bell202_idle_ticks(SndModem&, int) {}
void manchester_word(SndModem&, int, int) {}
void manchester_idle(SndModem&, int) {}

}  // namespace vantorelle
