// Push-to-talk on a CM108 GPIO line: the HID report for each line, and what is refused as a device.
#include "rig/cm108_ptt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vantorelle {
namespace {

TEST(Cm108Report, SetsTheChosenLineAsAnOutputHighOrLow) {
    using R = std::array<uint8_t, 5>;
    EXPECT_EQ(cm108_report(true, 3), (R{0, 0, 0x04, 0x04, 0}));  // GPIO3, the usual PTT line
    EXPECT_EQ(cm108_report(false, 3), (R{0, 0, 0x00, 0x04, 0}));
    EXPECT_EQ(cm108_report(true, 1), (R{0, 0, 0x01, 0x01, 0}));
    EXPECT_EQ(cm108_report(true, 8), (R{0, 0, 0x80, 0x80, 0}));
    EXPECT_EQ(cm108_report(true, 0), cm108_report(true, 3)) << "a line out of range is GPIO3";
}

TEST(Cm108Ptt, OnlyACharacterDeviceIsKeyed) {
    const auto file = std::filesystem::temp_directory_path() / ("vantorelle-hid-" + std::to_string(::getpid()));
    std::ofstream(file) << "";
    Cm108Ptt ptt;
    std::string problem;
    ptt.configure(file.string(), 3);
    EXPECT_FALSE(ptt.set(true, &problem));
    EXPECT_NE(problem.find("not a HID device"), std::string::npos) << problem;
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "nothing written to a regular file";
    ptt.configure("/nonexistent/hidraw9", 3);
    EXPECT_FALSE(ptt.set(true, &problem));
    EXPECT_NE(problem.find("No such file"), std::string::npos) << problem;
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vantorelle
