// The system's resume from sleep (logind's PrepareForSleep signal on the system bus, where there is
// one): calls `on_resume` after every wake-up.
#pragma once

#include <QObject>
#include <functional>

namespace vantorelle {

class SleepWatcher : public QObject {
    Q_OBJECT
  public:
    SleepWatcher();
    bool connected() const { return connected_; }
    std::function<void()> on_resume;

  private slots:
    void prepare_for_sleep(bool going_to_sleep);

  private:
    bool connected_ = false;
};

}  // namespace vantorelle
