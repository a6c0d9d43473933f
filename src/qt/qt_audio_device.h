// The sound card through Qt Multimedia: capture and playback at 8000 Hz mono 16-bit on the devices
// chosen by name (empty: the system default). Capture arrives in irregular chunks and is assembled
// into the engine's 2000-sample buffers; a played buffer is reported once the sink's processed
// time has passed its end. Every event is delivered later on the main loop.
// The devices in use are watched (the server's device lists, the streams' errors, and a poll): when
// one vanishes the engine hears DeviceLost, and DeviceBack once the same devices are listed again.
#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>

#include "platform/audio_device.h"
#include "platform/audio_event_queue.h"

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace vantorelle {

class QtAudioDevice : public QObject, public AudioDevice {
  public:
    QtAudioDevice(QString input_name = {}, QString output_name = {});
    ~QtAudioDevice() override;

    // Names (device description or id) used from the next open on.
    void choose(const QString& input_name, const QString& output_name);
    static QStringList input_names();
    static QStringList output_names();
    // Captured samples lost because the engine had no buffer free for them.
    long long dropped_samples() const { return dropped_samples_; }
    // Between the loss of a device in use and its return.
    bool device_lost() const { return lost_; }

    void set_listener(AudioListener* listener) override { events_.set_listener(listener); }

    bool has_input() override;
    int open_input() override;
    void add_input_buffer(int16_t* samples, int count) override;
    int start_input() override;
    void stop_input() override;
    void reset_input() override { input_buffers_.clear(); }
    void close_input() override;

    bool has_output() override;
    int open_output() override;
    int prepare_output(const int16_t*, int) override { return 0; }
    int write_output(const int16_t* samples, int count) override;
    void reset_output() override;
    void close_output() override;

    void drain(AudioDirection direction) override { events_.drain(direction); }

  private:
    struct InputBuffer {
        int16_t* samples;
        int count;
        int filled;
    };
    void post(AudioEvent event);
    void read_input();
    void pump_output();  // feeds the sink and reports the buffers it has played
    void check_presence();
    bool wanted_present(bool input) const;

    QString input_name_, output_name_;
    QAudioFormat format_;
    AudioEventQueue events_;

    std::unique_ptr<QAudioSource> source_;
    QIODevice* source_io_ = nullptr;
    std::deque<InputBuffer> input_buffers_;
    bool odd_byte_pending_ = false;
    char odd_byte_ = 0;
    long long dropped_samples_ = 0;

    std::unique_ptr<QAudioSink> sink_;
    QIODevice* sink_io_ = nullptr;
    QByteArray unwritten_;            // queued bytes the sink has not taken yet
    qint64 bytes_written_ = 0;        // into the sink since it started
    std::deque<qint64> buffer_ends_;  // byte offsets at which each queued buffer has played
    QElapsedTimer since_write_;
    QTimer output_timer_;

    QMediaDevices media_devices_;  // its change signals
    QTimer presence_timer_;
    QByteArray input_id_, output_id_;  // of the devices last opened
    bool lost_ = false;
};

}  // namespace vantorelle
