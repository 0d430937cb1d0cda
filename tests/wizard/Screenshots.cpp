// Pictures of every page, the help menu, the log window and the About window
// for two editions and two skins: mediaconv-screenshots OUTPUT_FOLDER BIN_FOLDER
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <cstdio>

#include "app/FormatFlags.h"
#include "convert/FileList.h"
#include "support/Fixtures.h"
#include "ui/ImageButton.h"
#include "ui/Style.h"
#include "wizard/Dialogs.h"
#include "wizard/FormAbout.h"
#include "wizard/FormLog.h"
#include "wizard/FormMain.h"
#include "wizard/FormQuality.h"
#include "wizard/QtMainThread.h"
#include "wizard/pages/DownloadPage.h"
#include "wizard/pages/DownloadSummaryPage.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/LinkPage.h"
#include "wizard/pages/OutputPage.h"
#include "wizard/pages/ProgressPage.h"
#include "wizard/pages/SummaryPage.h"

using namespace mediaconv;
using namespace mediaconv::wizard;

namespace {

struct TEdition {
  const char* slug;
  QStringList keys;
};

const char* const kPageNames[] = {"1-mode",    "2-files", "3-output",   "4-progress",
                                  "5-summary", "6-links", "7-download", "8-download-summary"};

// The format comes from the suffix. A failed write is only reported on stderr: the run goes on and
// still exits 0.
void Save(const QImage& image, const QString& file) {
  if (!image.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

// Declared here because FillSamples, above its definition, calls it.
void FillDownload(TDownloadPage& page);

// A user's clips, made at the time in a home of the pictures' own, so the
// list shows real thumbnails and durations.
QStringList SampleClips(const QString& home) {
  // `name` is the path below the home folder; `sources` is the argument string test::MediaFixture
  // uses to make the clip.
  struct TClip {
    const char* name;
    const char* sources;
  };
  const TClip clips[] = {
      {"Videos/holiday-2026.mkv",
       "-f lavfi -i gradients=size=640x360:rate=25:duration=42:speed=0.03 "
       "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=42 -c:v mpeg4 -q:v 5 -c:a mp2"},
      {"Videos/interview.mp4",
       "-f lavfi -t 95 -i mandelbrot=size=480x270:rate=5 "
       "-f lavfi -i sine=frequency=220:sample_rate=44100:duration=95 -c:v mpeg4 -q:v 5 -c:a aac"},
      {"Music/live-set.flac", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=187 -c:a flac"},
  };
  QStringList names;
  for (const TClip& clip : clips) {
    const QString target = home + "/" + clip.name;
    // QFile::copy does not create folders, so the Videos and Music folders are made first.
    QDir().mkpath(QFileInfo(target).absolutePath());
    const std::string made =
        test::MediaFixture("sample-" + QFileInfo(target).fileName().toStdString(), clip.sources);
    // QFile::copy does not overwrite an existing file; the home folder is new, so every target is
    // new too. A failed copy is reported, but its name is still listed.
    if (!QFile::copy(QString::fromStdString(made), target))
      std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
    names << target;
  }
  return names;
}

void FillSamples(TFormMain& w, const QStringList& clips) {
  w.FileListPage()->AddFiles(clips);
  // The file list page must be idle, within a limit of 60000, before the output page is loaded
  // from it.
  w.FileListPage()->WaitUntilIdle(60000);
  w.OutputPage()->LoadOutputPage();
  // Set after LoadOutputPage, so the picture shows this folder whatever the load put there.
  w.OutputPage()->FolderEdit()->setText("/home/ana/Videos/Converted/");
  // The columns are name, time, state, percent and folder. addTopLevelItem gives the tree
  // ownership of the item.
  auto* progress = new QTreeWidgetItem(
      QStringList{"holiday-2026.mkv", "00:03:12.480", "Converting...", "42%", "/home/ana/Videos/"});
  w.ProgressPage()->ProgressList()->addTopLevelItem(progress);
  w.SummaryPage()->ShowCounts(3, 2, 1);
  w.SummaryPage()->ShowSkipped(1);
  w.SummaryPage()->ShowErrors({"File (1): Invalid data found when processing input"});
  w.DownloadSummaryPage()->ShowCounts(3, 2, 1);
  // Links of every kind the run takes: a service page, another site's page
  // (asked of yt-dlp), a media file and a streaming playlist.
  w.LinkPage()->Links().AddLink("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  w.LinkPage()->Links().AddLink("https://vimeo.com/76979871");
  w.LinkPage()->Links().AddLink("https://cdn.example.org/clips/launch-trailer.mp4");
  w.LinkPage()->Links().AddLink("https://media.example.org/live/concert-2026/master.m3u8");
  QGuiApplication::clipboard()->setText("https://www.youtube.com/watch?v=kJQP7kiw5Fk");
  w.Settings().PreferYouTubeQuality = true;
  w.LinkPage()->LoadLinkPage();
  w.LinkPage()->FolderEdit()->setText("/home/ana/Videos/Downloads/");
  // Row 1 is the second link added, the other site's page.
  w.LinkPage()->LinkList()->setCurrentRow(1);
  FillDownload(*w.DownloadPage());
}

// Step6 as the run shows it saving a streaming playlist, its second link.
void FillDownload(TDownloadPage& page) {
  // A finished row. The rate is written in units of 1024: 2311.40 * 1024 = 2366873.6.
  download::TDownloadRow done;
  done.Caption = "Tom & Jerry - The Night Before Christmas";
  done.State = download::TRowState::Finished;
  done.Size = 19629015;
  done.BytesPerSecond = 2311.40 * 1024;
  done.Percent = 100;
  done.URL = "http://www.youtube.com/get_video?video_id=dQw4w9WgXcQ&&t=vjVQa1PpcFN&";
  // Copies `done`, so any field not set again below keeps done's value.
  download::TDownloadRow running = done;
  running.Caption = "concert-2026";
  running.State = download::TRowState::Downloading;
  running.Size = 32788971;
  running.BytesPerSecond = 4120.56 * 1024;
  running.Percent = 42;
  running.URL = "https://media.example.org/live/concert-2026/master.m3u8";
  // Only the caption is set; every other field keeps TDownloadRow's defaults.
  download::TDownloadRow waiting;
  waiting.Caption = "https://cdn.example.org/clips/launch-trailer.mp4";
  const download::TDownloadRow rows[] = {done, running, waiting};
  // The rows are added at indices 0 to 2 in array order; the count of 3 matches the array.
  for (int i = 0; i < 3; ++i) page.DownloadRowAdded(i, rows[i]);
  // The panel repeats the running row's caption, state, rate and percent so the status panel
  // agrees with the list. `*running.BytesPerSecond` reads the value set just above.
  download::TDownloadPanel panel;
  panel.CurrentFile = running.Caption;
  panel.State = running.State;
  panel.BytesPerSecond = *running.BytesPerSecond;
  panel.ShownElapsed = 7;
  panel.ShownLeft = 9;
  panel.Percent = running.Percent;
  page.StatusPanelChanged(panel);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Both folders are required. Without them the program prints its usage and returns 2.
  if (argc < 3) {
    std::fprintf(stderr, "usage: mediaconv-screenshots OUTPUT_FOLDER BIN_FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  ui::ApplyApplicationStyle(app);
  // Absolute paths ending in "/" let later names be joined by plain concatenation. For example,
  // "shots" becomes "<cwd>/shots/" and a page's file name "<cwd>/shots/<slug>-1-mode.png".
  const QString output = QDir(argv[1]).absolutePath() + "/";
  const QString bin = QDir(argv[2]).absolutePath() + "/";
  QDir().mkpath(output);
  QTemporaryDir temp;
  // Settings stored through the XDG config folder go into `temp`, which is removed when main
  // returns.
  qputenv("XDG_CONFIG_HOME", (temp.path() + "/config").toUtf8());

  // The skin folders the artwork provides; the first two.
  QStringList res = QDir(bin + "sounds").entryList({"res*"}, QDir::Dirs);
  // Strips the leading "res": "res1" becomes "1", and a folder named just "res" becomes "". With
  // no folder found, one empty entry is used. With one found, it is repeated, so res[0] and res[1]
  // always exist.
  for (QString& folder : res) folder.remove(0, 3);
  if (res.isEmpty()) res << "";
  if (res.size() < 2) res << res.first();

  QStringList formats;
  // "key=1" for every format flag, so the first edition turns on every format. The second lists
  // its formats by hand.
  for (const app::TFormatFlagInfo& format : app::kFormatFlags)
    formats << QString::fromUtf8(format.editionKey.data(), qsizetype(format.editionKey.size())) + "=1";
  // Two editions: the first has downloads and every format; the second has no downloads, Merge on,
  // and a chosen set of formats.
  const TEdition editions[] = {
      {"pelmora-skin0", QStringList{"Name=Pelmora", "Version=2.4.1", "Copyright=Copyright (C) 2026 Pelmora",
                                    "Download=1", "Skin=0", "Res=" + res[0]} +
                            formats},
      {"rendavo-skin3",
       QStringList{"Name=Rendavo", "Version=1.0", "Copyright=Copyright (C) 2026 Rendavo", "Download=0",
                   "Merge=1", "Skin=3", "Res=" + res[1], "MP4=1", "MKV=1", "WEBM=1", "IPOD=1", "IPHONE=1",
                   "ANDROID=1", "MP3=1", "WAV=1", "AAC=1", "OPUS=1"}},
  };

  // The home's name is short so that the list's paths read like a user's.
  QTemporaryDir home(QDir::tempPath() + "/ana-XXXXXX");
  const QStringList clips = SampleClips(home.path());

  // One main-thread helper and one dialog handler serve both editions' windows.
  TQtMainThread mainThread;
  TSilentDialogs dialogs(true);
  for (const TEdition& edition : editions) {
    TStartUpPaths paths = DefaultStartUpPaths();
    paths.ExeFolder = bin;
    // Each edition gets its own file below `temp`. If that file cannot be written, the whole
    // program stops with 1. Both editions share AppDataFolder.
    paths.EditionFile = temp.path() + "/" + edition.slug + ".ini";
    paths.AppDataFolder = temp.path() + "/config/";
    QDir().mkpath(paths.AppDataFolder);
    QFile file(paths.EditionFile);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    // Written as "[SYSTEM]" followed by one key per line, as the fixtures' EditionText does.
    QTextStream(&file) << "[SYSTEM]\n" << edition.keys.join('\n') << "\n";
    file.close();

    // The log and window are built anew for each edition and destroyed at the end of the loop.
    TFormLog log(dialogs);
    TFormMain window(paths, log, dialogs, mainThread);
    window.move(0, 0);
    QCoreApplication::processEvents();
    window.show();
    FillSamples(window, clips);
    const QString prefix = output + edition.slug + "-";
    // processEvents lets each page lay out and paint before it is grabbed. The page index also
    // picks the name from kPageNames.
    for (int page = 0; page < kPageCount; ++page) {
      window.ShowPage(TWizardPage(page));
      QCoreApplication::processEvents();
      Save(window.grab().toImage(), prefix + kPageNames[page] + ".png");
    }
    // The output page of each class with its buttons.
    const char* const classNames[] = {"video", "device", "audio"};
    window.ShowPage(wpStep2);
    // A class hidden in this edition is skipped and gets no picture. The click selects the class
    // before the grab, and classNames follows classId.
    for (int classId = 0; classId < 3; ++classId) {
      ui::TImageButton* button = window.OutputPage()->ClassButton(classId);
      if (!button->isVisible()) continue;
      button->click();
      QCoreApplication::processEvents();
      Save(window.grab().toImage(), prefix + "3-output-" + classNames[classId] + ".png");
    }

    // Keyboard focus as a user moving with Tab sees it: on the forward
    // button, and on a format button of the output page.
    window.ShowPage(wpStep2);
    window.activateWindow();
    QCoreApplication::processEvents();
    // This attribute makes the style draw focus frames as it does after keyboard navigation.
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    window.NextButton()->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    Save(window.grab().toImage(), prefix + "focus-next.png");
    // Focus goes to the first format button that exists and is visible. If there is none, focus
    // stays on Next, and the second picture matches the first.
    for (int index = 0; index < app::kFormatFlagCount; ++index) {
      ui::TImageButton* format = window.OutputPage()->FormatButton(index);
      if (!format || !format->isVisible()) continue;
      format->setFocus(Qt::TabFocusReason);
      break;
    }
    QCoreApplication::processEvents();
    Save(window.grab().toImage(), prefix + "focus-format.png");

    window.GoToStartPage();
    window.ShowHelpMenu();
    QCoreApplication::processEvents();
    // The menu opens below the window's edge: draw both on one canvas.
    const QPixmap menu = window.HelpMenu()->grab();
    // The menu's position is mapped into window coordinates, and the canvas is the union of the
    // two rects. For example, a window at (0,0) sized 800x600 and a menu at (700,580) sized
    // 200x150 give a canvas of 900x730. deviceIndependentSize keeps the menu in logical pixels.
    const QRect menuRect(window.mapFromGlobal(window.HelpMenu()->pos()),
                         menu.deviceIndependentSize().toSize());
    const QRect canvasRect = window.rect().united(menuRect);
    QImage withMenu(canvasRect.size(), QImage::Format_ARGB32_Premultiplied);
    // Parts of the canvas covered by neither the window nor the menu stay this grey.
    withMenu.fill(QColor(0xE5, 0xE7, 0xEB));
    {
      QPainter painter(&withMenu);
      // Drawing at minus the canvas corner puts each picture where it lies in window coordinates,
      // even when the menu reaches above or left of the window.
      painter.drawPixmap(-canvasRect.topLeft(), window.grab());
      painter.drawPixmap(menuRect.topLeft() - canvasRect.topLeft(), menu);
    }
    window.HelpMenu()->hide();
    Save(withMenu, prefix + "help-menu.png");

    // Sample lines in two forms, with a '#' number prefix and without, so both look of the log
    // appear.
    log.AppendLog("#4211.5: Input #0, matroska,webm, from '/home/ana/Videos/holiday-2026.mkv':");
    log.AppendLog("#4211.5:   Duration: 00:03:12.48, start: 0.000000, bitrate: 2412 kb/s");
    log.AppendLog("#4211.4: [libx264 @ 0x55d0] using cpu capabilities: MMX2 SSE2Fast SSSE3 SSE4.2 AVX2");
    log.AppendLog("File has been added to convert list.");
    log.AppendLog("File load error: /home/ana/Music/broken.wav: Invalid data found when processing input");
    log.show();
    QCoreApplication::processEvents();
    Save(log.grab().toImage(), prefix + "log.png");
    log.hide();

    // Only the first edition sets Download=1, so only it gets a quality picture. Item 1 is the
    // list's second row.
    if (window.Edition().Download) {
      TFormQuality quality(download::kDefaultRanking, &window);
      quality.show();
      quality.List()->setCurrentItem(quality.List()->topLevelItem(1));
      QCoreApplication::processEvents();
      Save(quality.grab().toImage(), prefix + "quality.png");
      quality.hide();
    }

    TFormAbout about(paths.ExeFolder, paths.EditionFile, &window);
    about.show();
    QCoreApplication::processEvents();
    Save(about.grab().toImage(), prefix + "about.png");
    about.hide();
    window.hide();
  }
  // Exits 0 even if some pictures failed to save; only the messages on stderr show it.
  std::printf("screenshots in %s\n", qPrintable(output));
  return 0;
}
