// The popup slider: one titled panel with a vertical slider, a value label and, for two settings, an
// "Enabled" check box. The record keeps the value and posts its command to the main window when the
// popup closes (and at every change for a live slider); the host only draws it and reports moves.
#pragma once

#include <string>

namespace vantorelle {

// Whoever handles commands after the current event, as a posted window message would be.
class CommandPoster {
  public:
    virtual ~CommandPoster() = default;
    virtual void post_command(int command) = 0;
};

// One of the settings edited with the popup, as the command that opens it describes it.
struct SliderDefinition {
    int open_command;
    const char* title;
    const char* format;  // one integer placeholder
    int minimum, maximum;
    int page_step;
    bool has_check_box;
    bool live;  // posts at every change, not only on close
    int close_command;
    int height;  // pixels
};

constexpr int kSliderX = 100;  // in the main window
constexpr int kSliderY = 15;
constexpr int kSliderWidth = 80;
constexpr int kSliderLineStep = 1;

// The definition for a command that opens a slider, or null.
const SliderDefinition* slider_definition_for(int open_command);

struct SliderPopup {
    bool active = false;
    std::u16string title;
    std::string format;
    int value = 0;
    bool enabled = false;
    int command = 0;
    bool live = false;
    bool has_check_box = false;
    int minimum = 0, maximum = 100;
    int line_step = kSliderLineStep, page_step = 10;
    int x = 0, y = 0, width = 0, height = 0;  // pixels, in the main window
    CommandPoster* parent = nullptr;
};

void slider_reset(SliderPopup& slider);
// Opens the popup as the command handler does: range, steps, check box, then the value; `live` last,
// so the initial setting posts nothing.
void slider_open(SliderPopup& slider, const SliderDefinition& definition, int value, bool enabled,
                 CommandPoster* parent);
void slider_set_value(SliderPopup& slider, int value);
void slider_set_enabled(SliderPopup& slider, bool on);
// The popup closes (a click outside it, a focus or activation change): posts the final command.
// Value, enabled and command stay readable afterwards.
void slider_close(SliderPopup& slider);

// Larger values sit higher on a slider whose minimum is at the top.
int slider_position(const SliderPopup& slider);
int slider_value_at(const SliderPopup& slider, int position);
std::u16string slider_label(const SliderPopup& slider);

// Transmit volume (100..65536) shown as percent, and back.
int volume_to_percent(int volume);
int percent_to_volume(int percent);

}  // namespace vantorelle
