// UTF-8 (the text of terminals, files and other programs) to and from the UTF-16 code units of the core.
#pragma once

#include <string>
#include <string_view>

namespace vantorelle {

// Invalid UTF-8 bytes are taken as Latin-1 characters, so no byte of a text file is lost.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// Each byte as the character of that code (ASCII texts and numbers built with printf).
std::u16string latin1_to_utf16(std::string_view text);

}  // namespace vantorelle
