/*
 * Holds the Morse code table and turns it into two lookups, one indexed by received pattern and
 * one by Latin-1 character. morse_build gets each entry's index from morse_pattern, which also
 * checks the code, then stores the text to print and packs the key units for sending. The result
 * is built aside and handed over only when the whole table has passed.
 */
#include "modems/morse.h"

namespace vantorelle {

// The rows must number kMorseEntries: an unfilled row would have an empty code and make
// morse_build fail.
const std::array<MorseEntry, kMorseEntries> kMorseTable = {{
    {u"Aa", ".-", false},
    {u"Bb", "-...", false},
    {u"Cc", "-.-.", false},
    {u"Dd", "-..", false},
    {u"Ee", ".", false},
    {u"Ff", "..-.", false},
    {u"Gg", "--.", false},
    {u"Hh", "....", false},
    {u"Ii", "..", false},
    {u"Jj", ".---", false},
    {u"Kk", "-.-", false},
    {u"Ll", ".-..", false},
    {u"Mm", "--", false},
    {u"Nn", "-.", false},
    {u"Oo", "---", false},
    {u"Pp", ".--.", false},
    {u"Qq", "--.-", false},
    {u"Rr", ".-.", false},
    {u"Ss", "...", false},
    {u"Tt", "-", false},
    {u"Uu", "..-", false},
    {u"Vv", "...-", false},
    {u"Ww", ".--", false},
    {u"Xx", "-..-", false},
    {u"Yy", "-.--", false},
    {u"Zz", "--..", false},
    {u"0", "-----", false},
    {u"1", ".----", false},
    {u"2", "..---", false},
    {u"3", "...--", false},
    {u"4", "....-", false},
    {u"5", ".....", false},
    {u"6", "-....", false},
    {u"7", "--...", false},
    {u"8", "---..", false},
    {u"9", "----.", false},
    {u"\"", ".-..-.", false},
    {u"'", ".----.", false},
    {u")", "-.--.-", false},
    {u",", "--..--", false},
    {u"-", "-....-", false},
    {u".", ".-.-.-", false},
    {u"/", "-..-.", false},
    {u":", "---...", false},
    {u"=", "-...-", false},
    {u"?", "..--..", false},
    {u"@", ".--.-.", false},
    {u"$", "...-..-", false},
    {u";", "-.-.-.", false},
    {u"_", "..--.-", false},
    {u"!", "-.-.--", false},
    // Sent with the codes of the prosigns <KN>, <AR> and <AS>, which is how a receiver shows them.
    {u"(", "-.--.", false},
    {u"+", ".-.-.", false},
    {u"&", ".-...", false},
    {u"\u00DC\u00FC", "..--", false},
    {u"\u00C4\u00E4", ".-.-", false},
    {u"\u00C7\u00E7", "-.-..", false},
    {u"\u00D6\u00F6", "---.", false},
    {u"\u00C9\u00E9", "..-..", false},
    {u"\u00C8\u00E8", ".-..-", false},
    {u"\u00C5\u00E5", ".--.-", false},
    {u"\u00D1\u00F1", "--.--", false},
    {u"\u00AA", "----", false},
    {u"\u00AE", "--..-", false},
    {u"<SK>", "...-.-", true},
    {u"<KN>", "-.--.", true},
    {u"<AR>", ".-.-.", true},
    {u"<VE>", "...-.", true},
    {u"<AS>", ".-...", true},
}};

uint32_t morse_pattern(std::string_view code) {
    if (code.size() > static_cast<std::size_t>(kMorseMaxElements)) return 0;
    // The leading 1 marks the length, so "." (2) and ".." (4) stay apart. "-.-." runs 1, 3, 6, 13,
    // 26; seven elements reach at most 255, the last index of rx.
    uint32_t index = 1;
    for (char element : code) {
        if (element != '.' && element != '-') return 0;
        index = (index << 1) | (element == '-' ? 1u : 0u);
    }
    return index;
}

bool morse_build(std::span<const MorseEntry> table, MorseLookups& out) {
    MorseLookups built;
    built.tx.fill(kMorseNoCode);
    std::array<bool, 256> prosign_at{};
    for (const MorseEntry& entry : table) {
        const uint32_t index = morse_pattern(entry.code);
        // An empty code has pattern 1, not 0, so it needs its own test.
        if (entry.code.empty() || index == 0 || entry.chars.empty()) return false;
        // A prosign fills only the receive side; going on would give its code to the letters of
        // its text in tx.
        if (entry.prosign) {
            built.rx[index] = entry.chars;
            prosign_at[index] = true;
            continue;
        }
        // A prosign's text wins over a character keyed with the same code, whatever the table order.
        if (!prosign_at[index]) built.rx[index] = entry.chars.substr(0, 1);
        // From the last element to the first, so that the first element ends up in the low bits.
        uint32_t units = kMorseNoCode;
        // For "A" (.-) units starts at 4, the dash makes (8*4+7)*2 = 78 and the dot (2*78+1)*2 =
        // 314, binary 100111010. Seven dashes take 31 bits, so any accepted code fits.
        for (auto element = entry.code.rbegin(); element != entry.code.rend(); ++element)
            units = *element == '-' ? (8 * units + 7) * 2 : (2 * units + 1) * 2;
        for (char16_t ch : entry.chars)
            if (ch < built.tx.size()) built.tx[ch] = units;
    }
    // The rx texts are views of the entries' characters, which must outlive the lookups.
    out = built;
    return true;
}

}  // namespace vantorelle
