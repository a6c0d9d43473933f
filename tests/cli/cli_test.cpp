// vantorelle-cli as users script it: the real executable, its output, its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/audio_file.h"

namespace vantorelle {
namespace {

namespace fs = std::filesystem;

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

    CliRun run(const std::string& args) const {
        const std::string err_file = path("stderr.txt");
        const std::string cmd = std::string(VANTORELLE_CLI) + " " + args + " 2>" + err_file;
        CliRun r{};
        FILE* pipe = ::popen(cmd.c_str(), "r");
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.out.append(buf.data(), n);
        const int raw = ::pclose(pipe);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        FILE* e = std::fopen(err_file.c_str(), "r");
        while ((n = std::fread(buf.data(), 1, buf.size(), e)) > 0) r.err.append(buf.data(), n);
        std::fclose(e);
        return r;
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

// The operator's speed: sending at it, and a receiver that expects it copies a slow recording from its
// first character (the defaults expect 18 WPM and misread the opening F at 12).
TEST_F(CliTest, CwSpeedForSendingAndForTheReceiver) {
    const std::string text = "CQ (TEST) 1+1 & 73 <SK>";
    std::size_t previous = 0;
    for (const int wpm : {12, 25, 35}) {
        const std::string wav = path("cw" + std::to_string(wpm) + ".wav");
        const std::string w = " --wpm " + std::to_string(wpm) + " ";
        ASSERT_EQ(run("encode --mode CW --freq 700" + w + "--text '" + text + "' --out " + wav).status, 0);
        const CliRun r = run("decode --mode CW --freq 700" + w + wav);
        EXPECT_EQ(r.status, 0) << r.err;
        // Characters keyed with a prosign's code print as that prosign.
        EXPECT_EQ(r.out, "CQ <KN>TEST) 1<AR>1 <AS> 73 <SK> \n") << wpm;
        std::string error;
        const auto samples = read_audio_file(wav, error);
        ASSERT_TRUE(samples) << error;
        if (previous != 0) {
            EXPECT_LT(samples->size(), previous) << wpm;
        }
        previous = samples->size();
    }
    const std::string fox = std::string(VANTORELLE_TEST_DATA) + "/cw_12.flac";
    EXPECT_EQ(run("decode --mode CW --freq 600 --wpm 12 " + fox).out, "FOX NYMPHS GRAB QUICK JIVE WALTZ 5NN \n");
    EXPECT_EQ(run("decode --mode CW --freq 600 --max-wpm 10 " + fox).out, "FOX NYMPHS GRAB QUICK JIVE WALTZ 5NN \n");
}

// Figures across spaces in every RTTY submode, copied by minimodem (a receiver that unshifts on space),
// with the mark on our lower tone. Skipped where minimodem is not installed.
TEST_F(CliTest, RttyFiguresCopyInMinimodem) {
    if (std::system("command -v minimodem >/dev/null 2>&1") != 0) GTEST_SKIP() << "minimodem is not installed";
    struct Submode {
        const char* name;
        double shift_hz;
        const char* baud;
    };
    const std::string text = "4 8 15 16 23 42 (URGENT)";
    for (const Submode& sub : {Submode{"HAM 45/170", 170, "45.45"}, Submode{"HAM 45/200", 200, "45.45"},
                               Submode{"DWD 50/85", 85, "50"}, Submode{"DWD 50/450", 450, "50"}}) {
        const std::string wav = path("rtty.wav");
        ASSERT_EQ(run("encode --mode RTTY --submode '" + std::string(sub.name) + "' --freq 1500 --text '" + text +
                      "' --out " + wav)
                      .status,
                  0);
        const std::string cmd = "minimodem -r -q --baudot --stopbits 1.5 -M " + std::to_string(1500 - sub.shift_hz / 2) +
                                " -S " + std::to_string(1500 + sub.shift_hz / 2) + " -f " + wav + " " + sub.baud +
                                " 2>/dev/null";
        std::string out;
        FILE* pipe = ::popen(cmd.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::array<char, 512> buf{};
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
        ::pclose(pipe);
        EXPECT_NE(out.find(text), std::string::npos) << sub.name << ": " << out;
    }
}

// Feld Hell from the command line is drawn (not silence), and what a receiver paints becomes a picture.
TEST_F(CliTest, FeldHellSendsInkAndDecodeWritesTheRaster) {
    ASSERT_EQ(run("encode --mode FELDHELL --freq 1000 --text 'CQ 73' --out " + path("h.wav")).status, 0);
    std::string error;
    const auto samples = read_audio_file(path("h.wav"), error);
    ASSERT_TRUE(samples) << error;
    int peak = 0;
    for (int16_t s : *samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 10000);
    const CliRun r = run("decode --channel FELDHELL@1000 --channel BPSK31@2000 --raster " + path("h.png") + " " +
                         path("h.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(path("h.png")));
    EXPECT_GT(fs::file_size(path("h.png")), 100u);
    EXPECT_NE(run("decode --mode FELDHELL --raster " + path("no/such/dir/h.png") + " " + path("h.wav")).status, 0);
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
                      BadArguments{"WpmTooHigh", "encode --mode CW --wpm 61 --text x --out DIR/x.wav", 2},
                      BadArguments{"WpmWithoutCw", "encode --mode BPSK31 --wpm 20 --text x --out DIR/x.wav", 2},
                      BadArguments{"MaxWpmNotALimit", "decode --mode CW --max-wpm 30 DIR/x.wav", 2},
                      BadArguments{"DecodeWpmWithoutCw", "decode --channel BPSK31@1000 --wpm 20 DIR/x.wav", 2},
                      BadArguments{"RasterWithoutFeldHell", "decode --mode BPSK31 --raster DIR/r.png DIR/x.wav", 2},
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
