// vantorelle-cli as users script it: the real executable, its output, its exit status.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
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

    // The command line goes through the shell for its quoting (and its redirections), which then becomes
    // the program itself (exec), so the time limit and the kill reach the program. `prefix` runs before
    // the program in the same shell: shell commands ending in ';' (limits), or a command that runs it
    // (a change of user).
    CliRun run(const std::string& args, const std::string& prefix = "",
               const std::string& program = VANTORELLE_CLI) const {
        const std::string line = prefix.empty() || prefix.back() == ';'
                                     ? prefix + " exec " + program + " " + args
                                     : "exec " + prefix + " " + program + " " + args;
        const ChildRun child = run_child({"/bin/sh", "-c", line}, kCliTimeLimit);
        EXPECT_TRUE(child.started);
        EXPECT_FALSE(child.timed_out) << "vantorelle-cli " << args << " ran longer than the limit";
        return CliRun{child.status, child.out, child.err};
    }

    // What the folder holds: a failed run must leave no file behind.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.insert(e.path().filename().string());
        return names;
    }

    fs::path dir_;
};

int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A WAV header declaring `declared_bytes` of 8000 Hz mono 16-bit data, followed by `present` zero bytes.
void write_wav_header(const fs::path& p, uint32_t declared_bytes, std::size_t present) {
    std::ofstream out(p, std::ios::binary);
    const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i))); };
    const auto u16 = [&](uint16_t v) { out.put(static_cast<char>(v)), out.put(static_cast<char>(v >> 8)); };
    out << "RIFF";
    u32(declared_bytes + 36);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    out << "data";
    u32(declared_bytes);
    out << std::string(present, '\0');
}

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
    const char* args;  // DIR: the test folder, holding a FIFO "fifo" and a folder "sub"; LONG: 65535 letters
    int status;
    const char* message;  // a fragment of the one line on stderr
};

class CliErrors : public CliTest, public ::testing::WithParamInterface<BadArguments> {
protected:
    void SetUp() override {
        CliTest::SetUp();
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        fs::create_directory(path("sub"));
    }
};

TEST_P(CliErrors, GiveOneLineAndTheDocumentedStatus) {
    std::string args = GetParam().args;
    for (auto pos = args.find("DIR"); pos != std::string::npos; pos = args.find("DIR")) args.replace(pos, 3, dir_.string());
    if (auto pos = args.find("LONG"); pos != std::string::npos) args.replace(pos, 4, std::string(65535, 'e'));
    const auto before = entries();
    const CliRun r = run(args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliErrors,
    ::testing::Values(
        BadArguments{"UnknownMode", "decode --mode PSK500 DIR/x.wav", 2, "unknown mode 'PSK500'"},
        BadArguments{"UnknownSubmode", "encode --mode BPSK31 --submode 4-250 --text x --out DIR/x.wav", 2, "4-250"},
        BadArguments{"UnknownSubcommand", "bogus --out DIR/x.wav", 2, "unknown subcommand 'bogus'"},
        BadArguments{"FrequencyTooHigh", "decode --mode BPSK31 --freq 4000.5 DIR/x.wav", 2, "--freq"},
        BadArguments{"NegativeFrequency", "tune --freq -1 --seconds 1 --out DIR/x.wav", 2, "--freq"},
        BadArguments{"EmptyFrequency", "decode --mode BPSK31 --freq '' DIR/x.wav", 2, "--freq: '' is not a number"},
        BadArguments{"FrequencyWithLetters", "encode --mode BPSK31 --freq 1500Hz --text x --out DIR/x.wav", 2, "--freq"},
        BadArguments{"ChannelFrequencyInfinite", "decode --channel BPSK31@inf DIR/x.wav", 2, "'inf'"},
        BadArguments{"BadChannelOption", "decode --channel BPSK31 DIR/x.wav", 2, "MODE[:SUB]@HZ"},
        BadArguments{"EmptySquelch", "decode --mode BPSK31 --squelch '' DIR/x.wav", 2, "--squelch"},
        BadArguments{"SquelchOutOfRange", "decode --mode BPSK31 --squelch 101 DIR/x.wav", 2, "--squelch"},
        BadArguments{"EmptyVolume", "encode --mode BPSK31 --volume '' --text x --out DIR/x.wav", 2, "--volume"},
        BadArguments{"SecondsNotANumber", "tune --seconds nan --out DIR/x.wav", 2, "--seconds"},
        BadArguments{"SecondsZero", "tune --seconds 0 --out DIR/x.wav", 2, "--seconds"},
        BadArguments{"EmptyZoom", "waterfall --zoom '' DIR/x.wav --out DIR/x.png", 2, "--zoom"},
        BadArguments{"FractionalSpeed", "waterfall --speed 1.5 DIR/x.wav --out DIR/x.png", 2, "--speed"},
        BadArguments{"NegativeMaxRows", "waterfall --max-rows -1 DIR/x.wav --out DIR/x.png", 2, "--max-rows"},
        BadArguments{"HugeThreshold", "waterfall --threshold 99999999999 DIR/x.wav --out DIR/x.png", 2, "--threshold"},
        BadArguments{"MissingText", "encode --mode BPSK31 --out DIR/x.wav", 2, "--text"},
        BadArguments{"TextTooLong", "encode --mode BPSK31 --text LONG --out DIR/x.wav", 2, "65534 bytes"},
        BadArguments{"UnknownOption", "decode --mode BPSK31 --speed 3 DIR/x.wav", 2, "--speed"},
        BadArguments{"WpmTooHigh", "encode --mode CW --wpm 61 --text x --out DIR/x.wav", 2, "--wpm"},
        BadArguments{"WpmWithoutCw", "encode --mode BPSK31 --wpm 20 --text x --out DIR/x.wav", 2, "--wpm"},
        BadArguments{"MaxWpmNotALimit", "decode --mode CW --max-wpm 30 DIR/x.wav", 2, "--max-wpm"},
        BadArguments{"DecodeWpmWithoutCw", "decode --channel BPSK31@1000 --wpm 20 DIR/x.wav", 2, "--wpm"},
        BadArguments{"RasterWithoutFeldHell", "decode --mode BPSK31 --raster DIR/r.png DIR/x.wav", 2, "--raster"},
        BadArguments{"MissingFile", "decode --mode BPSK31 DIR/none.wav", 1, "none.wav"},
        BadArguments{"FifoInput", "decode --mode BPSK31 DIR/fifo", 1, "not a regular file"},
        BadArguments{"FifoWaterfall", "waterfall DIR/fifo --out DIR/x.png", 1, "not a regular file"},
        BadArguments{"FolderInput", "decode --mode BPSK31 DIR/sub", 1, "not a regular file"},
        BadArguments{"DeviceInput", "decode --mode BPSK31 /dev/zero", 1, "not a regular file"},
        BadArguments{"MissingTextFile", "encode --mode BPSK31 --text-file DIR/none.txt --out DIR/x.wav", 1, "none.txt"},
        BadArguments{"UnwritableOutput", "tune --seconds 1 --out DIR/no/such/dir/x.wav", 1, "x.wav"},
        BadArguments{"OutputIsAFolder", "tune --seconds 1 --out DIR/sub", 1, "not a regular file"},
        BadArguments{"OutputIsAFifo", "tune --seconds 1 --out DIR/fifo", 1, "not a regular file"},
        BadArguments{"OutputIsADevice", "tune --seconds 1 --out /dev/full", 1, "not a regular file"},
        BadArguments{"PictureIsADevice", "waterfall " VANTORELLE_TEST_DATA "/bpsk31.flac --out /dev/full", 1,
                     "not a regular file"},
        BadArguments{"DecodedTextToAFullDevice", "decode --mode BPSK31 " VANTORELLE_TEST_DATA "/bpsk31.flac >/dev/full",
                     1, "standard output"},
        BadArguments{"ModesToAFullDevice", "modes >/dev/full", 1, "standard output"},
        BadArguments{"HelpToAFullDevice", "encode --help >/dev/full", 1, "standard output"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliTest, DevicesNamedAsOutputAreLeftAlone) {
    ASSERT_EQ(run("tune --seconds 1 --out /dev/full").status, 1);
    struct stat st {};
    ASSERT_EQ(::lstat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A disk that fills up mid-write (a file size limit, with its signal ignored, gives the same error):
// the file that was there survives as it was, and nothing else is left in the folder.
TEST_F(CliTest, FailedWritesLeaveTheExistingFileUntouched) {
    struct Case {
        const char* name;
        std::string args;
        const char* out;
    };
    const Case cases[] = {
        {"tune", "tune --seconds 20 --out " + path("old.wav"), "old.wav"},
        {"encode", "encode --mode BPSK31 --text 'CQ CQ CQ DE TEST TEST' --out " + path("old.wav"), "old.wav"},
        {"waterfall", "waterfall --speed 3 " VANTORELLE_TEST_DATA "/bpsk31.flac --out " + path("old.png"), "old.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = "what was there before\n";
        std::ofstream(path(c.out)) << original;
        const auto before = entries();
        const CliRun r = run(c.args, "ulimit -f 8; trap '' XFSZ;");  // 8 blocks of 512 bytes
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.out), std::string::npos) << r.err;
        EXPECT_EQ(read_bytes(path(c.out)), original);
        EXPECT_EQ(entries(), before);

        // Without the limit the same run replaces the file, keeping its permissions (and, as root, its owner).
        fs::permissions(path(c.out), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
        ASSERT_EQ(::chown(path(c.out).c_str(), owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(run(c.args).status, 0);
        EXPECT_NE(read_bytes(path(c.out)), original);
        EXPECT_EQ(fs::status(path(c.out)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        struct stat st {};
        ASSERT_EQ(::stat(path(c.out).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(entries(), before);
    }
}

// A folder the user may not write to: run as an ordinary user, since root writes there anyway.
TEST_F(CliTest, ReadOnlyFolderKeepsItsFile) {
    std::string prefix;
    std::string program = VANTORELLE_CLI;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
        prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups";
        // A copy the other user can reach wherever the build folder is.
        program = path("vantorelle-cli");
        fs::copy_file(VANTORELLE_CLI, program);
        if (std::system((prefix + " test -x " + program).c_str()) != 0) GTEST_SKIP() << "the test folder is private";
    }
    const fs::path folder = dir_ / "readonly";
    fs::create_directory(folder);
    std::ofstream(folder / "t.wav") << "kept\n";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const CliRun r = run("tune --seconds 1 --out " + (folder / "t.wav").string(), prefix, program);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot create a file in"), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(folder / "t.wav"), "kept\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Headers that lie about their length: what is really there is read, and a recording past the
// longest length is refused before anything is read.
TEST_F(CliTest, RecordingLengthComesFromTheFileAndIsBounded) {
    write_wav_header(path("claims2g.wav"), 0x7FFFFFF0u, 16000);
    CliRun r = run("decode --mode BPSK31 " + path("claims2g.wav"));
    EXPECT_EQ(r.status, 0) << r.err;

    // Four hours and a second of 8000 Hz samples, as a sparse file.
    const uint32_t bytes = (4 * 3600 + 1) * 8000 * 2;
    write_wav_header(path("long.wav"), bytes, 0);
    fs::resize_file(path("long.wav"), 44 + bytes);
    for (const char* cmd : {"decode --mode BPSK31 ", "waterfall --out DIR/x.png "}) {
        std::string args = cmd + path("long.wav");
        if (auto pos = args.find("DIR"); pos != std::string::npos) args.replace(pos, 3, dir_.string());
        r = run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("longer than 4 hours"), std::string::npos) << r.err;
        EXPECT_EQ(count_lines(r.err), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(path("x.png")));
}

// A recording found cut short only at its end, after capture or the picture has begun: decode prints
// nothing but the one-line error, waterfall leaves no picture (nor a temporary file) behind.
TEST_F(CliTest, RecordingCutShortPastItsStartFailsWholly) {
    std::string error;
    const std::string encode = "encode --mode BPSK31 --freq 1000 --text 'CQ CQ DE TEST' --out ";
    ASSERT_EQ(run(encode + path("psk.wav")).status, 0);
    // A FLAC whose STREAMINFO announces a minute more than the frames it holds.
    const auto psk = read_audio_file(path("psk.wav"), error);
    ASSERT_TRUE(psk) << error;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path("cut.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, psk->data(), static_cast<sf_count_t>(psk->size()));
    sf_close(f);
    std::fstream flac(path("cut.flac"), std::ios::binary | std::ios::in | std::ios::out);
    char bytes[5];
    flac.seekg(8 + 13);
    flac.read(bytes, 5);
    const uint64_t claimed = psk->size() + 8000 * 60;
    bytes[0] = static_cast<char>((bytes[0] & 0xF0) | static_cast<char>(claimed >> 32));
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(claimed >> (24 - 8 * i));
    flac.seekp(8 + 13);
    flac.write(bytes, 5);
    flac.close();

    const CliRun decoded = run("decode --mode BPSK31 --freq 1000 " + path("cut.flac"));
    EXPECT_EQ(decoded.status, 1);
    EXPECT_EQ(decoded.out, "");
    EXPECT_EQ(count_lines(decoded.err), 1) << decoded.err;
    EXPECT_NE(decoded.err.find("truncated"), std::string::npos) << decoded.err;

    const auto before = entries();
    const CliRun drawn = run("waterfall " + path("cut.flac") + " --out " + path("cut.png"));
    EXPECT_EQ(drawn.status, 1);
    EXPECT_NE(drawn.err.find("truncated"), std::string::npos) << drawn.err;
    EXPECT_EQ(entries(), before);
}

// Text files the way the desktop program reads them: only regular files, one piece at most.
TEST_F(CliTest, TextFileThatCannotBeSentGivesOneLineAndStatusOne) {
    ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);  // nobody ever writes to it
    std::FILE* big = std::fopen(path("big.txt").c_str(), "wb");
    for (int i = 0; i < 40000; ++i) std::fputc('x', big);
    std::fclose(big);
    struct Case {
        std::string file;
        const char* reason;
    } cases[] = {{dir_.string(), "is a folder"},
                 {"/dev/zero", "is not a regular file"},
                 {path("pipe.txt"), "is not a regular file"},
                 {path("big.txt"), "longer than 32767 characters (65534 bytes), the limit for a text file"}};
    for (const Case& c : cases) {
        const CliRun r = run("encode --mode BPSK31 --text-file " + c.file + " --out " + path("x.wav"));
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "vantorelle-cli: " + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(path("x.wav"))) << c.file;
    }
}

TEST_F(CliTest, TextFileInAnyEncodingSendsWhatTheTextSends) {
    ASSERT_EQ(run("encode --mode BPSK31 --text 'caf\xC3\xA9 de test' --out " + path("ref.wav")).status, 0);
    const std::string reference = read_bytes(path("ref.wav"));
    ASSERT_FALSE(reference.empty());
    static const char kUtf16[] = "\xFF\xFE" "c\0a\0f\0\xE9\0 \0d\0e\0 \0t\0e\0s\0t\0";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {{"utf-8", "caf\xC3\xA9 de test"},
                 {"utf-8 with mark", "\xEF\xBB\xBF" "caf\xC3\xA9 de test"},
                 {"8-bit", "caf\xE9 de test"},
                 {"utf-16 with mark", std::string(kUtf16, sizeof kUtf16 - 1)}};
    for (const Case& c : cases) {
        std::FILE* f = std::fopen(path("t.txt").c_str(), "wb");
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        const CliRun r = run("encode --mode BPSK31 --text-file " + path("t.txt") + " --out " + path("t.wav"));
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_TRUE(read_bytes(path("t.wav")) == reference) << c.what;
    }
}

TEST_F(CliTest, HelpAndModes) {
    const CliRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("65534 bytes"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("4 hours"), std::string::npos) << help.out;
    const CliRun r = run("modes");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("BPSK31"), std::string::npos);
    EXPECT_NE(r.out.find("PSK63 (BPSK63)"), std::string::npos);
    EXPECT_NE(r.out.find("CONTESTIA: \"4-250\" \"4-500\" \"16-500\" (default) \"16-1K\" \"8-250\" \"8-500\" \"32-1K\"\n"),
              std::string::npos)
        << r.out;
}

// Olivia blocks last up to two seconds: the first must not be preceded by a partial decode, and the
// last must come out within the second of silence the tool adds after a recording.
TEST_F(CliTest, OliviaFamilyRoundTripsExactly) {
    struct Case {
        const char* mode;
        const char* submode;
        const char* expected;
    };
    for (const Case& k : {Case{"OLIVIA", "32-1K", "CQ de K1ABC, 73"}, Case{"RTTYM", "4-500", "CQ DE K1ABC, 73"},
                          Case{"contestia", "16-1k", "CQ DE K1ABC, 73"}}) {
        const std::string sub = std::string(" --submode ") + k.submode + " --freq 1200 ";
        ASSERT_EQ(run(std::string("encode --mode ") + k.mode + sub + "--text 'CQ de K1ABC, 73' --out " + path("o.wav")).status, 0);
        const CliRun r = run(std::string("decode --mode ") + k.mode + sub + path("o.wav"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(k.expected) + "\n") << k.mode << " " << k.submode;
    }
}

}  // namespace
}  // namespace vantorelle
