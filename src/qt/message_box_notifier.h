// The operator's messages as message boxes owned by the main window. They do not block: a sound
// error raised inside an audio notification must not run a nested event loop there. Each message
// is also written to the standard error stream.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/notifier.h"

namespace vantorelle {

class MessageBoxNotifier : public Notifier {
  public:
    explicit MessageBoxNotifier(QWidget* owner = nullptr) : owner_(owner) {}
    void set_owner(QWidget* owner) { owner_ = owner; }
    void message(const std::string& caption, const std::string& text, NoticeIcon icon) override;

  private:
    QPointer<QWidget> owner_;
};

}  // namespace vantorelle
