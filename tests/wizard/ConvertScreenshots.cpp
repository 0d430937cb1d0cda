// Pictures of the convert pages at work: Step1 with thumbnails of real clips,
// Step2 with each class, Step3 during a conversion, Step4, the failed-files
// window and the shutdown dialog.
//   mediaconv-convert-screenshots OUTPUT_FOLDER BIN_FOLDER
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <cstdio>

#include "convert/ConversionRun.h"
#include "engine/loader/FFLoader.h"
#include "support/Fixtures.h"
#include "ui/ImageButton.h"
#include "ui/Style.h"
#include "wizard/Dialogs.h"
#include "wizard/FormLog.h"
#include "wizard/FormMain.h"
#include "wizard/QtMainThread.h"
#include "wizard/desktop/FormShutdown.h"
#include "wizard/QuietWindow.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/FormFailedAddFile.h"
#include "wizard/pages/OutputPage.h"
#include "wizard/pages/ProgressPage.h"

using namespace mediaconv;
using namespace mediaconv::wizard;

namespace {

// Pending events are processed first, so layout and painting reach the widget before it is
// grabbed; a failed save is reported and the program goes on.
void Save(QWidget& widget, const QString& file) {
  QCoreApplication::processEvents();
  if (!widget.grab().toImage().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

// No QTest here: events are processed in slices of up to 20 ms between checks, and the last check
// gives the result.
bool WaitFor(const std::function<bool()>& done, int seconds) {
  QDeadlineTimer deadline(seconds * 1000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// A video source plus a 440 Hz tone of the same length, encoded as mpeg4 and mp2; for example, a
// seconds value of 3 appends ":duration=3" to both sources.
QString Clip(const char* name, const char* source, int seconds) {
  return QString::fromStdString(test::MediaFixture(
      name, std::string("-f lavfi -i ") + source + ":duration=" + std::to_string(seconds) +
                " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
                " -ac 2 -c:v mpeg4 -q:v 4 -c:a mp2"));
}

// A film as a collection holds them: two sound tracks and two subtitle
// tracks, each with its language.
QString FilmWithTracks(const QString& folder) {
  // Two subtitle files, each with one cue from 0.2 s to 2 s; a file that cannot be opened is
  // skipped.
  for (const char* language : {"eng", "fre"}) {
    QFile cues(folder + "/" + language + ".srt");
    if (cues.open(QIODevice::WriteOnly)) cues.write("1\n00:00:00,200 --> 00:00:02,000\nLine\n");
  }
  // The folder with a trailing slash, so the subtitle file names append directly.
  const std::string srt = (folder + "/").toStdString();
  return QString::fromStdString(test::MediaFixture(
      "shot_bars_2a_2srt.mkv",
      "-f lavfi -i smptehdbars=size=640x360:rate=25:duration=3 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
      "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=3 -i " +
          test::ShellQuote(srt + "eng.srt") + " -i " + test::ShellQuote(srt + "fre.srt") +
          " -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -ac 2 -c:v mpeg4 -q:v 4 -c:a mp2 -c:s subrip "
          "-metadata:s:a:0 language=eng -metadata:s:a:1 language=deu -metadata:s:s:0 language=eng "
          "-metadata:s:s:1 language=fre"));
}

}  // namespace

// Returns 2 for missing arguments, 1 when the edition file cannot be set up, 0 otherwise; failed
// waits and saves only print to stderr.
int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mediaconv-convert-screenshots OUTPUT_FOLDER BIN_FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  ui::ApplyApplicationStyle(app);
  // Both folders are made absolute with a trailing slash, so file names append directly.
  const QString output = QDir(argv[1]).absolutePath() + "/";
  const QString bin = QDir(argv[2]).absolutePath() + "/";
  QDir().mkpath(output);
  QTemporaryDir temp;
  // Start-up paths inside the temporary folder, built from this edition text; an empty EditionFile
  // means the setup failed.
  TStartUpPaths paths = test::QuietStartUpPaths(temp.path(),
                                                "Name=Pelmora\nVersion=2.4.1\nDownload=1\nSkin=0\nRes=\n"
                                                "AVI=1\nMP4=1\nFLV=1\nWMV=1\nMOV=1\nIPOD=1\nIPHONE=1\nIPAD=1\nPSP=1\n"
                                                "MP3=1\nWAV=1\nFLAC=1\nOGG=1\nAAC=1\n");
  if (paths.EditionFile.isEmpty()) return 1;
  paths.ExeFolder = bin;

  // The first four clips fill Step1; the last, 30 seconds at 1280x720, is kept for the Step3
  // picture.
  const QString clips[] = {
      FilmWithTracks(temp.path()),
      Clip("shot_testsrc.mkv", "testsrc2=size=320x240:rate=25", 3),
      Clip("shot_pattern.mkv", "testsrc=size=400x300:rate=25", 3),
      QString::fromStdString(test::MediaFixture(
          "shot_tone.mp3", "-f lavfi -i sine=frequency=440:duration=4 -c:a libmp3lame -b:a 128k")),
      Clip("shot_long.mkv", "testsrc2=size=1280x720:rate=25", 30)};

  TQtMainThread mainThread;
  TSilentDialogs dialogs;
  test::TQuietSession session;
  TFormLog log(dialogs);
  // The window holds the log, dialogs and main-thread helper by reference, so they are declared
  // before it and outlive it.
  TFormMain window(paths, log, dialogs, mainThread);
  window.SetSessionServices(&session);
  window.move(0, 0);
  QCoreApplication::processEvents();
  window.show();

  window.ShowPage(wpStep1);
  window.FileListPage()->AddFiles({clips[0], clips[1], clips[2], clips[3]});
  window.FileListPage()->WaitUntilIdle(60000);
  // The second row is selected so the picture shows a selection; Refresh redraws the list with it.
  window.FileListPage()->Files().Select(1);
  window.FileListPage()->Refresh();
  Save(window, output + "convert-step1-files.png");

  window.ShowPage(wpStep2);
  window.OutputPage()->LoadOutputPage();
  window.OutputPage()->FolderEdit()->setText(temp.path() + "/out/");
  const char* classes[] = {"video", "device", "audio"};
  for (int classId = 0; classId < 3; ++classId) {
    // Each click switches the page's class before the capture, in the order of the names array:
    // video, device, audio.
    window.OutputPage()->ClassButton(classId)->click();
    Save(window, output + "convert-step2-" + classes[classId] + ".png");
  }
  // Back to class 0, which the Step3 run converts into.
  window.OutputPage()->ClassButton(0)->click();

  // A long 720p clip into AVI, caught in the middle.
  window.FileListPage()->Clear();
  window.FileListPage()->AddFiles({clips[4], clips[1]});
  window.FileListPage()->WaitUntilAdded(60000);
  // The folder is set in the settings and the page reloaded afterwards, so the run that Next
  // starts uses it.
  window.Settings().OutputFileDir = (temp.path() + "/out/").toStdString();
  window.OutputPage()->LoadOutputPage();
  // One Next from Step2 starts the conversion.
  window.NextClick();
  if (!WaitFor(
          [&] {
            auto* item = window.ProgressPage()->ProgressList()->topLevelItem(0);
            // Column 3 text such as "42%" loses its sign and must reach 15; text that is not a
            // number reads as 0 and keeps the wait going.
            return item && item->text(3).remove('%').toInt() >= 15;
          },
          120))
    std::fprintf(stderr, "no progress to show\n");
  Save(window, output + "convert-step3-progress.png");
  // Cancelled instead of waiting for 30 seconds of video, so the summary shows the cancelled run.
  if (window.ConversionRun()) window.ConversionRun()->Cancel();
  WaitFor([&] { return window.CurrentPage() == wpStep4; }, 60);
  Save(window, output + "convert-step4-summary.png");

  // Two sample failure lines shown in the failed-files window, parented to the main window.
  TFormFailedAddFile failed({"/home/ana/Videos/broken.avi: Invalid data found when processing input",
                             "/home/ana/Music/notes.mp3: No such file or directory"},
                            {}, &window);
  failed.show();
  Save(failed, output + "convert-failed-files.png");
  failed.hide();

  TFormShutdown shutdown("Pelmora", &window);
  shutdown.show();
  // Three ticks, so the picture shows the countdown a few steps in.
  for (int tick = 0; tick < 3; ++tick) shutdown.Tick();
  Save(shutdown, output + "convert-shutdown.png");
  shutdown.hide();

  window.close();
  std::printf("screenshots in %s\n", qPrintable(output));
  return 0;
}
