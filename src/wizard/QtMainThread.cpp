/*
 * Connects the queued main-thread hand-off to the Qt event loop. Wake posts an event of a private
 * type to a helper object made in the constructor. When the loop on that object's thread delivers
 * the event, the helper calls ServePending on its owner. Every other event gets the usual QObject
 * handling.
 */
#include "wizard/QtMainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <cstdio>
#include <exception>

namespace mediaconv::wizard {

namespace {
// Registered once at static initialisation, so the type cannot clash with Qt's own event types or
// any other registered one.
const QEvent::Type kServeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

class TQtMainThread::TWaker : public QObject {
 public:
  explicit TWaker(TQtMainThread& owner) : owner_(owner) {}

  bool event(QEvent* event) override {
    if (event->type() != kServeEvent) return QObject::event(event);
    try {
      owner_.ServePending();
    } catch (const std::exception& e) {
      // Nothing may unwind through the event loop; the hand-off's own waiter
      // already received the exception.
      std::fprintf(stderr, "mediaconv: a main-thread hand-off failed: %s\n", e.what());
    }
    // The serve event counts as handled even when serving threw.
    return true;
  }

 private:
  TQtMainThread& owner_;
};

TQtMainThread::TQtMainThread() : waker_(new TWaker(*this)) {}

TQtMainThread::~TQtMainThread() { delete waker_; }

// postEvent takes ownership of the event and may be called from any thread.
void TQtMainThread::Wake() { QCoreApplication::postEvent(waker_, new QEvent(kServeEvent)); }

}  // namespace mediaconv::wizard
