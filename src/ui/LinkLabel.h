#pragma once
#include <QLabel>

namespace mediaconv::ui {

// A label that acts as a link: hand cursor, underline under the mouse,
// Clicked on release.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text = {}, QWidget* parent = nullptr);

  // In the Tab order, underlined while it has the focus, Enter or Space
  // clicks it: for links that are the only way to an action.
  void SetKeyboardReachable(bool reachable);

 signals:
  void Clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SetUnderline(bool underline);

  bool hovered_ = false;
};

}  // namespace mediaconv::ui
