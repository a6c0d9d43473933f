// What every mode and submode sends for a fixed text, against the hashes kept in
// tests/data/transmitter_hashes.tsv: a receiver change must never move a transmitted sample.
// After a deliberate change of a transmitter, VANTORELLE_WRITE_TX_HASHES=FILE writes the new table.
#include "cli/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "api/text_codec.h"

namespace vantorelle {
namespace {

// Reduces each transmitted signal to one 64-bit FNV-1a hash, so that a change in a single sample
// shows without storing the audio. Samples are hashed low byte first by shifting, which gives the
// same value on any byte order. sent_hashes encodes one text for every mode that has a modem and
// keys the results by variant_name; the test then compares that map with the stored table.
uint64_t fnv1a(const std::vector<int16_t>& samples) {
    uint64_t h = 14695981039346656037ull;
    for (int16_t s : samples)
        for (int shift : {0, 8}) {
            h ^= (static_cast<uint16_t>(s) >> shift) & 0xFFu;
            h *= 1099511628211ull;
        }
    return h;
}

// This name is the key in the stored table, so changing a mode's or submode's text breaks the
// match even when the samples are the same.
std::string variant_name(ModeId mode, int submode) {
    std::string name = utf16_to_utf8(mode_name(mode));
    if (submode) name += "/" + utf16_to_utf8(submode_text(mode, submode));
    return name;
}

std::map<std::string, std::string> sent_hashes() {
    std::map<std::string, std::string> table;
    const std::u16string text = u"CQ CQ DE TEST123 The quick brown fox, 0123456789 ?/.- \u00e9";
    for (ModeId mode = 0; mode < kModeCount; ++mode) {
        if (!mode_has_modem(mode)) continue;
        // Submode 0 is sent for every mode, including those that list none. If a list also holds
        // 0, the same key is just written again.
        std::vector<int> submodes{0};
        for (const Submode& s : mode_submodes(mode)) submodes.push_back(s.command);
        for (int submode : submodes) {
            ChannelSetup setup;
            setup.mode = mode;
            setup.submode = submode;
            setup.freq_hz = 1000;
            SessionResult result;
            std::ostringstream hex;
            hex << std::hex << fnv1a(session_encode(setup, text, std::nullopt, result));
            table[variant_name(mode, submode)] = hex.str();
        }
    }
    return table;
}

TEST(Transmitters, SendTheSameSamplesAsBefore) {
    const auto now = sent_hashes();
    // Writing does not skip the comparison: unless the new file is the stored table itself,
    // changed hashes still fail this run.
    if (const char* out = std::getenv("VANTORELLE_WRITE_TX_HASHES")) {
        std::ofstream file(out);
        for (const auto& [name, hash] : now) file << name << '\t' << hash << '\n';
    }
    std::ifstream file(VANTORELLE_TEST_DATA "/transmitter_hashes.tsv");
    ASSERT_TRUE(file) << "the table of transmitter hashes is missing";
    std::map<std::string, std::string> kept;
    for (std::string name, hash; std::getline(file, name, '\t') && std::getline(file, hash);) kept[name] = hash;
    for (const auto& [name, hash] : now) {
        const auto it = kept.find(name);
        EXPECT_TRUE(it != kept.end() && it->second == hash)
            << name << " sends " << hash << ", kept: " << (it == kept.end() ? "nothing" : it->second);
    }
    // The loop only finds variants that are new or changed; the count catches stored entries that
    // no longer have a variant.
    EXPECT_EQ(kept.size(), now.size());
}

}  // namespace
}  // namespace vantorelle
