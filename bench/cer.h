// Character error rate: the edit distance between the sent text and the best-matching stretch of the
// received text (characters printed before and after the message are not counted), over the
// number of characters sent.
#pragma once

#include <string_view>

namespace vantorelle::bench {

int edit_distance_in(std::u16string_view sent, std::u16string_view received);
double character_error_rate(std::u16string_view sent, std::u16string_view received);
// How many characters of the sent text's start the receiver missed: the position of the first run of
// six sent characters (fewer at the very end) that the received text carries.
int characters_lost_at_start(std::u16string_view sent, std::u16string_view received);

}  // namespace vantorelle::bench
