// The receivers' front end over a whole capture block: mix_down, a rounding shift of both products, and
// fir_run of the result, with the mixer and the history stores done in runs of samples. The outputs are
// those of the per-sample loop to the bit: the receiver's frequency is read again after every filter
// output (the only place a receiver retunes), and the rest of a run is mixed again when it changed.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/fir.h"
#include "dsp/fir16.h"
#include "dsp/sine.h"

namespace vantorelle {

// The per-sample loop this replaces, the reference for it: for each input, mix at `phase`, advance the
// phase by step(), store both products scaled, and on an output instant call on_output(out).
template <typename StepFn, typename OutputFn>
Phase mix_fir_plain(FirFilter& f, const int16_t* in, int count, Phase phase, int32_t round, int shift,
                    StepFn&& step, OutputFn&& on_output) {
    for (int i = 0; i < count; ++i) {
        int32_t mixed[2];
        mix_down(in[i], phase, mixed);
        phase += step();
        int32_t out[2];
        if (fir_run(f, (mixed[0] + round) >> shift, (mixed[1] + round) >> shift, out)) on_output(out);
    }
    return phase;
}

namespace detail {

// What the run form needs of a filter: its history length, the mixer that stores into it, its outputs
// and its rewind, for 32-bit histories (FirFilter) and 16-bit ones (Fir16).
inline constexpr int history_length(const FirFilter& f) { return static_cast<int>(f.buf_i.size()); }
inline constexpr int history_length(const Fir16& f) { return static_cast<int>(f.buf_i.size()); }
inline Phase mix_into(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                      int32_t* out_i, int32_t* out_q) {
    return mix_block_scaled(in, n, phase, step, round, shift, out_i, out_q);
}
inline Phase mix_into(const int16_t* in, int n, Phase phase, Phase step, int32_t round, int shift,
                      int16_t* out_i, int16_t* out_q) {
    return mix_block_scaled16(in, n, phase, step, round, shift, out_i, out_q);
}
inline void outputs_at(const FirFilter& f, int32_t p, int32_t out[2]) { fir_outputs(f, p, out); }
inline void outputs_at(const Fir16& f, int32_t p, int32_t out[2]) { fir16_outputs(f, p, out); }
inline void rewind(FirFilter& f) { fir_rewind(f); }
inline void rewind(Fir16& f) { fir16_rewind(f); }

}  // namespace detail

// The same in runs, into a filter on 32-bit or 16-bit histories (for 16 bits every scaled product must
// fit: a product of a sample and a Q15 sine shifted down 15 bits or more does). step() is read at the
// start and after every output; the phase is returned.
template <typename Filter, typename StepFn, typename OutputFn>
Phase mix_fir_block(Filter& f, const int16_t* in, int count, Phase phase, int32_t round, int shift,
                    StepFn&& step, OutputFn&& on_output) {
    const int history = detail::history_length(f);
    Phase s = step();
    int i = 0;
    while (i < count) {
        // A run fills the histories up to their end at most; its products go straight into them.
        const int run = std::min(count - i, history - f.pointer);
        const int32_t start = f.pointer;
        const Phase run_phase = phase;
        phase = detail::mix_into(in + i, run, phase, s, round, shift, f.buf_i.data() + start,
                                 f.buf_q.data() + start);
        int done = run;
        // Output instants inside the run: input k of the run is the one that completes the count.
        for (int k = f.decimation - 1 - f.counter; k < run; k += f.decimation) {
            int32_t out[2];
            detail::outputs_at(f, start + k, out);
            on_output(out);
            const Phase now = step();
            if (now != s) {
                // Retuned: the inputs after this one are mixed again at the new step.
                phase = run_phase + static_cast<Phase>(k + 1) * s;
                s = now;
                done = k + 1;
                break;
            }
        }
        f.counter = (f.counter + done) % f.decimation;
        f.pointer = start + done;
        if (f.pointer == history) detail::rewind(f);
        i += done;
    }
    return phase;
}

}  // namespace vantorelle
