// The Rig port on the Hamlib library. A worker thread owns the library's rig handle: it opens the
// connection, polls the dial frequency and mode about once a second, carries out push-to-talk
// requests before anything else, and retries a connection that failed or broke every two seconds.
// The main loop only reads the last status and queues requests. A CM108 line, when chosen, is keyed
// on the caller's thread (a hidraw write), independent of the CAT link.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rig.h"
#include "rig/cm108_ptt.h"

namespace vantorelle {

struct RigModelInfo {
    int32_t model = 0;
    std::string maker, name;
};

// Every model the library knows, by model number.
std::vector<RigModelInfo> hamlib_models();
// "Hamlib 4.5.4" or the like.
std::string hamlib_version();

class HamlibRig : public Rig {
  public:
    HamlibRig();
    HamlibRig(const HamlibRig&) = delete;
    HamlibRig& operator=(const HamlibRig&) = delete;
    ~HamlibRig() override;  // push-to-talk off, the connection closed, the worker joined

    void start(const RigSettings& settings) override;
    void stop() override;
    bool set_ptt(bool on, int wait_ms) override;
    RigStatus status() const override;

    // Seconds between polls and between reconnection attempts (tests shorten them).
    void set_intervals(int poll_ms, int retry_ms);

  private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;       // the worker: a request or a change
    std::condition_variable confirmed_;  // set_ptt waiting for the rig
    RigSettings settings_;
    uint64_t generation_ = 0;  // bumped by start() and stop()
    bool quit_ = false;
    bool want_ptt_ = false;
    uint64_t ptt_request_ = 0, ptt_done_ = 0;
    int poll_ms_ = 1000, retry_ms_ = 2000;
    RigStatus status_;
    Cm108Ptt cm108_;  // under mutex_
    std::thread worker_;
};

}  // namespace vantorelle
