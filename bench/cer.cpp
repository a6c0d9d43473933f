/*
 * Scores decoded text with an edit distance kept in two rows; the error rate divides that distance
 * by the sent length, and a separate substring search finds how much of the start is gone.
 */
#include "cer.h"

#include <algorithm>
#include <vector>

namespace vantorelle::bench {

int edit_distance_in(std::u16string_view sent, std::u16string_view received) {
    // Rows over the sent text, columns over the received text; a free start and end in the received text.
    std::vector<int> prev(received.size() + 1, 0);
    std::vector<int> row(received.size() + 1);
    for (std::size_t i = 1; i <= sent.size(); ++i) {
        // Dropping the first i sent characters costs i; only received characters can be skipped
        // free.
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= received.size(); ++j) {
            const int substitute = prev[j - 1] + (sent[i - 1] == received[j - 1] ? 0 : 1);
            row[j] = std::min({substitute, prev[j] + 1, row[j - 1] + 1});
        }
        std::swap(prev, row);
    }
    // Sent "abc" in received "xxabcyy" gives 0. Column 0 holds sent.size(), so the error rate
    // stays between 0 and 1, even when nothing was received.
    return *std::min_element(prev.begin(), prev.end());
}

double character_error_rate(std::u16string_view sent, std::u16string_view received) {
    if (sent.empty()) return 0;
    return static_cast<double>(edit_distance_in(sent, received)) / static_cast<double>(sent.size());
}

int characters_lost_at_start(std::u16string_view sent, std::u16string_view received) {
    constexpr std::size_t kRun = 6;
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (received.find(sent.substr(i, kRun)) != std::u16string_view::npos) return static_cast<int>(i);
    return static_cast<int>(sent.size());
}

}  // namespace vantorelle::bench
