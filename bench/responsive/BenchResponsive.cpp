// The window while a 720p file converts: the longest gap between two turns of
// the event loop, from Next on the output page to the summary.
//   bench_responsive <720p input> <output folder>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "wizard/QuietWindow.h"
#include "wizard/Dialogs.h"
#include "wizard/FormLog.h"
#include "wizard/FormMain.h"
#include "wizard/QtMainThread.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/OutputPage.h"

using namespace mediaconv;
using namespace mediaconv::wizard;

namespace {

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_responsive <720p input> <output folder>\n");
    return 2;
  }
  // Set before QApplication is built, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir temp;
  // An edition with three formats is enough for the run; an empty EditionFile means the setup
  // failed.
  const TStartUpPaths paths = test::QuietStartUpPaths(temp.path(), "Name=Pelmora\nVersion=1\nAVI=1\nMP4=1\nMP3=1\n");
  if (paths.EditionFile.isEmpty()) return 1;

  TQtMainThread mainThread;
  TSilentDialogs dialogs;
  test::TQuietSession session;
  TFormLog log(dialogs);
  TFormMain window(paths, log, dialogs, mainThread);
  window.SetSessionServices(&session);
  // Lets the window finish its start-up before its pages are driven.
  QCoreApplication::processEvents();
  window.ShowPage(wpStep1);
  window.FileListPage()->AddFiles({QString::fromLocal8Bit(argv[1])});
  // Waits up to 60 s for the probe and listing of the one file.
  window.FileListPage()->WaitUntilAdded(60000);
  app::AppSettings& settings = window.Settings();
  settings.OutputFormatClass = 0;
  settings.OutputVideoFormat = 1;  // MP4
  settings.OutputMP4Preset = 15;   // PC standard quality, MPEG-4
  settings.OutputFileDir = QDir(argv[2]).absolutePath().toStdString() + "/";
  // Two Next clicks move the window past the file list and the output page; the conversion started
  // there is what the event loop is timed against.
  window.NextClick();
  window.NextClick();

  std::vector<qint64> gaps;
  qint64 longest = 0, longestAt = 0;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.elapsed();
  QTimer turn;
  // An interval of 0 fires on each turn of the event loop, so each recorded gap is the time
  // between two turns.
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    gaps.push_back(now - last);
    if (now - last > longest) {
      longest = now - last;
      longestAt = now;
    }
    last = now;
    // wpStep4 is the summary page, reached when the conversion is over.
    if (window.CurrentPage() == wpStep4) QCoreApplication::quit();
  });
  turn.start();
  // A 10-minute cap, so a hung conversion still ends the benchmark.
  QTimer::singleShot(600000, [] { QCoreApplication::quit(); });
  app.exec();
  // No summary means the conversion never finished, and the timings would not mean anything.
  if (gaps.empty() || window.CurrentPage() != wpStep4) return 1;
  std::sort(gaps.begin(), gaps.end());
  const qint64 total = clock.elapsed();
  std::printf(
      "run %.1f s, %zu loop turns, longest gap %lld ms (ending %.1f s before the summary), "
      "99.9th percentile %lld ms\n",
      double(total) / 1000.0, gaps.size(), longest, double(total - longestAt) / 1000.0,
      gaps[gaps.size() * 999 / 1000]);
  return 0;
}
