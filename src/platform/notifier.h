// Message boxes for what the operator must act on.
#pragma once

#include <string>

namespace vantorelle {

enum class NoticeIcon { Error, Warning, Information };

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void message(const std::string& caption, const std::string& text, NoticeIcon icon) = 0;
};

}  // namespace vantorelle
