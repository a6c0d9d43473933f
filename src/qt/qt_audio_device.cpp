/*
 * Moves 16-bit mono samples between Qt's audio streams and buffers supplied by the engine, and
 * reports progress as queued events. For capture, the input is opened, given buffers and started;
 * arriving data fills the front buffer, which is then reported and removed. For playback, samples
 * collect in unwritten_ and a timer feeds them to the sink, reporting each buffer once its last
 * byte has been played. Both directions share lost_, which blocks opening from the moment a device
 * in use disappears until the wanted input and output are both present.
 */
#include "qt/qt_audio_device.h"

#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#include <cstring>

namespace vantorelle {
namespace {

// 8000 samples a second, one channel, two bytes each. Buffer sizes and playback times are computed
// from it, so it must change together with format_.
constexpr int kBytesPerSecond = 16000;
constexpr int kOutputPollMs = 10;
constexpr int kIdleGraceMs = 300;
// The device lists are also polled: a change signal may be missed, or the server may move a stream
// of a vanished device to another one without any stream error.
constexpr int kPresencePollMs = 500;
// Error codes in the messages: the device could not be opened or started.
constexpr int kErrorNoDevice = 2;
constexpr int kErrorFormat = 32;
constexpr int kErrorOpen = 4;

// An empty or unmatched name yields the fallback. Opening passes the system default there, while
// the presence check passes a null device to learn whether the named one really exists.
QAudioDevice find_device(const QList<QAudioDevice>& devices, const QAudioDevice& fallback,
                         const QString& name) {
    if (!name.isEmpty()) {
        // The id (the sound server's own name) first: several devices may share a description.
        for (const QAudioDevice& d : devices)
            if (QString::fromUtf8(d.id()) == name) return d;
        for (const QAudioDevice& d : devices)
            if (d.description() == name) return d;
    }
    return fallback;
}

bool listed(const QList<QAudioDevice>& devices, const QByteArray& id) {
    for (const QAudioDevice& d : devices)
        if (d.id() == id) return true;
    return false;
}

bool stream_failed(QAudio::State state, QAudio::Error error) {
    // An ordinary stop() also ends in StoppedState but without an error, so it doesn't count as a
    // failure.
    return state == QAudio::StoppedState && error != QAudio::NoError;
}

QStringList names_of(const QList<QAudioDevice>& devices) {
    QStringList names;
    for (const QAudioDevice& d : devices) names << d.description();
    return names;
}

}  // namespace

QtAudioDevice::QtAudioDevice(QString input_name, QString output_name)
    : input_name_(std::move(input_name)), output_name_(std::move(output_name)) {
    format_.setSampleRate(8000);
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Int16);
    output_timer_.setInterval(kOutputPollMs);
    connect(&output_timer_, &QTimer::timeout, this, [this] { pump_output(); });
    presence_timer_.setInterval(kPresencePollMs);
    connect(&presence_timer_, &QTimer::timeout, this, [this] { check_presence(); });
    connect(&media_devices_, &QMediaDevices::audioInputsChanged, this, [this] { check_presence(); });
    connect(&media_devices_, &QMediaDevices::audioOutputsChanged, this, [this] { check_presence(); });
    presence_timer_.start();
}

QtAudioDevice::~QtAudioDevice() {
    // The listener is detached before the streams stop, so nothing they cause reaches it during
    // destruction.
    events_.set_listener(nullptr);
    if (source_) source_->stop();
    if (sink_) sink_->stop();
}

void QtAudioDevice::choose(const QString& input_name, const QString& output_name) {
    input_name_ = input_name;
    output_name_ = output_name;
    // Other devices chosen: what comes back is found by the new names.
    input_id_.clear();
    output_id_.clear();
}

QStringList QtAudioDevice::input_names() {
    return names_of(QMediaDevices::audioInputs());
}

QStringList QtAudioDevice::output_names() {
    return names_of(QMediaDevices::audioOutputs());
}

void QtAudioDevice::post(AudioEvent event) {
    // Each push is paired with one queued delivery, so events keep their order and the listener
    // never runs inside the function that posted them.
    events_.push(event);
    QMetaObject::invokeMethod(
        this, [this] { events_.deliver_next(); }, Qt::QueuedConnection);
}

// ---- presence ----

bool QtAudioDevice::wanted_present(bool input) const {
    // The most exact knowledge wins: the id of the device last opened, then the chosen name, then
    // whether the system has a default at all.
    const QList<QAudioDevice> devices = input ? QMediaDevices::audioInputs() : QMediaDevices::audioOutputs();
    const QByteArray& id = input ? input_id_ : output_id_;
    const QString& name = input ? input_name_ : output_name_;
    if (!id.isEmpty()) return listed(devices, id);
    if (name.isEmpty())
        return !(input ? QMediaDevices::defaultAudioInput() : QMediaDevices::defaultAudioOutput()).isNull();
    return !find_device(devices, QAudioDevice(), name).isNull();
}

void QtAudioDevice::check_presence() {
    if (lost_) {
        // Both directions must be available before the return is announced, so one returning half
        // of a sound card is not enough.
        if (!wanted_present(true) || !wanted_present(false)) return;
        lost_ = false;
        post(AudioEvent::DeviceBack);
        return;
    }
    // Only a direction with a stream can be lost; a missing output is no loss while nothing is
    // open on it.
    const bool input_gone = source_ && !listed(QMediaDevices::audioInputs(), input_id_);
    const bool output_gone = sink_ && !listed(QMediaDevices::audioOutputs(), output_id_);
    if (!input_gone && !output_gone) return;
    // The flag is set before posting and turns later checks into a wait for the return, so one
    // loss gives one event.
    lost_ = true;
    post(AudioEvent::DeviceLost);
}

// ---- capture ----

bool QtAudioDevice::has_input() {
    return !QMediaDevices::audioInputs().isEmpty();
}

int QtAudioDevice::open_input() {
    if (lost_) return kErrorNoDevice;  // not another device in its place
    const QAudioDevice device =
        find_device(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), input_name_);
    if (device.isNull()) return kErrorNoDevice;
    if (!device.isFormatSupported(format_)) return kErrorFormat;
    source_ = std::make_unique<QAudioSource>(device, format_);
    // 8000 bytes, or half a second of sound, which bridges short delays of the event loop.
    source_->setBufferSize(kBytesPerSecond / 2);
    // The id of the device actually opened is kept, so a default chosen by the system is also
    // recognised when it disappears.
    input_id_ = device.id();
    connect(source_.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        // A stream error alone doesn't announce a loss; it only prompts an immediate look at the
        // device lists.
        if (source_ && stream_failed(state, source_->error())) check_presence();
    });
    odd_byte_pending_ = false;
    post(AudioEvent::InputOpen);
    return 0;
}

void QtAudioDevice::add_input_buffer(int16_t* samples, int count) {
    // The memory stays the caller's and must remain valid until the buffer is reported full or the
    // input is closed. The count is in samples, not bytes.
    input_buffers_.push_back({samples, count, 0});
}

int QtAudioDevice::start_input() {
    if (!source_) return kErrorOpen;
    source_io_ = source_->start();
    if (!source_io_ || source_->error() != QAudio::NoError) {
        // Cleared so that read_input does not use a stream that failed to start.
        source_io_ = nullptr;
        return kErrorOpen;
    }
    connect(source_io_, &QIODevice::readyRead, this, [this] { read_input(); });
    return 0;
}

void QtAudioDevice::read_input() {
    if (!source_io_) return;
    const QByteArray data = source_io_->readAll();
    const char* bytes = data.constData();
    qsizetype left = data.size();
    // With 5 bytes arriving and a buffer of 2 samples in front, 4 bytes fill it and it is
    // reported. The fifth waits in odd_byte_ if another buffer is queued, and the next chunk's
    // first byte completes that sample.
    while (left > 0) {
        if (input_buffers_.empty()) {  // the engine has no buffer free: the rest is lost
            // Counted in whole samples, two bytes each; the status line shows the total.
            dropped_samples_ += left / 2;
            return;
        }
        InputBuffer& buffer = input_buffers_.front();
        auto* target = reinterpret_cast<char*>(buffer.samples) + 2 * buffer.filled;
        if (odd_byte_pending_) {
            // A sample split across two chunks.
            target[0] = odd_byte_;
            target[1] = bytes[0];
            odd_byte_pending_ = false;
            ++bytes;
            --left;
            ++buffer.filled;
        } else if (left == 1) {
            odd_byte_ = bytes[0];
            odd_byte_pending_ = true;
            return;
        } else {
            const qsizetype samples = std::min<qsizetype>(left / 2, buffer.count - buffer.filled);
            std::memcpy(target, bytes, static_cast<std::size_t>(samples * 2));
            bytes += samples * 2;
            left -= samples * 2;
            buffer.filled += static_cast<int>(samples);
        }
        if (buffer.filled == buffer.count) {
            // The entry is removed before the event is posted, and the reference to it is not used
            // afterwards.
            input_buffers_.pop_front();
            post(AudioEvent::InputData);
        }
    }
}

void QtAudioDevice::stop_input() {
    // Disconnected before the stop, so late data cannot start another read.
    if (source_io_) disconnect(source_io_, nullptr, this, nullptr);
    source_io_ = nullptr;
    // The source itself is kept, so start_input can run again without reopening.
    if (source_) source_->stop();
}

void QtAudioDevice::close_input() {
    stop_input();
    source_.reset();
    // Buffers still waiting are forgotten without an InputData event; the caller learns of it from
    // InputClose alone.
    input_buffers_.clear();
    post(AudioEvent::InputClose);
}

// ---- playback ----

bool QtAudioDevice::has_output() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

int QtAudioDevice::open_output() {
    if (lost_) return kErrorNoDevice;
    const QAudioDevice device =
        find_device(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), output_name_);
    if (device.isNull()) return kErrorNoDevice;
    if (!device.isFormatSupported(format_)) return kErrorFormat;
    sink_ = std::make_unique<QAudioSink>(device, format_);
    // 4000 bytes, or a quarter of a second.
    sink_->setBufferSize(kBytesPerSecond / 4);
    output_id_ = device.id();
    connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (sink_ && stream_failed(state, sink_->error())) check_presence();
    });
    sink_io_ = sink_->start();
    if (!sink_io_) {
        sink_.reset();
        return kErrorOpen;
    }
    unwritten_.clear();
    // bytes_written_ and the entries of buffer_ends_ are positions on one scale that starts with
    // the stream, so they are reset together.
    bytes_written_ = 0;
    buffer_ends_.clear();
    since_write_.start();
    output_timer_.start();
    post(AudioEvent::OutputOpen);
    return 0;
}

int QtAudioDevice::write_output(const int16_t* samples, int count) {
    if (!sink_) return kErrorOpen;
    unwritten_.append(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(count) * 2);
    // The end counts everything ahead of it: with 1000 bytes written and 200 waiting, 100 new
    // samples raise the waiting bytes to 400 and the end is 1400.
    buffer_ends_.push_back(bytes_written_ + static_cast<qint64>(unwritten_.size()));
    // The first bytes go out at once instead of waiting for the next timer tick.
    pump_output();
    return 0;
}

void QtAudioDevice::pump_output() {
    if (!sink_ || !sink_io_) return;
    while (!unwritten_.isEmpty()) {
        const qsizetype room = sink_->bytesFree();
        // A full sink is normal; the rest stays in unwritten_ for the next tick.
        if (room <= 0) break;
        const qint64 n = sink_io_->write(unwritten_.constData(), std::min(room, unwritten_.size()));
        if (n <= 0) break;
        unwritten_.remove(0, n);
        bytes_written_ += n;
        since_write_.restart();
    }
    // What the sink has played, in bytes; once it has taken everything and gone idle, all of it.
    qint64 played = sink_->processedUSecs() * kBytesPerSecond / 1000000;
    // A sink that ran dry and stays idle long after the data should have played has played it all
    // (its processed time may stop short of the end by a fraction of a period).
    if (unwritten_.isEmpty() && sink_->state() == QAudio::IdleState && !buffer_ends_.empty()) {
        // With 8000 bytes written and 7840 reported as played, 160 bytes remain, which is 10 ms.
        // With the grace time, the sink must be left without a write for more than 310 ms.
        const qint64 due_ms = (bytes_written_ - played) * 1000 / kBytesPerSecond + kIdleGraceMs;
        if (since_write_.elapsed() > due_ms) played = bytes_written_;
    }
    // Rounded down to a whole sample.
    played -= played % 2;
    // Several short buffers may finish within one tick, and each gets its own event, oldest first.
    while (!buffer_ends_.empty() && buffer_ends_.front() <= played) {
        buffer_ends_.pop_front();
        post(AudioEvent::OutputDone);
    }
}

void QtAudioDevice::reset_output() {
    // A stream whose device has gone may never answer the flush, and the sink waits for it.
    if (sink_ && !lost_) sink_->reset();
    unwritten_.clear();
    // Buffers that were cut off are reported as done as well, so the engine gets back every one it
    // handed over.
    while (!buffer_ends_.empty()) {
        buffer_ends_.pop_front();
        post(AudioEvent::OutputDone);
    }
    if (sink_ && !lost_) {
        // Still open: play whatever comes next from the start again.
        sink_io_ = sink_->start();
        // The sink's processed time begins again with the new start, so the written position must
        // too, or no later buffer would match it.
        bytes_written_ = 0;
    }
}

void QtAudioDevice::close_output() {
    output_timer_.stop();
    if (sink_) sink_->stop();
    sink_io_ = nullptr;
    sink_.reset();
    unwritten_.clear();
    // Unlike reset_output, this drops pending buffers without OutputDone events.
    buffer_ends_.clear();
    post(AudioEvent::OutputClose);
}

}  // namespace vantorelle
