// Push-to-talk on a GPIO line of a CM108-family USB sound chip (the audio chip of many rig
// interfaces): one HID output report written to its hidraw device sets the line as an output, high or
// low. The device is opened on the first request and again after a failure (the interface unplugged).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vantorelle {

// The five bytes of the output report: report number 0, a zero, the GPIO levels, the GPIO direction
// mask (the line an output), a zero. Line 1..8 (GPIO1 is bit 0).
std::array<uint8_t, 5> cm108_report(bool on, int line);

class Cm108Ptt {
  public:
    Cm108Ptt() = default;
    Cm108Ptt(const Cm108Ptt&) = delete;
    Cm108Ptt& operator=(const Cm108Ptt&) = delete;
    ~Cm108Ptt();  // the line low, then the device closed

    void configure(const std::string& device, int line);
    // Writes the report; false, with the reason, when the device cannot be opened (not a character
    // device, missing, no permission) or written.
    bool set(bool on, std::string* problem);
    void close();

  private:
    std::string device_;
    int line_ = 3;
    int fd_ = -1;
    bool on_ = false;
};

}  // namespace vantorelle
