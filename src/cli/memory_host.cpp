#include "cli/memory_host.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "channel/channel.h"

namespace vantorelle {

void StringPane::remove(int pos, int count) {
    if (pos < 0 || pos >= length() || count <= 0) return;
    text_.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
    if (caret_ > length()) caret_ = length();
}

bool StringPane::has_focus() const { return host_.focused() == this; }

void StringPane::set_focus() { host_.focus(this); }

bool MemoryPaneHost::create_panes(Channel& channel, TextPane*& rx_pane, TextPane*& tx_pane) {
    if (fail_next_create) {
        fail_next_create = false;
        return false;
    }
    Panes& p = panes_[&channel];
    p.rx = std::make_unique<StringPane>(*this, &channel, true);
    p.tx = std::make_unique<StringPane>(*this, &channel, false);
    rx_pane = p.rx.get();
    tx_pane = p.tx.get();
    return true;
}

void MemoryPaneHost::destroy_panes(Channel& channel) {
    auto it = panes_.find(&channel);
    if (it == panes_.end()) return;
    if (focused_ == it->second.rx.get() || focused_ == it->second.tx.get()) focused_ = nullptr;
    panes_.erase(it);
}

void MemoryPaneHost::focus(StringPane* pane) {
    StringPane* previous = focused_;
    if (previous == pane) return;
    focused_ = pane;
    if (previous && previous->is_rx() && previous->owner()) channel_flush_deferred(*previous->owner());
}

StringPane* MemoryPaneHost::rx_pane(const Channel& channel) const {
    auto it = panes_.find(&channel);
    return it == panes_.end() ? nullptr : it->second.rx.get();
}

StringPane* MemoryPaneHost::tx_pane(const Channel& channel) const {
    auto it = panes_.find(&channel);
    return it == panes_.end() ? nullptr : it->second.tx.get();
}

DirectoryFiles DirectoryFiles::from_environment() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return DirectoryFiles(std::string(xdg));
    if (const char* home = std::getenv("HOME"); home && *home) return DirectoryFiles(std::string(home) + "/Documents");
    return DirectoryFiles(std::nullopt);
}

bool DirectoryFiles::make_folder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return !error && std::filesystem::is_directory(path, error);
}

bool MemorySettings::has_group(const std::string& group) const {
    return dwords_.count(group) != 0 || texts_.count(group) != 0;
}

std::optional<uint32_t> MemorySettings::get_dword(const std::string& group, const std::string& name) const {
    auto g = dwords_.find(group);
    if (g == dwords_.end()) return std::nullopt;
    auto v = g->second.find(name);
    if (v == g->second.end()) return std::nullopt;
    return v->second;
}

void MemorySettings::set_dword(const std::string& group, const std::string& name, uint32_t value) {
    dwords_[group][name] = value;
}

std::optional<std::u16string> MemorySettings::get_text(const std::string& group, const std::string& name) const {
    auto g = texts_.find(group);
    if (g == texts_.end()) return std::nullopt;
    auto v = g->second.find(name);
    if (v == g->second.end()) return std::nullopt;
    return v->second;
}

void MemorySettings::set_text(const std::string& group, const std::string& name, const std::u16string& value) {
    texts_[group][name] = value;
}

}  // namespace vantorelle
