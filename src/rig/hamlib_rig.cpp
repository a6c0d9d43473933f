/*
 * A single worker thread uses the rig handle, while callers leave settings, a generation number
 * and push-to-talk requests under the mutex and wake it. Each pass of its loop deals with a
 * changed generation first, then quitting, connecting, push-to-talk and a due poll, and sleeps
 * only when nothing is pending. The mutex is released around the library calls that talk to the
 * rig, so the generation is compared again before a new link or a poll result is published.
 */
#include "rig/hamlib_rig.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <chrono>

namespace vantorelle {
namespace {

// Called by the library once per model; data is the vector that hamlib_models() passed in.
int collect_model(const struct rig_caps* caps, rig_ptr_t data) {
    auto* out = static_cast<std::vector<RigModelInfo>*>(data);
    out->push_back({static_cast<int32_t>(caps->rig_model), caps->mfg_name ? caps->mfg_name : "",
                    caps->model_name ? caps->model_name : ""});
    return 1;  // go on
}

void quiet_library() {
    // The model list and each HamlibRig come through here, but the backends need loading only once
    // per process.
    static std::once_flag once;
    std::call_once(once, [] {
        rig_set_debug(RIG_DEBUG_NONE);
        rig_load_all_backends();
    });
}

void set_conf(RIG* rig, const char* name, const std::string& value) {
    const token_t token = rig_token_lookup(rig, name);
    if (token != RIG_CONF_END) rig_set_conf(rig, token, value.c_str());  // a model without it ignores it
}

// The library's words for an error code: the last line of its text (which may carry a trace before).
std::string why(int code) {
    const char* text = rigerror2(code);
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    // The trailing line ends had to go first, or this search would find the final one and leave
    // nothing.
    if (const std::size_t line = s.find_last_of('\n'); line != std::string::npos) s.erase(0, line + 1);
    return s.empty() ? "error " + std::to_string(code) : s;
}

// Errors that mean the rig cannot be reached (switched off, unplugged, the daemon gone), as against a
// command it refuses or does not have.
bool link_error(int rc) {
    // The library returns its codes negated while the constants are positive, so both signs are
    // accepted.
    const int e = rc < 0 ? -rc : rc;
    return e == RIG_ETIMEOUT || e == RIG_EIO || e == RIG_EPROTO || e == RIG_BUSERROR || e == RIG_EPOWER;
}

// The reverse CW and RTTY modes count as lower sideband; a mode that is neither in this list nor
// "none", FM for example, counts as upper.
RigSideband sideband_of(rmode_t mode) {
    if (mode & (RIG_MODE_LSB | RIG_MODE_PKTLSB | RIG_MODE_ECSSLSB | RIG_MODE_CWR | RIG_MODE_RTTYR))
        return RigSideband::Lower;
    if (mode == RIG_MODE_NONE) return RigSideband::Unknown;
    return RigSideband::Upper;
}

// One open connection; the handle lives only on the worker thread.
struct Link {
    RIG* rig = nullptr;
    bool open = false;

    // Drops any earlier handle first. On failure the handle is gone again and problem says why.
    // The options have to be set before rig_open(), which acts on them.
    bool connect(const RigSettings& s, std::string& problem) {
        close();
        rig = rig_init(static_cast<rig_model_t>(s.model));
        if (!rig) {
            problem = "the Hamlib library has no model " + std::to_string(s.model);
            return false;
        }
        set_conf(rig, "rig_pathname", s.port);
        if (s.speed > 0) set_conf(rig, "serial_speed", std::to_string(s.speed));
        // The control lines stay low from the moment the port opens unless they key the transmitter.
        set_conf(rig, "dtr_state", s.ptt == kRigPttDtr ? "Unset" : "OFF");
        set_conf(rig, "rts_state", s.ptt == kRigPttRts ? "Unset" : "OFF");
        set_conf(rig, "ptt_type", s.ptt == kRigPttDtr ? "DTR" : s.ptt == kRigPttRts ? "RTS" : "RIG");
        // One second and no repeats keep a call to a silent rig short, so the worker soon gets
        // back to waiting requests.
        set_conf(rig, "timeout", "1000");
        set_conf(rig, "retry", "0");
        const int rc = rig_open(rig);
        if (rc != RIG_OK) {
            problem = "the connection does not open (" + why(rc) + ")";
            close();
            return false;
        }
        open = true;
        return true;
    }

    void close() {
        if (!rig) return;
        // A handle that never opened is only freed, not closed. Clearing both members makes a
        // second close() harmless.
        if (open) rig_close(rig);
        rig_cleanup(rig);
        rig = nullptr;
        open = false;
    }
};

}  // namespace

std::vector<RigModelInfo> hamlib_models() {
    quiet_library();
    std::vector<RigModelInfo> out;
    rig_list_foreach(collect_model, &out);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.model < b.model; });
    return out;
}

std::string hamlib_version() {
    return std::string(hamlib_version2);
}

HamlibRig::HamlibRig() {
    quiet_library();
    worker_ = std::thread([this] { run(); });
}

// The new generation sends the worker through its release branch before it sees quit_, so a keyed
// rig is let go first. The lock must end before the join, because the worker needs the mutex to
// finish.
HamlibRig::~HamlibRig() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        want_ptt_ = false;
        ++ptt_request_;
        ++generation_;
        wake_.notify_all();
    }
    worker_.join();
}

// The generation changes even for identical settings, which forces a reconnection. want_ptt_ is
// left alone, so a request standing at that moment is carried out on the new link.
void HamlibRig::start(const RigSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    ++generation_;
    status_ = RigStatus{};
    status_.running = true;
    cm108_.configure(settings.cm108_device, settings.cm108_line);
    wake_.notify_all();
}

void HamlibRig::stop() {
    std::lock_guard lock(mutex_);
    // The worker has no part in the CM108 line, so it is lowered here, and before close(), which
    // does not lower it. A rig keyed over CAT is released by the worker when it sees the new
    // generation.
    if (want_ptt_ && settings_.ptt == kRigPttCm108) cm108_.set(false, nullptr);
    cm108_.close();
    want_ptt_ = false;
    ++ptt_request_;
    ++generation_;
    status_.running = false;
    wake_.notify_all();
}

void HamlibRig::set_intervals(int poll_ms, int retry_ms) {
    // No wake-up is sent, so a wait already under way keeps its old end.
    std::lock_guard lock(mutex_);
    poll_ms_ = poll_ms;
    retry_ms_ = retry_ms;
}

// True means the state was confirmed. Over CAT, false may also mean that the request is merely
// queued: with no wait, or with no connection yet, the worker carries it out later.
bool HamlibRig::set_ptt(bool on, int wait_ms) {
    std::unique_lock lock(mutex_);
    if (!status_.running) return false;
    want_ptt_ = on;
    if (settings_.ptt == kRigPttCm108) {
        std::string problem;
        const bool ok = cm108_.set(on, &problem);
        status_.ptt = ok ? on : false;
        if (!ok) status_.problem = problem;
        return ok;
    }
    const uint64_t request = ++ptt_request_;
    wake_.notify_all();
    if (wait_ms <= 0 || !status_.connected) return false;
    confirmed_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                        [&] { return ptt_done_ >= request || !status_.connected; });
    // A newer request may have been answered in the meantime, which also satisfies the count, so
    // the state itself is compared as well.
    return ptt_done_ >= request && status_.ptt == on;
}

RigStatus HamlibRig::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void HamlibRig::run() {
    using Clock = std::chrono::steady_clock;
    Link link;
    uint64_t generation = 0;
    bool running = false;
    bool rig_keyed = false;  // what the rig was last told
    Clock::time_point next_poll{}, next_try{};
    std::unique_lock lock(mutex_);
    for (;;) {
        // The lock is dropped in this branch, so it loops back to catch a start() or stop() that
        // came in during the release.
        if (generation != generation_) {
            // New settings or a stop: release the transmitter, then the connection.
            generation = generation_;
            lock.unlock();
            if (link.open && rig_keyed) rig_set_ptt(link.rig, RIG_VFO_CURR, RIG_PTT_OFF);
            link.close();
            lock.lock();
            rig_keyed = false;
            running = status_.running && !quit_;
            next_try = next_poll = Clock::now();
            continue;
        }
        if (quit_) break;
        if (!running) {
            // No predicate is needed: after any wake-up, spurious ones included, the loop checks
            // everything again.
            wake_.wait(lock);
            continue;
        }
        // A copy, because start() may replace settings_ while the lock is dropped.
        const RigSettings settings = settings_;
        if (!link.open) {
            if (Clock::now() < next_try) {
                wake_.wait_until(lock, next_try);
                continue;
            }
            std::string problem;
            lock.unlock();
            const bool ok = link.connect(settings, problem);
            lock.lock();
            // The settings changed during the connection attempt; the branch at the top closes
            // this link before it is ever reported as connected.
            if (generation != generation_) continue;
            if (!ok) {
                status_.connected = false;
                status_.frequency_known = false;
                ++status_.attempts;
                status_.problem = problem;
                next_try = Clock::now() + std::chrono::milliseconds(retry_ms_);
                confirmed_.notify_all();
                continue;
            }
            status_.connected = true;
            status_.attempts = 0;
            status_.problem.clear();
            rig_keyed = false;
            // Request numbers start at 1, so once anything was requested the fresh link is told
            // the current state, even if that is "off".
            ptt_done_ = 0;  // the standing request is carried out below
            next_poll = Clock::now();
        }
        // Push-to-talk comes first: a transmission waits for it.
        const bool cat_ptt = settings.ptt != kRigPttCm108;
        int rc = RIG_OK;
        // A new request is sent even when it repeats the current state; the second test catches a
        // rig whose last order differs from what is wanted.
        if (cat_ptt && (ptt_done_ < ptt_request_ || want_ptt_ != rig_keyed)) {
            const bool want = want_ptt_;
            // Taken together with want before unlocking. If request 6 arrives while 5 is being
            // sent, ptt_done_ becomes 5 and the next pass sends 6.
            const uint64_t request = ptt_request_;
            lock.unlock();
            rc = rig_set_ptt(link.rig, RIG_VFO_CURR, want ? RIG_PTT_ON : RIG_PTT_OFF);
            lock.lock();
            if (rc == RIG_OK || !link_error(rc)) {
                // A refusal is the answer: the waiter learns it, the link stays up.
                status_.ptt = rc == RIG_OK ? want : false;
                if (rc != RIG_OK) status_.problem = "push-to-talk refused (" + why(rc) + ")";
                ptt_done_ = request;
                rig_keyed = want;  // what it was told: not asked again until the station asks again
                confirmed_.notify_all();
                rc = RIG_OK;
            }
        }
        if (rc == RIG_OK && generation == generation_ && Clock::now() >= next_poll) {
            freq_t freq = 0;
            rmode_t mode = RIG_MODE_NONE;
            pbwidth_t width = 0;
            lock.unlock();
            rc = rig_get_freq(link.rig, RIG_VFO_CURR, &freq);
            if (rc == RIG_OK) {
                // A model that cannot tell its mode is taken as upper sideband, as the data modes use.
                if (rig_get_mode(link.rig, RIG_VFO_CURR, &mode, &width) != RIG_OK) mode = RIG_MODE_USB;
            }
            lock.lock();
            if (generation == generation_ && !link_error(rc)) {
                // A rig that cannot tell its frequency stays connected, its dial unknown.
                status_.frequency_known = rc == RIG_OK && freq > 0;
                // Adding a half rounds to whole hertz: 14074000.6 becomes 14074001.
                status_.dial_hz = rc == RIG_OK ? static_cast<int64_t>(freq + 0.5) : 0;
                // If the rig refused the frequency, the mode was not asked for and the sideband
                // becomes Unknown.
                status_.sideband = sideband_of(mode);
                rc = RIG_OK;
            }
            // Counted from the end of the poll, so a slow rig is not polled back to back.
            next_poll = Clock::now() + std::chrono::milliseconds(poll_ms_);
        }
        if (generation != generation_) continue;
        if (rc != RIG_OK) {
            // The rig went away (switched off, unplugged, the daemon stopped): start over.
            lock.unlock();
            link.close();
            lock.lock();
            status_.connected = false;
            status_.frequency_known = false;
            status_.ptt = false;
            // The break itself counts as the first failure; failed reconnections add to it and a
            // success resets it to 0.
            status_.attempts = 1;
            status_.problem = "the connection broke (" + why(rc) + ")";
            rig_keyed = false;
            next_try = Clock::now() + std::chrono::milliseconds(retry_ms_);
            confirmed_.notify_all();
            continue;
        }
        // A request that came in while the lock was dropped has already spent its wake-up, so
        // sleeping now would delay it until the next poll.
        if (!cat_ptt || (ptt_done_ >= ptt_request_ && want_ptt_ == rig_keyed)) wake_.wait_until(lock, next_poll);
    }
    lock.unlock();
    if (link.open && rig_keyed) rig_set_ptt(link.rig, RIG_VFO_CURR, RIG_PTT_OFF);
    link.close();
}

}  // namespace vantorelle
