// In-memory adapters of the ports for hosts without windows (the command-line tool and the tests):
// text panes held in strings with one keyboard focus among them, settings in a map, notices kept
// in a list, a timer that only remembers whether it runs; files in a real folder (cli/directory_files.h)
// and the system clock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/directory_files.h"
#include "platform/clock.h"
#include "platform/notifier.h"
#include "platform/pane_host.h"
#include "platform/settings_store.h"
#include "platform/text_pane.h"
#include "platform/timer.h"

namespace vantorelle {

class MemoryPaneHost;

class StringPane : public TextPane {
public:
    StringPane(MemoryPaneHost& host, Channel* owner, bool is_rx) : host_(host), owner_(owner), is_rx_(is_rx) {}

    int length() const override { return static_cast<int>(text_.size()); }
    char16_t char_at(int pos) const override { return text_[static_cast<std::size_t>(pos)]; }
    void append(std::u16string_view text) override { text_.append(text); }
    void remove(int pos, int count) override;
    void clear() override { text_.clear(); }
    void caret_to_end() override { caret_ = length(); }
    bool has_focus() const override;
    void set_focus() override;

    const std::u16string& text() const { return text_; }
    int caret() const { return caret_; }
    Channel* owner() const { return owner_; }
    bool is_rx() const { return is_rx_; }

private:
    MemoryPaneHost& host_;
    Channel* owner_;
    bool is_rx_;
    std::u16string text_;
    int caret_ = 0;
};

// Makes two string panes per channel. Moving the focus away from a receive pane shows the characters
// it held back, as a windowed host does on focus loss.
class MemoryPaneHost : public PaneHost {
public:
    bool create_panes(Channel& channel, TextPane*& rx_pane, TextPane*& tx_pane) override;
    void destroy_panes(Channel& channel) override;

    void focus(StringPane* pane);
    void clear_focus() { focus(nullptr); }
    StringPane* focused() const { return focused_; }
    // The panes of the channel in a slot, or null.
    StringPane* rx_pane(const Channel& channel) const;
    StringPane* tx_pane(const Channel& channel) const;
    bool fail_next_create = false;

private:
    struct Panes {
        std::unique_ptr<StringPane> rx, tx;
    };
    std::map<const Channel*, Panes> panes_;
    StringPane* focused_ = nullptr;
};

class MemorySettings : public SettingsStore {
public:
    bool has_group(const std::string& group) const override;
    std::optional<uint32_t> get_dword(const std::string& group, const std::string& name) const override;
    void set_dword(const std::string& group, const std::string& name, uint32_t value) override;
    std::optional<std::u16string> get_text(const std::string& group, const std::string& name) const override;
    void set_text(const std::string& group, const std::string& name, const std::u16string& value) override;
    void remove(const std::string& group, const std::string& name) override;

private:
    std::map<std::string, std::map<std::string, uint32_t>> dwords_;
    std::map<std::string, std::map<std::string, std::u16string>> texts_;
};

struct Notice {
    std::string caption;
    std::string text;
    NoticeIcon icon;
};

class RecordingNotifier : public Notifier {
public:
    void message(const std::string& caption, const std::string& text, NoticeIcon icon) override {
        notices.push_back({caption, text, icon});
    }
    std::vector<Notice> notices;
};

// The system clock through std::chrono.
class SystemClock : public Clock {
public:
    DateTime local_now() const override;
    DateTime utc_now() const override;
};

class ManualTimer : public Timer {
public:
    void start(int delay_ms) override {
        running = true;
        delay = delay_ms;
    }
    void stop() override { running = false; }
    bool running = false;
    int delay = 0;
};

}  // namespace vantorelle
