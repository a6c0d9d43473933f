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

// The same in runs. step() is read at the start and after every output; the phase is returned.
template <typename StepFn, typename OutputFn>
Phase mix_fir_block(FirFilter& f, const int16_t* in, int count, Phase phase, int32_t round, int shift,
                    StepFn&& step, OutputFn&& on_output) {
    Phase s = step();
    int i = 0;
    while (i < count) {
        // A run fills the histories up to their end at most; its products go straight into them.
        const int run = std::min(count - i, 1024 - f.pointer);
        const int32_t start = f.pointer;
        const Phase run_phase = phase;
        phase = mix_block_scaled(in + i, run, phase, s, round, shift, f.buf_i.data() + start,
                                 f.buf_q.data() + start);
        int done = run;
        // Output instants inside the run: input k of the run is the one that completes the count.
        for (int k = f.decimation - 1 - f.counter; k < run; k += f.decimation) {
            int32_t out[2];
            detail::fir_outputs(f, start + k, out);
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
        if (f.pointer == 1024) detail::fir_rewind(f);
        i += done;
    }
    return phase;
}

// The same front end into a filter on 16-bit histories: every scaled product must fit 16 bits (a
// product of a sample and a Q15 sine shifted down 15 bits or more does).
template <typename StepFn, typename OutputFn>
Phase mix_fir16_block(Fir16& f, const int16_t* in, int count, Phase phase, int32_t round, int shift,
                      StepFn&& step, OutputFn&& on_output) {
    Phase s = step();
    int i = 0;
    while (i < count) {
        const int run = std::min(count - i, 2048 - f.pointer);
        const int32_t start = f.pointer;
        const Phase run_phase = phase;
        phase = mix_block_scaled16(in + i, run, phase, s, round, shift, f.buf_i.data() + start,
                                   f.buf_q.data() + start);
        int done = run;
        for (int k = f.decimation - 1 - f.counter; k < run; k += f.decimation) {
            int32_t out[2];
            detail::fir16_outputs(f, start + k, out);
            on_output(out);
            const Phase now = step();
            if (now != s) {
                phase = run_phase + static_cast<Phase>(k + 1) * s;
                s = now;
                done = k + 1;
                break;
            }
        }
        f.counter = (f.counter + done) % f.decimation;
        f.pointer = start + done;
        if (f.pointer == 2048) detail::fir16_rewind(f);
        i += done;
    }
    return phase;
}

}  // namespace vantorelle
