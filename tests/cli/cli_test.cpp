// vantorelle-cli as users script it: the real executable, its output, its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "cli/audio_file.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

// Far beyond the longest run (a few seconds under the sanitizers), well within the ctest timeout.
constexpr std::chrono::milliseconds kCliTimeLimit{20000};

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vantorelle-cli-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The command line goes through the shell for its quoting, which then becomes the program
    // itself (exec), so the time limit and the kill reach the program.
    CliRun run(const std::string& args) const {
        const ChildRun child =
            run_child({"/bin/sh", "-c", "exec " + std::string(VANTORELLE_CLI) + " " + args}, kCliTimeLimit);
        EXPECT_TRUE(child.started);
        EXPECT_FALSE(child.timed_out) << "vantorelle-cli " << args << " ran longer than the limit";
        return CliRun{child.status, child.out, child.err};
    }

    fs::path dir_;
};

int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(CliTest, EncodeThenDecodeGivesTheTextBack) {
    const std::string text = "CQ CQ DE TEST123, the quick brown fox 73";
    ASSERT_EQ(run("encode --mode bpsk63 --freq 1234.5 --text '" + text + "' --out " + path("a.wav")).status, 0);
    const CliRun r = run("decode --mode BPSK63 --freq 1234.5 " + path("a.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text + "\n");
}

TEST_F(CliTest, SeveralChannelsDecodeTheSameCaptureAsJson) {
    ASSERT_EQ(run("encode --mode BPSK31 --freq 1000 --text 'HELLO' --out " + path("a.wav")).status, 0);
    const CliRun r = run("decode --channel BPSK31@1000 --channel QPSK31@2000 --json " + path("a.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"channel\":0,\"mode\":\"BPSK31\",\"submode\":\"\",\"freq\":1000,\"text\":\"HELLO\"}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"channel\":1,\"mode\":\"QPSK31\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.front(), '[');
}

TEST_F(CliTest, TuneWritesTheCarrier) {
    const CliRun r = run("tune --freq 1000 --seconds 2 --out " + path("t.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    auto samples = read_audio_file(path("t.wav"), error);
    ASSERT_TRUE(samples) << error;
    EXPECT_NEAR(samples->size() / 8000.0, 2.0, 0.05);
    int peak = 0;
    for (int16_t s : *samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(peak, 4095, 3);
    // The strongest DFT bin of the first second, at 10 Hz resolution.
    double best = 0;
    int best_hz = 0;
    for (int hz = 100; hz <= 3900; hz += 10) {
        std::complex<double> acc;
        for (int i = 0; i < 8000; ++i) acc += std::polar(static_cast<double>((*samples)[i]), -2 * M_PI * hz * i / 8000.0);
        if (std::abs(acc) > best) best = std::abs(acc), best_hz = hz;
    }
    EXPECT_EQ(best_hz, 1000);
}

struct BadArguments {
    const char* name;
    const char* args;
    int status;
};

class CliErrors : public CliTest, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(CliErrors, GiveOneLineAndTheDocumentedStatus) {
    std::string args = GetParam().args;
    for (auto pos = args.find("DIR"); pos != std::string::npos; pos = args.find("DIR")) args.replace(pos, 3, dir_.string());
    const CliRun r = run(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_TRUE(r.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliErrors,
    ::testing::Values(BadArguments{"UnknownMode", "decode --mode PSK500 DIR/x.wav", 2},
                      BadArguments{"UnknownSubmode", "encode --mode BPSK31 --submode 4-250 --text x --out DIR/x.wav", 2},
                      BadArguments{"FrequencyTooHigh", "decode --mode BPSK31 --freq 4000.5 DIR/x.wav", 2},
                      BadArguments{"NegativeFrequency", "tune --freq -1 --seconds 1 --out DIR/x.wav", 2},
                      BadArguments{"BadChannelSpec", "decode --channel BPSK31 DIR/x.wav", 2},
                      BadArguments{"MissingText", "encode --mode BPSK31 --out DIR/x.wav", 2},
                      BadArguments{"UnknownOption", "decode --mode BPSK31 --speed 3 DIR/x.wav", 2},
                      BadArguments{"MissingFile", "decode --mode BPSK31 DIR/none.wav", 1},
                      BadArguments{"MissingTextFile", "encode --mode BPSK31 --text-file DIR/none.txt --out DIR/x.wav", 1},
                      BadArguments{"UnwritableOutput", "tune --seconds 1 --out DIR/no/such/dir/x.wav", 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, HelpAndModes) {
    EXPECT_EQ(run("--help").status, 0);
    const CliRun r = run("modes");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("BPSK31"), std::string::npos);
    EXPECT_NE(r.out.find("PSK63 (BPSK63)"), std::string::npos);
}

}  // namespace
}  // namespace vantorelle
