// The fixed English text every sensitivity run sends: 500 characters of ordinary mixed-case prose.
#pragma once

#include <string>

namespace vantorelle::bench {

inline std::u16string bench_text() {
    std::u16string text =
        u"Good evening and thanks for the call. Your signal is readable here with some fading, the band is "
        u"open to the west and the noise is low tonight. My name is Anna and the station is a small "
        u"transceiver running fifty watts into a dipole about ten metres above the garden. The weather is "
        u"cold and clear, with a light wind from the north. I have been on the air for two hours and made "
        u"several contacts across the continent. Please send your name and location, and I will look for you "
        u"again tomorrow at the same time on this frequency. Best wishes to you and your family.";
    // The literal is longer than 500 characters, so this cuts it inside the sentence about
    // tomorrow and drops the good wishes. A literal edited down below 500 would instead be padded
    // with null characters, which would be sent and scored like the rest.
    text.resize(500);
    return text;
}

}  // namespace vantorelle::bench
