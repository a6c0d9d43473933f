// A one-shot timer; the host calls the station back when it fires.
#pragma once

namespace vantorelle {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int delay_ms) = 0;
    virtual void stop() = 0;
};

}  // namespace vantorelle
