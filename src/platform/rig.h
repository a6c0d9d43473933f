// A transceiver reached over its control link (CAT): push-to-talk, and the dial frequency and mode
// polled in the background. Every call returns at once (set_ptt waits only as long as it is told):
// the adapter talks to the rig on a thread of its own, so a slow or missing rig never holds up the
// main loop, and it keeps trying to reconnect while the rig is gone.
#pragma once

#include <cstdint>
#include <string>

namespace vantorelle {

enum RigPttMethod : int32_t {
    kRigPttCat = 0,    // the rig's own command
    kRigPttDtr = 1,    // a modem control line of the control port
    kRigPttRts = 2,
    kRigPttCm108 = 3,  // a GPIO line of a CM108-family USB sound chip, through hidraw
};

enum class RigSideband { Unknown, Upper, Lower };

struct RigSettings {
    int32_t model = 2;                // the control library's model number (2: a network rig daemon)
    std::string port;                 // "/dev/ttyUSB0", or "host:port" for a network model
    int32_t speed = 0;                // serial bit rate; 0: the model's own default
    int32_t ptt = kRigPttCat;         // RigPttMethod
    std::string cm108_device;         // "/dev/hidraw0"
    int32_t cm108_line = 3;           // GPIO 1..8
};

// What the adapter last learnt. `attempts` counts the connections tried and failed since the last
// success (or since start), so a host can tell "not yet tried" from "tried and gone".
struct RigStatus {
    bool running = false;    // start() was called and stop() was not
    bool connected = false;
    uint32_t attempts = 0;
    std::string problem;     // why the last attempt or command failed, in words
    bool frequency_known = false;
    int64_t dial_hz = 0;
    RigSideband sideband = RigSideband::Unknown;
    bool ptt = false;        // as the rig last confirmed it
};

class Rig {
  public:
    virtual ~Rig() = default;
    // Connects with these settings (replacing any earlier ones) and keeps the connection up.
    virtual void start(const RigSettings& settings) = 0;
    // Push-to-talk off, then the connection is closed.
    virtual void stop() = 0;
    // Asks for push-to-talk; with wait_ms > 0 waits that long at most for the rig to confirm. True once
    // confirmed. The request stands: after a reconnection the rig is put back to the state asked for.
    virtual bool set_ptt(bool on, int wait_ms) = 0;
    virtual RigStatus status() const = 0;
};

}  // namespace vantorelle
