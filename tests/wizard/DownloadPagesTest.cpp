// Step5 to Step7 against the fake video service on the loopback server.
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <fstream>

#include "FakeVideoService.h"
#include "WizardTestSupport.h"
#include "download/LinkList.h"
#include "support/Fixtures.h"
#include "ui/LinkLabel.h"
#include "wizard/FormQuality.h"
#include "wizard/pages/DownloadPage.h"
#include "wizard/pages/DownloadSummaryPage.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/LinkPage.h"

using namespace mediaconv;
using namespace mediaconv::test;
using namespace mediaconv::wizard;
using download::test::TFakeVideoService;
using download::test::TMediaAnswer;
using download::test::TVideo;

namespace {

// The fake service's page link for a video id.
QString Link(const std::string& id) { return QString::fromStdString(TFakeVideoService::PageLink(id)); }

// Reads the whole file as binary; a missing file gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small real video, so that the converter's list can probe it.
std::string ClipBytes() {
  // One second of 160x120 at 10 fps in flv1: small enough to serve quickly, real enough for the
  // converter to probe.
  return FileText(MediaFixture("download_clip.flv",
                               "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v flv1 -b:v 200k"));
}

// The token is fixed; the map ties a quality code to the service's answer for it, and pageStatus
// is what the video page itself answers, 404 for a lost video.
TVideo Video(const std::string& title, std::map<int, TMediaAnswer> media, int pageStatus = 200) {
  TVideo video;
  video.Title = title;
  video.Token = "tok";
  video.Media = std::move(media);
  video.PageStatus = pageStatus;
  return video;
}

// Files in the folder, hidden ones too.
QStringList FolderEntries(const QString& folder) {
  // Sorted by name so comparisons with fixed lists are stable; hidden files count, so a leftover
  // partial file would show up.
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// All slots share one fake service; each slot builds its own window on Step5 through TLinkStep.
class DownloadPagesTest : public QObject {
  Q_OBJECT

  // The window on Step5 with the download folder set.
  struct TLinkStep {
    // One Next reaches Step5; quality preference is turned off so downloads use the default
    // quality unless a test turns it back on.
    TLinkStep() : f(FullEdition()), w(*f.window) {
      w.NextClick();
      folder = f.dir.path() + "/downloads/";
      w.LinkPage()->FolderEdit()->setText(folder);
      w.LinkPage()->PreferQuality()->setChecked(false);
    }
    // The clipboard is set first, then the test waits until the page enables its paste button
    // before sending Ctrl+V.
    void Paste(const QString& text) {
      QGuiApplication::clipboard()->setText(text);
      QTRY_VERIFY(w.LinkPage()->PasteButton()->isEnabled());
      QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
    }
    // Declared before w, which is bound to f's window in the constructor.
    TWizardFixture f;
    TFormMain& w;
    QString folder;
  };

 private slots:
  // Set once, before any slot makes a request; no_proxy is unset in both spellings so no host
  // bypasses the proxy.
  void initTestCase() {
    // Every transfer goes to the fake service: nothing leaves the machine.
    qputenv("http_proxy", QByteArray::fromStdString(service_.ProxyAddress()));
    for (const char* name : {"no_proxy", "NO_PROXY"}) qunsetenv(name);
  }

  void PasteFollowsTheClipboard() {
    TLinkStep s;
    // An image holds no text, so the paste button turns off and Ctrl+V adds nothing.
    QGuiApplication::clipboard()->setImage(QImage(4, 4, QImage::Format_RGB32));
    QTRY_VERIFY(!s.w.LinkPage()->PasteButton()->isEnabled());
    // The key goes to the active window.
    s.w.activateWindow();
    QTest::keyClick(&s.w, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(s.w.LinkPage()->LinkCount(), 0);
    // A single link with a trailing newline adds one entry and asks nothing.
    s.Paste(Link("a1") + "\n");
    QCOMPARE(s.w.LinkPage()->LinkCount(), 1);
    QVERIFY(s.f.dialogs.shown.empty());
  }

  void PasteAsksAboutDuplicatesAndNonLinks() {
    TLinkStep s;
    const QString a = Link("a1"), b = Link("b2");
    // Two answers for the two questions this paste raises: the line that is not a link, and the
    // exact duplicate.
    s.f.dialogs.okCancelAnswers = {true, true};
    // Lines split on "\r\n" and "\n": a, a non-link, a again, a in upper case, and b with a
    // trailing space.
    s.Paste(a + "\r\nnot a link\n" + a + "\n" + a.toUpper() + "\n" + b + " ");
    QCOMPARE(s.f.dialogs.shown.size(), size_t(2));
    QCOMPARE(s.f.dialogs.shown[0].kind, QString("okcancel"));
    // The prompt quotes the line, then a "\n\r\n\r" separator, then the reason.
    QCOMPARE(s.f.dialogs.shown[0].text, QString("not a link\n\r\n\rThis is not a YouTube video link."));
    QCOMPARE(s.f.dialogs.shown[0].caption, QString("Pelmora"));
    // Only the exact repeat of a asks; the upper-case copy goes in without a question.
    QCOMPARE(s.f.dialogs.shown[1].text, a + "\n\r\n\rThis video is already in the download list.");
    // Other letter case is another link; entries are not trimmed.
    const QStringList expected{a, a.toUpper(), b + " "};
    QListWidget* list = s.w.LinkPage()->LinkList();
    QCOMPARE(list->count(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(list->item(i)->text(), expected[i]);

    // Cancel drops the rest of the paste.
    s.f.dialogs.Clear();
    // Answering no to the first question ends the paste, so the link after it is never added.
    s.f.dialogs.okCancelAnswers = {false};
    s.Paste("nope\n" + Link("c3"));
    QCOMPARE(s.f.dialogs.shown.size(), size_t(1));
    QCOMPARE(list->count(), 3);

    // A double-click opens the link in the browser.
    TUrlRecorder urls;
    const QRect first = list->visualItemRect(list->item(0));
    // The click selects the row; the double-click then opens it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(urls.opened, QStringList{a});

    // Remove focuses the entry now in its place; Empty clears.
    list->setCurrentRow(-1);
    // With no current row, Remove is disabled.
    QVERIFY(!s.w.LinkPage()->RemoveButton()->isEnabled());
    list->setCurrentRow(1);
    // Removing row 1 of a, A, b leaves b at row 1, and the current row stays 1.
    QTest::mouseClick(s.w.LinkPage()->RemoveButton(), Qt::LeftButton);
    QCOMPARE(s.w.LinkPage()->LinkCount(), 2);
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->item(1)->text(), b + " ");
    QTest::mouseClick(s.w.LinkPage()->EmptyButton(), Qt::LeftButton);
    QCOMPARE(list->count(), 0);
    // Empty disables itself once the list is empty.
    QVERIFY(!s.w.LinkPage()->EmptyButton()->isEnabled());
  }

  void SelectChoosesTheDownloadFolder() {
    TLinkStep s;
    // The scripted answer has no trailing slash; the edit shows one added.
    s.f.dialogs.folderAnswer = s.f.dir.path() + "/picked";
    QTest::mouseClick(s.w.LinkPage()->SelectButton(), Qt::LeftButton);
    QCOMPARE(s.f.dialogs.LastText(), QString("Please select a folder"));
    QCOMPARE(s.w.LinkPage()->FolderEdit()->text(), s.f.dir.path() + "/picked/");
  }

  // The box shows the setting when the page opens and is stored by Next.
  void SoundAloneBoxFollowsTheSetting() {
    TLinkStep s;
    TLinkPage& page = *s.w.LinkPage();
    // Unchecked at first, as the setting starts false.
    QVERIFY(!page.AudioOnly()->isChecked());
    page.AudioOnly()->setChecked(true);
    // Save writes the box into the settings and Load reads it back, so the false set here unchecks
    // the box.
    page.SaveLinkPage();
    QVERIFY(s.w.Settings().DownloadAudioOnly);
    s.w.Settings().DownloadAudioOnly = false;
    page.LoadLinkPage();
    QVERIFY(!page.AudioOnly()->isChecked());
  }

  void QualityDialogEditsTheRanking() {
    TLinkStep s;
    TLinkPage& page = *s.w.LinkPage();
    // The configure button follows the preference box.
    QVERIFY(!page.ConfigButton()->isEnabled());
    QCOMPARE(page.QualitySummary()->text(), QString("[Defatult Quality - HQ5]"));
    page.PreferQuality()->setChecked(true);
    QVERIFY(page.ConfigButton()->isEnabled());
    const QString defaultSummary(
        "Prefer: [HQ18] > [HQ35] > [HQ22] > [HQ6] > [HQ13] > [HQ17] > [HQ34] > [HQ37]");
    QCOMPARE(page.QualitySummary()->text(), defaultSummary);

    // Best Available then Cancel changes nothing.
    s.f.dialogs.modalAction = [](QDialog& dialog) {
      auto& quality = static_cast<TFormQuality&>(dialog);
      QTest::mouseClick(quality.BestButton(), Qt::LeftButton);
      // Cancel after Best: the page keeps the old ranking.
      QTest::mouseClick(quality.CancelButton(), Qt::LeftButton);
      return dialog.result();
    };
    QTest::mouseClick(page.ConfigButton(), Qt::LeftButton);
    QCOMPARE(s.f.dialogs.LastKind(), QString("modal"));
    QCOMPARE(s.f.dialogs.LastText(), QString("Prefer YouTube high quality"));
    QCOMPARE(page.QualitySummary()->text(), defaultSummary);

    // The dialog itself: size, columns, rows and moving.
    s.f.dialogs.modalAction = [](QDialog& dialog) {
      auto& quality = static_cast<TFormQuality&>(dialog);
      // QCOMPARE returns nothing on failure, which an int-returning lambda cannot do; the inner
      // void lambda takes that return and OK is still clicked, so the dialog is always closed.
      [&] {
        QCOMPARE(dialog.size(), QSize(466, 198));
        QTreeWidget* list = quality.List();
        QCOMPARE(list->headerItem()->text(0), QString("Type"));
        QCOMPARE(list->headerItem()->text(3), QString("Audio"));
        QCOMPARE(list->columnWidth(2), 80);
        QCOMPARE(list->topLevelItemCount(), 8);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("[HQ18]"));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("MP4"));
        QCOMPARE(list->topLevelItem(0)->text(2), QString("480x360"));
        QCOMPARE(list->topLevelItem(0)->text(3), QString("Stereo"));
        // Without a selection nothing moves.
        QTest::mouseClick(quality.DownButton(), Qt::LeftButton);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("[HQ18]"));
        list->setCurrentItem(list->topLevelItem(0));
        // Up on the first row does nothing; Down then swaps rows 0 and 1 and keeps the moved row
        // current and selected.
        QTest::mouseClick(quality.UpButton(), Qt::LeftButton);
        QCOMPARE(list->topLevelItem(0)->text(0), QString("[HQ18]"));
        QTest::mouseClick(quality.DownButton(), Qt::LeftButton);
        QCOMPARE(list->topLevelItem(1)->text(0), QString("[HQ18]"));
        QCOMPARE(list->currentItem(), list->topLevelItem(1));
        QVERIFY(list->currentItem()->isSelected());
      }();
      QTest::mouseClick(quality.OkButton(), Qt::LeftButton);
      return dialog.result();
    };
    QTest::mouseClick(page.ConfigButton(), Qt::LeftButton);
    // After OK the summary shows the swapped order.
    QVERIFY(page.QualitySummary()->text().startsWith("Prefer: [HQ35] > [HQ18] > [HQ22]"));

    s.f.dialogs.modalAction = [](QDialog& dialog) {
      auto& quality = static_cast<TFormQuality&>(dialog);
      // Best then OK replaces the ranking with another order.
      QTest::mouseClick(quality.BestButton(), Qt::LeftButton);
      QTest::mouseClick(quality.OkButton(), Qt::LeftButton);
      return dialog.result();
    };
    QTest::mouseClick(page.ConfigButton(), Qt::LeftButton);
    QVERIFY(page.QualitySummary()->text().startsWith("Prefer: [HQ37] > [HQ22] > "));
    // Turning preference off puts back the default-quality text.
    page.PreferQuality()->setChecked(false);
    QCOMPARE(page.QualitySummary()->text(), QString("[Defatult Quality - HQ5]"));
  }

  void DownloadRunsToTheSummaryAndConverts() {
    const std::string clip = ClipBytes();
    QVERIFY(!clip.empty());
    // The title holds an HTML entity; the saved file name has it decoded to "Tom & Jerry". Quality
    // 0 serves the clip.
    service_.AddVideo("ok1", Video("Tom &amp; Jerry", {{0, TMediaAnswer{200, clip}}}));
    // The video page answers 404, so that row fails.
    service_.AddVideo("gone", Video("Lost", {}, 404));
    // Quality 18 answers 404 and 35 serves the clip, so with preference on the run must move on to
    // the next code.
    service_.AddVideo("hq", Video("High", {{18, TMediaAnswer{404, {}}}, {35, TMediaAnswer{200, clip}}}));
    TLinkStep s;
    s.Paste(Link("ok1") + "\n" + Link("gone"));
    QCOMPARE(s.w.LinkPage()->LinkCount(), 2);
    s.w.NextClick();
    QCOMPARE(s.w.CurrentPage(), wpStep6);
    // Up to 15 s for both rows to finish and the summary to show.
    QTRY_COMPARE_WITH_TIMEOUT(s.w.CurrentPage(), wpStep7, 15000);

    TDownloadSummaryPage& summary = *s.w.DownloadSummaryPage();
    QCOMPARE(summary.TotalValue()->text(), QString("2"));
    QCOMPARE(summary.SucceededValue()->text(), QString("1"));
    QCOMPARE(summary.FailedValue()->text(), QString("1"));
    // Only the successful download is in the folder, named after its title with the .flv
    // extension.
    QCOMPARE(FolderEntries(s.folder), QStringList{"Tom & Jerry.flv"});
    // Byte for byte what the service sent.
    QCOMPARE(FileText((s.folder + "Tom & Jerry.flv").toStdString()), clip);
    QCOMPARE(summary.DownloadedFiles(), QStringList{s.folder + "Tom & Jerry.flv"});
    // The run empties both lists and the status panel.
    QCOMPARE(s.w.LinkPage()->LinkCount(), 0);
    QCOMPARE(s.w.DownloadPage()->DownloadList()->topLevelItemCount(), 0);
    QCOMPARE(s.w.DownloadPage()->Quality()->text(), QString("..."));

    // Finish, and a second run preferring high quality falls back to the
    // second code.
    s.w.NextClick();
    // Finish goes back to the mode page; the next Next reopens Step5 with the same folder.
    QCOMPARE(s.w.CurrentPage(), wpMode);
    s.w.NextClick();
    s.w.LinkPage()->PreferQuality()->setChecked(true);
    s.Paste(Link("hq"));
    s.w.NextClick();
    QTRY_COMPARE_WITH_TIMEOUT(s.w.CurrentPage(), wpStep7, 15000);
    QCOMPARE(summary.SucceededValue()->text(), QString("1"));
    QCOMPARE(summary.DownloadedFiles(), QStringList{s.folder + "High.flv"});

    // The convert link hands the downloaded files to Step1, which adds them in the background.
    QTest::mouseClick(summary.ConvertLink(), Qt::LeftButton);
    QCOMPARE(s.w.CurrentPage(), wpStep1);
    QVERIFY(s.w.FileListPage()->WaitUntilAdded(60000));
    const convert::TFileList& files = s.w.FileListPage()->Files();
    QCOMPARE(files.Count(), 1);
    QCOMPARE(QString::fromStdString(files.Rows()[0].FullName()), s.folder + "High.flv");
  }

  void CancelDuringADownloadLeavesNoFile() {
    // 2 << 20 bytes is 2 MiB, sent in pieces 5 ms apart, so the transfer stays in progress long
    // enough to watch and cancel.
    TMediaAnswer slow{200, std::string(2 << 20, 'x')};
    slow.PieceDelay = std::chrono::milliseconds(5);
    service_.AddVideo("slow", Video("Slow one", {{0, slow}}));
    TLinkStep s;
    // ok1 was added to the shared service by an earlier slot; it waits behind the slow one.
    s.Paste(Link("slow") + "\n" + Link("ok1"));
    s.w.NextClick();
    TDownloadPage& page = *s.w.DownloadPage();
    QTRY_COMPARE_WITH_TIMEOUT(page.Status()->text(), QString("Downloading..."), 10000);
    // Mid-download: the row and the panel show the title and the progress.
    QTreeWidget* list = page.DownloadList();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->headerItem()->text(TDownloadPage::dcName), QString("Name"));
    // The status column is fixed at 250 pixels.
    QCOMPARE(list->columnWidth(TDownloadPage::dcStatus), 250);
    QCOMPARE(list->topLevelItem(0)->text(TDownloadPage::dcName), QString("Slow one"));
    QCOMPARE(list->topLevelItem(0)->text(TDownloadPage::dcStatus), QString("Downloading..."));
    QCOMPARE(list->topLevelItem(1)->text(TDownloadPage::dcStatus), QString("Waiting..."));
    QCOMPARE(page.CurrentFile()->text(), QString("Slow one"));
    QCOMPARE(page.Quality()->text(), QString("[Default Quality - HQ5]"));
    // The speed is shown once a second or 256 KiB of the transfer has passed.
    QTRY_VERIFY_WITH_TIMEOUT(page.Speed()->text().endsWith(" KB/s"), 10000);

    // The first exit is answered no: the run goes on.
    s.f.dialogs.confirmAnswers = {false};
    s.w.ExitClick();
    QCOMPARE(s.f.dialogs.LastText(), QString("Do you really want to cancel the downloading?"));
    QVERIFY(s.w.DownloadRun().Running());
    s.f.dialogs.confirmAnswers = {true};
    // The second is answered yes: the run stops and both rows count as failed, including the one
    // never started.
    s.w.ExitClick();
    QTRY_COMPARE_WITH_TIMEOUT(s.w.CurrentPage(), wpStep7, 10000);
    TDownloadSummaryPage& summary = *s.w.DownloadSummaryPage();
    QCOMPARE(summary.TotalValue()->text(), QString("2"));
    QCOMPARE(summary.SucceededValue()->text(), QString("0"));
    QCOMPARE(summary.FailedValue()->text(), QString("2"));
    // No partial file remains, hidden ones included.
    QCOMPARE(FolderEntries(s.folder), QStringList{});
    // With nothing downloaded, converting only shows a message.
    s.w.ConvertDownloadedClick();
    QCOMPARE(s.f.dialogs.LastText(), QString("No file downloaded! Please try again."));
  }

  void ClosingDuringADownloadLeavesNoFile() {
    TMediaAnswer slow{200, std::string(2 << 20, 'y')};
    slow.PieceDelay = std::chrono::milliseconds(5);
    service_.AddVideo("slow2", Video("Closed", {{0, slow}}));
    TLinkStep s;
    s.Paste(Link("slow2"));
    s.w.NextClick();
    QTRY_COMPARE_WITH_TIMEOUT(s.w.DownloadPage()->Status()->text(), QString("Downloading..."), 10000);
    // close must succeed during a download; the window is then destroyed, so whatever its teardown
    // does has run before the folder is checked.
    QVERIFY(s.w.close());
    s.f.window.reset();
    QCOMPARE(FolderEntries(s.folder), QStringList{});
  }

  // The run reports every block; the page shows at most ten states a second
  // and always ends on the last one.
  void RedrawsAtMostTenTimesASecondAndShowsTheLastState() {
    // A page on its own, fed directly through its slots without a run.
    TDownloadPage page;
    download::TDownloadRow row;
    row.Caption = "Clip";
    page.DownloadRowAdded(0, row);
    QTreeWidgetItem* item = page.DownloadList()->topLevelItem(0);
    int cellChanges = 0;
    // Counts model changes, i.e. how often cells were really rewritten.
    connect(page.DownloadList()->model(), &QAbstractItemModel::dataChanged, &page, [&] { ++cellChanges; });
    QElapsedTimer clock;
    clock.start();
    download::TDownloadPanel panel;
    panel.State = row.State = download::TRowState::Downloading;
    // 99 updates in a tight loop, each row change followed by its panel change.
    for (int percent = 1; percent <= 99; ++percent) {
      row.Percent = panel.Percent = percent;
      page.DownloadRowChanged(0, row);
      page.StatusPanelChanged(panel);
    }
    const qint64 burst = clock.elapsed();
    // The first state at once, the rest after the interval.
    QCOMPARE(item->text(TDownloadPage::dcProgress), QString("1%"));
    QVERIFY(page.Percent()->text() != QString("99%"));
    // QTRY runs events until the timer shows the held last state.
    QTRY_COMPARE(page.Percent()->text(), QString("99%"));
    QCOMPARE(item->text(TDownloadPage::dcProgress), QString("99%"));
    QCOMPARE(page.Bar()->value(), 99);
    // Status and progress of the first redraw, progress of each later one.
    QVERIFY2(cellChanges <= 2 + burst / TDownloadPage::kRedrawIntervalMs + 1,
             qPrintable(QString::number(cellChanges)));

    // The end of the run shows its last state before the summary.
    panel.Percent = 50;
    // A held 50% state and then a cleared panel: the summary must show the last one, so the fields
    // read 0% and the placeholder, not 50%.
    page.StatusPanelChanged(panel);
    panel = {};
    page.StatusPanelChanged(panel);
    page.ShowDownloadSummary({});
    QCOMPARE(page.Percent()->text(), QString("0%"));
    QCOMPARE(page.Status()->text(), QString("..."));
  }

 private:
  // One fake service for the whole test case, so videos added by one slot remain for later slots.
  TFakeVideoService service_;
};

// Creates the application and runs the private slots in declaration order on one test object.
QTEST_MAIN(DownloadPagesTest)
#include "DownloadPagesTest.moc"
