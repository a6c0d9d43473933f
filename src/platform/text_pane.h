// A multi-line text pane as the channel engine sees it: UTF-16 text, a caret, the keyboard focus.
#pragma once

#include <string_view>

namespace vantorelle {

class TextPane {
public:
    virtual ~TextPane() = default;
    virtual int length() const = 0;
    virtual char16_t char_at(int pos) const = 0;
    virtual void append(std::u16string_view text) = 0;
    // Removes `count` characters starting at `pos`.
    virtual void remove(int pos, int count) = 0;
    virtual void clear() = 0;
    virtual void caret_to_end() = 0;
    virtual bool has_focus() const = 0;
    // Takes the keyboard focus; the pane that loses it is told by the host.
    virtual void set_focus() = 0;
};

}  // namespace vantorelle
