#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace mediaconv::wizard {

// SIGTERM, SIGHUP and SIGINT end the program through the event loop, so that
// what a quit does (the settings written, a run stopped, part files removed)
// also happens when the desktop session ends by signal or the terminal closes.
// Signal dispositions are process-wide: make one, in main.
class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TTerminationSignals(QObject* parent = nullptr);
  ~TTerminationSignals() override;

 signals:
  void Received(int signalNumber);

 private:
  void ReadSignals();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace mediaconv::wizard
