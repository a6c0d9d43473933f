// Transceiver control: push-to-talk and the ATS3 signalling. Every transceiver-specific call of the
// channel engine, the sound engine and the modems goes through the functions here.
#pragma once

#include <cstdint>

namespace vantorelle {

struct SndModem;

enum TrxType : int32_t {
    kTrxNone = 0,
    kTrxDtr = 1,
    kTrxRts = 2,
    kTrxAts3Bell202 = 3,
    kTrxAts3Manchester = 4,
};

struct TrxCtrl {
    int32_t type = kTrxNone;
    bool ptt_on = false;
};

inline bool trx_is_ats3(const TrxCtrl& trx) {
    return trx.type == kTrxAts3Bell202 || trx.type == kTrxAts3Manchester;
}

void trx_init(TrxCtrl& trx);
void trx_shutdown(TrxCtrl& trx);
void trx_ptt(TrxCtrl& trx, bool on);

// ATS3 signalling words on the sound output.
void ats3_announce_frequency(TrxCtrl& trx, SndModem& snd, int32_t freq);
void ats3_end_transmission(TrxCtrl& trx, SndModem& snd);
void bell202_word(SndModem& snd, int value, int bits);
void bell202_idle(SndModem& snd, int samples);
void bell202_idle_ticks(SndModem& snd, int ticks);  // ticks of one third of a sample
void manchester_word(SndModem& snd, int value, int bits);
void manchester_idle(SndModem& snd, int samples);

}  // namespace vantorelle
