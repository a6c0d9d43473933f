/*
 * Holds panes, focus, settings and time for a host without windows. MemoryPaneHost owns a receive
 * and a transmit pane per channel, keyed by the channel's address, and records the focused pane; a
 * pane keeps no focus flag but asks its host. Settings lie in two maps, one for numbers and one
 * for texts, each by group and then name. Both clock calls go through one helper and differ only
 * in the time zone conversion.
 */
#include "cli/memory_host.h"

#include <chrono>
#include <ctime>

#include "channel/channel.h"

namespace vantorelle {

void StringPane::remove(int pos, int count) {
    // A bad position or count changes nothing, but a count past the end is cut off by erase:
    // remove(3, 10) on five characters takes two, and a caret at 5 moves to 3.
    if (pos < 0 || pos >= length() || count <= 0) return;
    text_.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
    if (caret_ > length()) caret_ = length();
}

bool StringPane::has_focus() const { return host_.focused() == this; }

void StringPane::set_focus() { host_.focus(this); }

bool MemoryPaneHost::create_panes(Channel& channel, TextPane*& rx_pane, TextPane*& tx_pane) {
    // Fails one call only: the flag resets itself, and the caller's pointers are left untouched.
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
    // Must come before the erase, or focused_ would point at a freed pane. It bypasses focus(), so
    // nothing is flushed to a channel whose panes are going away.
    if (focused_ == it->second.rx.get() || focused_ == it->second.tx.get()) focused_ = nullptr;
    panes_.erase(it);
}

void MemoryPaneHost::focus(StringPane* pane) {
    StringPane* previous = focused_;
    if (previous == pane) return;
    // Moved before the flush, so the old pane's has_focus() is already false when the channel
    // writes what it held back.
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

namespace {

DateTime broken_down(const std::tm& t, int millisecond) {
    DateTime d;
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day_of_week = t.tm_wday;
    d.day = t.tm_mday;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec > 59 ? 59 : t.tm_sec;  // a leap second reads as the last ordinary one
    d.millisecond = millisecond;
    return d;
}

DateTime now(bool utc) {
    const auto point = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(point);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count() % 1000;
    std::tm t{};
    if (utc)
        gmtime_r(&seconds, &t);
    else
        localtime_r(&seconds, &t);
    // Before 1970 the remainder can be negative; -250 becomes 750.
    return broken_down(t, static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

}  // namespace

DateTime SystemClock::local_now() const { return now(false); }

DateTime SystemClock::utc_now() const { return now(true); }

bool MemorySettings::has_group(const std::string& group) const {
    // A group also exists through the groups nested in it ("Macros" through "Macros/1").
    auto holds = [&](const auto& groups) {
        if (groups.count(group) != 0) return true;
        // The slash keeps "Macros2" from counting as nested in "Macros". Keys are sorted, so if
        // any starts with the prefix, lower_bound lands on one and a single look is enough.
        const std::string prefix = group + '/';
        auto next = groups.lower_bound(prefix);
        return next != groups.end() && next->first.compare(0, prefix.size(), prefix) == 0;
    };
    return holds(dwords_) || holds(texts_);
}

std::optional<uint32_t> MemorySettings::get_dword(const std::string& group, const std::string& name) const {
    // Looks up with find, since operator[] would create the group and make has_group report it.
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

void MemorySettings::remove(const std::string& group, const std::string& name) {
    auto erase = [&](auto& groups) {
        auto g = groups.find(group);
        if (g == groups.end()) return;
        g->second.erase(name);
        // Drops a group with its last value, so has_group stops finding it.
        if (g->second.empty()) groups.erase(g);
    };
    erase(dwords_);
    erase(texts_);
}

}  // namespace vantorelle
