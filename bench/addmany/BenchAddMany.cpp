// Files given to the window on its command line, as "Open With" does: the
// longest gap of the event loop while they are added, when every row is
// listed, when every thumbnail is in, the peak resident size, and the
// resident size before the add and after Clear.
//   bench_addmany FILE...
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "wizard/QuietWindow.h"
#include "wizard/Dialogs.h"
#include "wizard/FormLog.h"
#include "wizard/FormMain.h"
#include "wizard/QtMainThread.h"
#include "wizard/pages/FileListPage.h"

using namespace mediaconv;
using namespace mediaconv::wizard;

namespace {

// Asked by the log's "&Delete Log": yes.
class TYesDialogs : public TSilentDialogs {
 public:
  TAnswer AskYesNoCancel(QWidget*, const QString&, const QString&) override { return anYes; }
};

// Megabytes of a field of /proc/self/status ("VmRSS", "VmHWM").
double StatusMegabytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_addmany FILE...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir temp;
  const TStartUpPaths paths = test::QuietStartUpPaths(temp.path(), "Name=Pelmora\nVersion=1\nAVI=1\nMP4=1\nMP3=1\n");
  if (paths.EditionFile.isEmpty()) return 1;

  QByteArrayList names;
  for (int i = 1; i < argc; ++i) names << QByteArray(argv[i]);
  TQtMainThread mainThread;
  TYesDialogs dialogs;
  test::TQuietSession session;
  TFormLog log(dialogs);
  TFormMain window(paths, log, dialogs, mainThread);
  window.SetSessionServices(&session);
  QCoreApplication::processEvents();
  TFileListPage& page = *window.FileListPage();
  malloc_trim(0);
  const double before = StatusMegabytes("VmRSS");

  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longestListing = 0, longestAll = 0, listedAt = -1, thumbnailsAt = -1;
  long turns = 0;
  // A short interval rather than 0: a loop spinning on its own timer would
  // take a core from the worker that does the adding.
  QTimer turn;
  turn.setTimerType(Qt::PreciseTimer);
  turn.setInterval(1);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    const qint64 gap = now - last;
    last = now;
    ++turns;
    longestAll = std::max(longestAll, gap);
    if (listedAt < 0) longestListing = std::max(longestListing, gap);
    if (listedAt < 0 && !page.Adding()) listedAt = now;
    if (listedAt >= 0 && !page.ThumbnailsPending()) {
      thumbnailsAt = now;
      QCoreApplication::quit();
    }
  });
  turn.start();
  QTimer::singleShot(0, [&] { window.OpenFiles(names); });
  QTimer::singleShot(900000, [] { QCoreApplication::quit(); });
  app.exec();
  turn.stop();
  const int listed = page.Count();
  const double peak = StatusMegabytes("VmHWM");

  page.Clear();
  QCoreApplication::processEvents();
  // What the heap still holds but no longer uses is given back before measuring.
  malloc_trim(0);
  const double afterClear = StatusMegabytes("VmRSS");
  // The log window keeps every line of the libraries (about 65 per file at
  // its debug level); what it holds is told apart from what the list holds.
  const long long logLines = log.Text().count('\n');
  log.DeleteLog();
  QCoreApplication::processEvents();
  malloc_trim(0);
  const double logDeleted = StatusMegabytes("VmRSS");
  std::printf(
      "add %d files: listed %d rows in %.2f s, thumbnails in %.2f s, %ld loop turns, longest gap %lld ms "
      "while "
      "listing, %lld ms in all; resident %.0f MB before, peak %.0f MB, %.0f MB after Clear, %.0f MB with the "
      "log's %lld lines deleted\n",
      int(names.size()), listed, double(listedAt) / 1000.0, double(thumbnailsAt) / 1000.0, turns,
      longestListing, longestAll, before, peak, afterClear, logDeleted, logLines);
  return listed == names.size() && thumbnailsAt >= 0 ? 0 : 1;
}
