/*
 * Keeps the state of the popup slider and reports changes by posting a command number, which does
 * not carry the value. slider_definition_for finds the table row for an opening command,
 * slider_open copies it into the record, the setters change value and check box, and slider_close
 * posts the closing command. The record is updated before each post, so a handler that reads it
 * finds the new state.
 */
#include "model/slider_popup.h"

#include <array>
#include <cstdio>

#include "model/commands.h"

namespace vantorelle {
namespace {

constexpr std::array<SliderDefinition, 7> kSliders = {{
    {kCmdSquelchSlider, "Squelch", "%3d%%", 0, 100, 10, true, false, kCmdSquelchSet, 220},
    {kCmdCwTxSpeedSlider, "TX Speed", "%3d WPM", 8, 60, 5, false, true, kCmdCwTxSpeedSet, 180},
    {kCmdVolumeSlider, "TX Volume", "%3d %%", 1, 100, 5, false, true, kCmdVolumeSet, 180},
    {kCmdThresholdSlider, "Threshold dB", "%3d db", 0, 80, 5, false, true, kCmdThresholdSet, 180},
    {kCmdRangeSlider, "Range dB", "%3d db", 0, 80, 5, false, true, kCmdRangeSet, 180},
    {kCmdBuffersSlider, "TX Buffers", "%2d", 2, 10, 5, false, false, kCmdBuffersSet, 180},
    {kCmdHistorySlider, "History length", "%2d sec", 5, 60, 10, true, false, kCmdHistorySet, 180},
}};

void post(SliderPopup& slider) {
    if (slider.parent) slider.parent->post_command(slider.command);
}

}  // namespace

const SliderDefinition* slider_definition_for(int open_command) {
    for (const SliderDefinition& definition : kSliders)
        if (definition.open_command == open_command) return &definition;
    return nullptr;
}

void slider_reset(SliderPopup& slider) {
    // Drops the popup without posting, unlike slider_close, and loses the value as well.
    slider = SliderPopup{};
}

void slider_open(SliderPopup& slider, const SliderDefinition& definition, int value, bool enabled,
                 CommandPoster* parent) {
    slider.title.clear();
    for (const char* p = definition.title; *p; ++p) slider.title.push_back(static_cast<unsigned char>(*p));
    slider.format = definition.format;
    slider.command = definition.close_command;
    // A reused record may still be live from its last opening, and the setters below would then
    // post.
    slider.live = false;
    slider.parent = parent;
    slider.has_check_box = definition.has_check_box;
    slider.x = kSliderX;
    slider.y = kSliderY;
    slider.width = kSliderWidth;
    slider.height = definition.height;
    slider.minimum = definition.minimum;
    slider.maximum = definition.maximum;
    slider.line_step = kSliderLineStep;
    slider.page_step = definition.page_step;
    slider.active = true;
    if (definition.has_check_box) slider_set_enabled(slider, enabled);
    slider_set_value(slider, value);
    slider.live = definition.live;
}

void slider_set_value(SliderPopup& slider, int value) {
    slider.value = value;
    if (slider.live) post(slider);
}

void slider_set_enabled(SliderPopup& slider, bool on) {
    slider.enabled = on;
    if (slider.live) post(slider);
}

void slider_close(SliderPopup& slider) {
    if (!slider.active) return;
    // Cleared before the post, so a second close, even one made while the command is being
    // handled, returns above and posts nothing.
    slider.active = false;
    post(slider);
}

int slider_position(const SliderPopup& slider) {
    // Mirrors the value within the range, and slider_value_at applies the same mirror to undo it.
    // For 8..60, value 20 sits at position 48, and 68 - 48 gives 20 again.
    return slider.minimum + slider.maximum - slider.value;
}

int slider_value_at(const SliderPopup& slider, int position) {
    return slider.minimum + slider.maximum - position;
}

std::u16string slider_label(const SliderPopup& slider) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, slider.format.c_str(), slider.value);
    std::u16string out;
    for (const char* p = buffer; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    return out;
}

int volume_to_percent(int volume) {
    return static_cast<int>(volume * 100 / 65535.0 + 0.5);
}

int percent_to_volume(int percent) {
    // Adding 0.5 before the cast rounds to the nearest step. 20 percent becomes 13107, which
    // volume_to_percent turns back into 20; the rounding error is far below half a percent, so
    // whole percentages from 0 to 100 survive the round trip.
    return static_cast<int>(percent * 655.35 + 0.5);
}

}  // namespace vantorelle
