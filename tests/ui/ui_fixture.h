// A station on fakes with the shell attached: a host that records what the command handler asks of
// it and runs posted commands when told, and shell events that count the menu rebuilds.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "fakes/station_fixture.h"
#include "model/menu_model.h"
#include "platform/shell_events.h"
#include "ui/command_handler.h"

namespace vantorelle {

struct RecordingHost : ShellHost {
    void post_command(int command) override { posted.push_back(command); }
    void request_close() override { ++close_requests; }
    void slider_opened(SliderPopup&) override { ++sliders_opened; }
    void waterfall_menu_changed() override { ++waterfall_menus; }
    void menus_changed() override { ++menu_rebuilds; }
    bool feature_command(int command) override {
        features.push_back(command);
        return true;
    }
    std::deque<int> posted;
    std::vector<int> features;
    int close_requests = 0;
    int sliders_opened = 0;
    int waterfall_menus = 0;
    int menu_rebuilds = 0;
};

struct CountingEvents : ShellEvents {
    void tx_state_changed(int) override { ++tx_states; }
    void channels_menu_changed() override { ++channel_menus; }
    void layout_changed() override { ++layouts; }
    int tx_states = 0;
    int channel_menus = 0;
    int layouts = 0;
};

struct UiFixture : StationFixture {
    UiFixture() {
        station.ports.shell = &events;
        shell.host = &host;
    }
    // The station outlives the members below: it must not report to them while it shuts down.
    ~UiFixture() { station.ports.shell = nullptr; }
    // Runs a command, then whatever it posted, as the main loop would.
    int command(int c) {
        const int result = ui_on_command(station, c);
        run_posted();
        return result;
    }
    void run_posted() {
        while (!host.posted.empty()) {
            const int c = host.posted.front();
            host.posted.pop_front();
            ui_on_command(station, c);
        }
    }
    int open_channels() const {
        int n = 0;
        for (const auto& c : station.channels) n += c != nullptr;
        return n;
    }

    RecordingHost host;
    CountingEvents events;
    UiShell& shell = station.ui;
};

// One line per item: text (tab shown as "\t"), command, " g" when greyed, " (o)" radio, " [x]" check;
// popups end in " >" and list their items indented when `depth` allows.
inline std::string menu_dump(const std::vector<MenuItem>& items, int depth = 0, int indent = 0) {
    std::string out;
    for (const MenuItem& item : items) {
        out.append(static_cast<std::size_t>(indent) * 2, ' ');
        if (item.separator) {
            out += "----\n";
            continue;
        }
        for (char16_t ch : item.text) {
            if (ch == u'\t')
                out += "\\t";
            else
                out.push_back(static_cast<char>(ch));
        }
        if (item.is_popup())
            out += " >";
        else if (item.command)
            out += " " + std::to_string(item.command);
        if (item.greyed) out += " g";
        if (item.mark == MenuMark::Radio) out += " (o)";
        if (item.mark == MenuMark::Check) out += " [x]";
        out += "\n";
        if (item.is_popup() && depth > 0) out += menu_dump(item.items, depth - 1, indent + 1);
    }
    return out;
}

}  // namespace vantorelle
