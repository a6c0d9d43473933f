// Hamlib's network rig daemon on its dummy rig, started and stopped by a test on a free loopback port;
// and its command-line client, to ask the daemon what the rig is doing independently of the adapter.
#pragma once

#include <string>

namespace vantorelle {

class RigDaemon {
  public:
    // Picks the port; start() runs it. Without `keys` the dummy rig refuses push-to-talk.
    explicit RigDaemon(bool keys = true);
    RigDaemon(const RigDaemon&) = delete;
    RigDaemon& operator=(const RigDaemon&) = delete;
    ~RigDaemon();

    static bool available();  // rigctld and rigctl are installed
    // Starts the daemon and waits (up to 5 s) until it takes connections; false when it does not.
    bool start();
    void stop();  // ends it and reaps it
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Runs the client with these commands ("t", "F 14070000") and returns its output, trimmed.
    std::string ask(const std::string& commands) const;

  private:
    int port_ = 0;
    int pid_ = -1;
    bool keys_ = true;
};

}  // namespace vantorelle
