/*
 * Shows a running conversion's preview frames in a tool window that can be dragged by any point
 * inside it. Install registers a factory, and the engine creates one TPreviewer per task through
 * it. Show runs on the task's thread: it turns the bitmap into a QImage there and posts a closure
 * that draws it on the main thread. The window and the Closed flag live in a shared TState, and
 * every posted closure holds its own copy of that pointer, so queued work stays valid after the
 * TPreviewer is gone. Closed is atomic because the label's close event sets it on the main thread
 * while Show reads it on the task's thread.
 */
#include "wizard/pages/Previewer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "app/TimeText.h"
#include "wizard/pages/FileListModel.h"

namespace mediaconv::wizard {
namespace {

// Dragged by any point inside; tells when the user closed it.
class TPreviewLabel : public QLabel {
 public:
  explicit TPreviewLabel(std::function<void()> closed) : closed_(std::move(closed)) {
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setObjectName("Previewer");
  }

 protected:
  // Stores the press point's offset from the window's top-left corner. For example, with the
  // window at (100,100) and a press at (130,140), grab_ is (30,40); dragging the mouse to
  // (200,200) then moves the window to (170,160).
  void mousePressEvent(QMouseEvent* event) override { grab_ = event->globalPosition().toPoint() - pos(); }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - grab_);
  }
  // Reports the close before the default handling; with WA_DeleteOnClose the label is deleted
  // afterwards, and the QPointer in TState turns null.
  void closeEvent(QCloseEvent* event) override {
    closed_();
    QLabel::closeEvent(event);
  }

 private:
  std::function<void()> closed_;
  QPoint grab_;
};

}  // namespace

// Shared by the previewer and every closure it posts, so each of them sees the same window and
// flag.
struct TPreviewer::TState {
  std::atomic<bool> Closed{false};
  QPointer<TPreviewLabel> Window;  // main thread only
};

TPreviewer::TPreviewer(app::TMainThread& mainThread)
    : mainThread_(mainThread), state_(std::make_shared<TState>()) {}

// Deletion is posted rather than done here so the widget is only touched on the main thread; the
// captured copy of state keeps the window pointer alive until then.
TPreviewer::~TPreviewer() {
  mainThread_.Post([state = state_] {
    if (state->Window) state->Window->deleteLater();
  });
}

// A false return tells the engine that the user closed the window and no more frames are wanted. A
// null image is dropped but still returns true, so later frames keep coming.
bool TPreviewer::Show(const engine::TBitmap& bitmap, int64_t pts) {
  if (state_->Closed) return false;
  QImage image = BitmapImage(bitmap);
  if (image.isNull()) return true;
  mainThread_.Post([state = state_, image = std::move(image), pts] {
    // Checked again because the user may have closed the window after this closure was posted.
    if (state->Closed) return;
    if (!state->Window) {
      // The window is made on the first frame and centred on it. On a 1920x1080 screen with a
      // 640x360 frame, the centre (959,539) minus (320,180) puts the top-left at (639,359).
      // Resizing happens only here, so later frames keep the first size.
      state->Window = new TPreviewLabel([state] { state->Closed = true; });
      state->Window->setAttribute(Qt::WA_DeleteOnClose);
      state->Window->resize(image.size());
      if (QScreen* screen = QGuiApplication::primaryScreen())
        state->Window->move(screen->geometry().center() - QPoint(image.width() / 2, image.height() / 2));
      state->Window->show();
    }
    state->Window->setPixmap(QPixmap::fromImage(image));
    state->Window->setWindowTitle(QString::fromStdString(app::MicrosecondsText(pts)));
  });
  return true;
}

void TPreviewer::Install(app::TMainThread& mainThread) {
  // The factory captures mainThread by reference, so the main thread object must outlive every
  // previewer the factory makes.
  engine::SetPreviewWindowFactory([&mainThread] { return std::make_unique<TPreviewer>(mainThread); });
}

}  // namespace mediaconv::wizard
