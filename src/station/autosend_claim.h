// AutoSend's record, owned by the station: the hand-over file and the one it has taken.
#pragma once

#include <cstdint>
#include <string>

#include "tools/text_file.h"

namespace vantorelle {

struct AutoSendClaim {
    std::string path;  // where a taken file waits: "AutoSend-sending.txt" beside the drop file
    bool held = false;  // a taken file waits there
    uint64_t offset = 0;  // bytes of it already sent
    TextEncoding encoding = TextEncoding::Utf8;  // decided by its first piece
    bool told = false;  // the operator heard why a file cannot be sent; again only after a success
};

}  // namespace vantorelle
