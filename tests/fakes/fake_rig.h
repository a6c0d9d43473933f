// A scripted rig: whether it answers, what its dial shows, and a log of every request, each with how
// many samples the audio device had played when it came.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/rig.h"

namespace vantorelle {

class FakeRig : public Rig {
  public:
    void start(const RigSettings& s) override {
        settings = s;
        state.running = true;
        calls.push_back("start " + std::to_string(s.model) + " " + s.port);
    }
    void stop() override {
        state.running = false;
        state.ptt = false;
        calls.push_back("stop");
    }
    bool set_ptt(bool on, int wait_ms) override {
        calls.push_back(std::string(on ? "ptt on" : "ptt off") + (wait_ms > 0 ? " wait" : ""));
        played_at.push_back(played ? played() : 0);
        if (!state.connected || refuse_ptt) {
            if (refuse_ptt) state.problem = "push-to-talk refused (Feature not available)";
            return false;
        }
        state.ptt = on;
        return true;
    }
    RigStatus status() const override { return state; }

    // The rig comes up with the dial at `hz`, or goes away saying why.
    void answer(int64_t hz, RigSideband sideband) {
        state.connected = true;
        state.attempts = 0;
        state.frequency_known = true;
        state.dial_hz = hz;
        state.sideband = sideband;
    }
    void vanish(const std::string& why) {
        state.connected = false;
        state.frequency_known = false;
        state.ptt = false;
        ++state.attempts;
        state.problem = why;
    }

    RigSettings settings;
    RigStatus state;
    bool refuse_ptt = false;  // answers, but will not key
    std::vector<std::string> calls;
    std::vector<std::size_t> played_at;
    std::function<std::size_t()> played;  // samples played so far, for the log
};

}  // namespace vantorelle
