// The station on files: a transmission is stopped at the length the caller allows.
#include "cli/session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantorelle {
namespace {

TEST(Session, EncodeStopsAtItsLongestLength) {
    ChannelSetup setup;
    setup.mode = kModeBpsk31;
    const std::u16string text(200, u'e');  // about 25 s of BPSK31
    SessionResult full;
    const auto whole = session_encode(setup, text, std::nullopt, full);
    ASSERT_FALSE(full.cut);

    const std::size_t limit = whole.size() / 4;
    SessionResult result;
    const auto samples = session_encode(setup, text, std::nullopt, result, limit);
    EXPECT_TRUE(result.cut);
    // Stopped within a second of the limit, what was queued then dropped; the start is the same signal.
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(limit), 8000);
    ASSERT_LT(samples.size(), whole.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), whole.begin()));

    SessionResult roomy;
    EXPECT_EQ(session_encode(setup, text, std::nullopt, roomy, whole.size()), whole);
    EXPECT_FALSE(roomy.cut);
}

}  // namespace
}  // namespace vantorelle
