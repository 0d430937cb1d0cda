// Step1 over real media: the add dialog, drops, the failed window and the
// row operations with their enabled states.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "ConvertTestSupport.h"
#include "WizardTestSupport.h"
#include "app/AppSettings.h"
#include "engine/loader/FFLoader.h"
#include "engine/prober/FFDecoder.h"
#include "support/MediaLibraries.h"
#include "ui/Text.h"
#include "wizard/QtMainThread.h"
#include "wizard/pages/FileListModel.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/FormFailedAddFile.h"

namespace mediaconv::wizard::test {
namespace {

// count names of one small clip in a folder of their own, in the order named.
QStringList ClipLinks(const QString& tag, int count) {
  // Names are clip000.mkv, clip001.mkv and so on, so sorting by name keeps the order they were
  // made in; an old file of the same name is removed first so LinkOrCopy can make a fresh one.
  const std::string clip = SmallClip();
  const QString folder = QString::fromStdString(mediaconv::test::TempFolder(tag.toStdString()));
  QStringList names;
  for (int i = 0; i < count; ++i) {
    const QString name = folder + QString("/clip%1.mkv").arg(i, 3, 10, QChar('0'));
    QFile::remove(name);
    mediaconv::test::LinkOrCopy(clip, name.toStdString());
    names << name;
  }
  return names;
}

// Full names of the listed rows, in list order.
QStringList ListedNames(TFileListPage& page) {
  QStringList names;
  for (const convert::TFileListRow& row : page.Files().Rows())
    names << QString::fromStdString(row.FullName());
  return names;
}

}  // namespace

using convert::TFileListAction;

class FileListPageTest : public QObject {
  Q_OBJECT

 private:
  // Display text of one model cell.
  QString Cell(TFileListPage& page, int row, int column) {
    return page.Model()->index(row, column).data().toString();
  }
  // One flag each for delete, clear, move up, move down and play, in that order. A flag is true
  // only if both the action and its button are enabled.
  QList<bool> States(TFileListPage& page) {
    QList<bool> states;
    for (auto action :
         {convert::faDelete, convert::faClear, convert::faMoveUp, convert::faMoveDown, convert::faPlay})
      states << (page.Action(action)->isEnabled() && page.Button(action)->isEnabled());
    return states;
  }

 private slots:
  void initTestCase() {
    std::string reason;
    QVERIFY2(mediaconv::test::LoadMediaLibraries(reason), reason.c_str());
  }

  // Of the five files chosen, the junk file and the missing path fail, leaving three rows, two log
  // lines and one failed window with two entries.
  void FiveChosenTwoUnreadableListsThreeAndShowsTheFailedWindow() {
    const QString folder = QString::fromStdString(mediaconv::test::TempFolder("page"));
    const QString junk = folder + "/junk.avi";
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a media file");
    file.close();
    const QString mp3 = QString::fromStdString(Mp3Tone());
    const QString clip = QString::fromStdString(SmallClip());
    const QString raw = QString::fromStdString(RawVideo());

    TAnsweringDialogs dialogs;
    QStringList entries;
    // Records the failed window's entries and answers every dialog as accepted, so nothing waits
    // for a user.
    dialogs.OnModal = [&](QDialog& dialog) {
      if (auto* failed = qobject_cast<TFormFailedAddFile*>(&dialog)) entries = failed->Entries();
      return int(QDialog::Accepted);
    };
    dialogs.FilesToOpen = {mp3, junk, clip, folder + "/missing.mp4", raw};
    app::AppSettings settings;
    settings.LastOpenDir = "/start/";
    engine::TFFDecoder prober;
    TQtMainThread mainThread;
    TFileListPage page(prober, mainThread, dialogs, settings);
    QSignalSpy log(&page, &TFileListPage::LogLine);

    page.AddVideo();
    QVERIFY(page.WaitUntilAdded(60000));
    // The failed window follows the add, from the event loop.
    QTRY_COMPARE(dialogs.Modals, QStringList{"FormFailedAddFile"});

    QCOMPARE(dialogs.OpenFolders, QStringList{"/start/"});
    QVERIFY(dialogs.OpenFilters.front().startsWith("All Supported Formats|*.AVI;"));
    QCOMPARE(page.Count(), 3);
    QCOMPARE(log.count(), 2);
    QVERIFY(log.at(0).at(0).toString().startsWith("File load error: " + junk));
    QVERIFY(log.at(1).at(0).toString().startsWith("File load error: " + folder + "/missing.mp4"));
    QCOMPARE(dialogs.Modals, QStringList{"FormFailedAddFile"});
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries.at(0).startsWith(junk));
    // The folder of the first chosen file.
    QCOMPARE(QString::fromStdString(settings.LastOpenDir), QFileInfo(mp3).absolutePath() + "/");

    QCOMPARE(Cell(page, 0, convert::fcBitrate), QString("Audio Bit rate: 128 Kbps"));
    QVERIFY(Cell(page, 0, convert::fcDimension).startsWith("Audio Encoder: mp3"));
    QCOMPARE(Cell(page, 1, convert::fcDimension), QString("Dimension: 320 x 240"));
    // Row 2 is the raw video. Its duration cell shows this text and its real-duration cell shows
    // 0.
    QCOMPARE(Cell(page, 2, convert::fcDuration), QString("Duration: Duration is not preseted"));
    QCOMPARE(Cell(page, 2, convert::fcRealDuration), QString("0"));
  }

  void RowOperationsAndTheirStates() {
    TAnsweringDialogs dialogs;
    app::AppSettings settings;
    engine::TFFDecoder prober;
    TQtMainThread mainThread;
    TFileListPage page(prober, mainThread, dialogs, settings);
    page.show();
    // Nothing listed: only Add.
    QCOMPARE(States(page), (QList<bool>{false, false, false, false, false}));
    for (const char* name : {"/v/a.avi", "/v/b.avi", "/v/c.avi"})
      page.Files().AppendRow(convert::UnprobedRow(name));
    QCOMPARE(States(page), (QList<bool>{false, true, false, false, false}));

    // Selecting in the grid selects in the list.
    page.Grid()->setCurrentIndex(page.Model()->index(2, 0));
    QCOMPARE(page.Files().Selected(), 2);
    // With the last row selected, everything but Move Down is enabled.
    QCOMPARE(States(page), (QList<bool>{true, true, true, false, true}));
    page.Button(convert::faMoveUp)->click();
    // Move Up takes c from 2 to 1, and the grid's current index follows it.
    QCOMPARE(Cell(page, 1, convert::fcFileFullName), QString("/v/c.avi"));
    QCOMPARE(page.Grid()->currentIndex().row(), 1);
    QCOMPARE(States(page), (QList<bool>{true, true, true, true, true}));
    // The pop-up menu holds the same actions, with separators between groups.
    const QList<QAction*> menu = page.PopupMenu()->actions();
    // Eight entries with a separator at index 3, and Play last.
    QCOMPARE(menu.size(), 8);
    QVERIFY(menu.at(3)->isSeparator());
    QCOMPARE(menu.at(7)->text(), QString("&Play"));
    QCOMPARE(page.Action(convert::faPlay)->shortcut(), QKeySequence("Ctrl+P"));
    QCOMPARE(page.Action(convert::faClear)->shortcut(), QKeySequence("Shift+Delete"));

    // Deleting the last of three selects the new last; the only row leaves none.
    page.Grid()->setCurrentIndex(page.Model()->index(2, 0));
    page.Button(convert::faDelete)->click();
    QCOMPARE(page.Count(), 2);
    QCOMPARE(page.Grid()->currentIndex().row(), 1);
    QCOMPARE(page.Files().Selected(), 1);
    page.Button(convert::faClear)->click();
    QCOMPARE(page.Count(), 0);
    page.Files().AppendRow(convert::UnprobedRow("/v/only.avi"));
    page.Grid()->setCurrentIndex(page.Model()->index(0, 0));
    page.Action(convert::faDelete)->trigger();
    QCOMPARE(page.Files().Selected(), -1);
    QCOMPARE(States(page), (QList<bool>{false, false, false, false, false}));
  }

  void FilesOfTheCommandLineStartInConvertMode() {
    mediaconv::test::TWizardFixture f(mediaconv::test::FullEdition());
    const QString mp3 = QString::fromStdString(Mp3Tone());
    // The same file is given once as an encoded local name and once as a file URL. Both are
    // listed, so two rows, and the URL's row holds the plain path.
    f.window->OpenFiles({QFile::encodeName(mp3), QUrl::fromLocalFile(mp3).toEncoded()});
    QCOMPARE(f.window->CurrentPage(), wpStep1);
    QVERIFY(f.window->FileListPage()->WaitUntilAdded(60000));
    QCOMPARE(f.window->FileListPage()->Count(), 2);
    QCOMPARE(Cell(*f.window->FileListPage(), 1, convert::fcFileFullName), mp3);
  }

  // The add runs off the window's thread. A zero-interval timer times each turn of the event loop
  // while 200 clips are added, and notes the progress line on each turn.
  void AddingLeavesTheWindowTurningAndListsTheRowsInOrder() {
    const QStringList names = ClipLinks("adding", 200);
    TAnsweringDialogs dialogs;
    app::AppSettings settings;
    engine::TFFDecoder prober;
    TQtMainThread mainThread;
    TFileListPage page(prober, mainThread, dialogs, settings);
    page.resize(560, 400);
    page.show();

    QElapsedTimer clock;
    clock.start();
    page.AddFiles(names);
    // Back at once: nothing is probed on the window's thread.
    QCOMPARE(page.Count(), 0);
    QVERIFY(page.Adding());
    QVERIFY(page.AddingBar()->isVisibleTo(&page));
    QCOMPARE(page.AddingLabel()->text(), QString("Adding 1 of 200..."));

    qint64 longestGap = 0, last = clock.elapsed();
    int turns = 0;
    QStringList seen;
    QTimer tick;
    tick.setInterval(0);
    connect(&tick, &QTimer::timeout, [&] {
      longestGap = std::max(longestGap, clock.elapsed() - last);
      last = clock.elapsed();
      ++turns;
      if (page.Adding()) seen << page.AddingLabel()->text();
    });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Adding(), 60000);
    tick.stop();
    const qint64 total = clock.elapsed();
    // A synchronous add would hold the loop for the whole add in one gap.
    QVERIFY2(longestGap * 4 < total, qPrintable(QString("gap %1 ms of %2 ms").arg(longestGap).arg(total)));
    QVERIFY(turns > 10);
    // The line counts up as the rows come.
    QVERIFY(!seen.isEmpty());
    int previous = 0;
    for (const QString& text : seen) {
      const QRegularExpressionMatch match = QRegularExpression("^Adding (\\d+) of 200\\.\\.\\.$").match(text);
      QVERIFY2(match.hasMatch(), qPrintable(text));
      // The number in "Adding N of 200..." never goes down from one seen text to the next.
      QVERIFY(match.captured(1).toInt() >= previous);
      previous = match.captured(1).toInt();
    }
    QCOMPARE(ListedNames(page), names);
    QVERIFY(!page.AddingBar()->isVisibleTo(&page));
    // The thumbnails follow the rows.
    QVERIFY(page.WaitUntilIdle(60000));
    for (const convert::TFileListRow& row : page.Files().Rows()) {
      QVERIFY(row.Thumbnail);
      // Each row gets a thumbnail 117 wide once the worker is idle.
      QCOMPARE(row.Thumbnail->Width, 117);
    }
    QVERIFY(dialogs.Modals.isEmpty());
  }

  void CancelEndsTheAddAndKeepsTheRowsListed() {
    const QStringList names = ClipLinks("cancel", 300);
    TAnsweringDialogs dialogs;
    app::AppSettings settings;
    engine::TFFDecoder prober;
    TQtMainThread mainThread;
    TFileListPage page(prober, mainThread, dialogs, settings);
    page.show();
    // Cancelled before a row came: what the worker found meanwhile is dropped.
    page.AddFiles(names.mid(0, 5));
    // Cancelled before any row arrived. WaitUntilIdle and the short wait let any queued results
    // land, and none may be listed.
    page.CancelAddingButton()->click();
    QVERIFY(!page.Adding());
    QVERIFY(page.WaitUntilIdle(60000));
    QTest::qWait(50);
    QCOMPARE(page.Count(), 0);

    // Cancelled on the way: the rows listed stay, in order, and no more come.
    page.AddFiles(names + QStringList{"/no/such/file.avi"});
    // Cancelled once at least two rows are in. The count must not grow after the cancel, and the
    // listed rows must be the first names, in order.
    QTRY_VERIFY_WITH_TIMEOUT(page.Count() >= 2, 60000);
    page.CancelAddingButton()->click();
    QVERIFY(!page.AddingBar()->isVisibleTo(&page));
    const int listed = page.Count();
    QVERIFY(page.WaitUntilIdle(60000));
    QTest::qWait(50);
    QCOMPARE(page.Count(), listed);
    QCOMPARE(ListedNames(page), names.mid(0, listed));
    // The missing file was never tried: no failed window.
    QVERIFY(dialogs.Modals.isEmpty());

    // Clear during an add empties the list for good.
    page.AddFiles(names);
    // Clear during an add must also stop rows that are still on the way.
    page.Clear();
    QVERIFY(page.WaitUntilIdle(60000));
    QTest::qWait(50);
    QCOMPARE(page.Count(), 0);
  }

  void ExitDuringAnAddClosesTheWindow() {
    const QStringList names = ClipLinks("exit", 200);
    mediaconv::test::TWizardFixture f(mediaconv::test::FullEdition());
    f.window->ShowPage(wpStep1);
    f.window->FileListPage()->AddFiles(names);
    // After 5 ms the add is either still running or already done.
    QTest::qWait(5);
    // Exit as the rows come in.
    QVERIFY(f.window->FileListPage()->Adding() || f.window->FileListPage()->Count() == names.size());
    QElapsedTimer clock;
    clock.start();
    f.window->close();
    f.window.reset();
    // The worker ends with the file in hand, not with the list.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
  }

  void NamesThatAreNotUtf8OrHoldALineBreakAreAdded() {
    const std::string clip = SmallClip();
    const std::string folder = mediaconv::test::TempFolder("bytes");
    // One name holds a single byte that is not valid UTF-8, and the other holds a line break.
    const std::vector<std::string> names = {folder + "/caf\xe9.mkv", folder + "/two\nlines.mkv"};
    QList<QUrl> urls;
    for (const std::string& name : names) {
      std::filesystem::remove(name);
      mediaconv::test::LinkOrCopy(clip, name);
      // Percent-encodes every byte but '/', so the URL carries the exact bytes of the name.
      urls << QUrl::fromEncoded("file://" + QByteArray::fromStdString(name).toPercentEncoding("/"));
    }
    mediaconv::test::TWizardFixture f(mediaconv::test::FullEdition());
    f.window->ShowPage(wpStep1);
    f.window->DropFiles(urls);
    TFileListPage& page = *f.window->FileListPage();
    QVERIFY(page.WaitUntilAdded(60000));
    QCOMPARE(page.Count(), 2);
    // Full names keep the original bytes.
    QCOMPARE(page.Files().Rows()[0].FullName(), names[0]);
    QCOMPARE(page.Files().Rows()[1].FullName(), names[1]);
    QVERIFY(!f.log->Text().contains("File load error: "));
    // The slide's first line shows the name on one line.
    const QString shown = ui::OneLine(page.Model()->index(1, convert::fcFileMinName).data().toString());
    // OneLine shows the line break as U+21B5 (↵), so the name stays on one line.
    QVERIFY(shown.endsWith(QString("two") + QChar(0x21B5) + "lines.mkv"));
  }

  // As the command line of a first or a later start gives them.
  void OpenedNamesThatAreNotUtf8AreAddedAsTheyAre() {
    const std::string clip = SmallClip();
    const std::string name = mediaconv::test::TempFolder("opened") + "/caf\xe9.mkv";
    std::filesystem::remove(name);
    mediaconv::test::LinkOrCopy(clip, name);
    mediaconv::test::TWizardFixture f(mediaconv::test::FullEdition());
    // Gives the raw bytes of the name, as a command line would.
    f.window->OpenFiles({QByteArray::fromStdString(name)});
    TFileListPage& page = *f.window->FileListPage();
    QVERIFY(page.WaitUntilAdded(60000));
    QCOMPARE(page.Count(), 1);
    QCOMPARE(page.Files().Rows()[0].FullName(), name);
    QVERIFY(!f.log->Text().contains("File load error: "));
  }

  void ADropDuringARunWaitsForTheFileList() {
    mediaconv::test::TWizardFixture f(mediaconv::test::FullEdition());
    const QString clip = QString::fromStdString(SmallClip());
    f.window->ShowPage(wpStep3);
    f.window->DropFiles({QUrl::fromLocalFile(clip)});
    // On Step 3 the drop is held rather than added.
    QCOMPARE(f.window->HeldDrops().size(), size_t(1));
    QVERIFY(!f.window->FileListPage()->Adding());
    QCOMPARE(f.window->FileListPage()->Count(), 0);
    f.window->ShowPage(wpStep1);
    // Going back to Step 1 releases the held drop and adds it.
    QVERIFY(f.window->HeldDrops().empty());
    QVERIFY(f.window->FileListPage()->WaitUntilAdded(60000));
    QCOMPARE(f.window->FileListPage()->Count(), 1);
  }

  void DroppedFolderAndMpegFile() {
    const QString folder = QString::fromStdString(mediaconv::test::TempFolder("drop"));
    const QString clip = QString::fromStdString(SmallClip());
    QVERIFY(QFile::copy(clip, folder + "/one.avi"));
    QVERIFY(QFile::copy(clip, folder + "/two.avi"));
    QVERIFY(QFile::copy(clip, folder + "/three.mpeg"));
    QVERIFY(QDir(folder).mkdir("sub.avi"));
    TAnsweringDialogs dialogs;
    app::AppSettings settings;
    engine::TFFDecoder prober;
    TQtMainThread mainThread;
    TFileListPage page(prober, mainThread, dialogs, settings);
    // sub.avi is a folder and notes.txt was never created. Both are skipped without a failed
    // window, and the three files stay in drop order, with the .mpeg file last.
    page.AddDroppedFiles({folder + "/sub.avi", folder + "/one.avi", folder + "/notes.txt",
                          folder + "/two.avi", folder + "/three.mpeg"});
    QVERIFY(page.WaitUntilAdded(60000));
    QCOMPARE(page.Count(), 3);
    QCOMPARE(Cell(page, 0, convert::fcFileFullName), folder + "/one.avi");
    QCOMPARE(Cell(page, 2, convert::fcFileFullName), folder + "/three.mpeg");
    QVERIFY(dialogs.Modals.isEmpty());
  }
};

}  // namespace mediaconv::wizard::test

QTEST_MAIN(mediaconv::wizard::test::FileListPageTest)
#include "FileListPageTest.moc"
