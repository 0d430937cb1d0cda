/*
 * Turns termination signals into a Qt signal with a self-pipe. The handler writes the signal
 * number as one byte into a non-blocking pipe. A notifier on the read end wakes the event loop,
 * and ReadSignals then emits Received once per byte it drains.
 */
#include "wizard/desktop/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>

namespace mediaconv::wizard {
namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

// The handler may only write to a descriptor; the loop reads the other end.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int signalNumber) {
  // The handler may interrupt code that is about to read errno, so the value is put back
  // afterwards.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
  // Without a pipe no handler is installed, and the signals keep their default action.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TTerminationSignals::ReadSignals);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART restarts system calls the signal interrupts instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : kSignals) ::sigaction(signalNumber, &action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  if (!notifier_) return;
  // Default actions come back before the pipe closes, so a late signal cannot write to a closed
  // descriptor.
  for (const int signalNumber : kSignals) std::signal(signalNumber, SIG_DFL);
  notifier_.reset();
  ::close(gSignalPipe[0]);
  ::close(gSignalPipe[1]);
  // Reset so that a later object starts from a clean state.
  gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TTerminationSignals::ReadSignals() {
  unsigned char byte = 0;
  while (::read(gSignalPipe[0], &byte, 1) == 1) emit Received(byte);
}

}  // namespace mediaconv::wizard
