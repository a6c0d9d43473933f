// A dialog description on screen: a 240 x 240 pixel top-most QDialog whose controls are placed
// absolutely (dialog units scaled by the dialog font), with the shared stretching and OK/Cancel
// placement on every resize. OK accepts, Cancel rejects.
#pragma once

#include <QDialog>
#include <QMap>

#include "model/dialog_builder.h"

namespace vantorelle {

class DialogWindow : public QDialog {
  public:
    DialogWindow(const DialogBuilder& builder, QWidget* owner);

    QWidget* control(int id) const { return controls_.value(id, nullptr); }
    QString text(int id) const;
    void set_text(int id, const QString& text);
    const DialogBuilder& builder() const { return builder_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    DialogBuilder builder_;
    QMap<int, QWidget*> controls_;
};

}  // namespace vantorelle
