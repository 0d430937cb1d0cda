// Every text the wizard's download page shows for scripted download runs,
// after each thing the run tells it, against
// tests/golden/download-views/wizard.txt. A deliberate change of wording is
// taken in with MEDIACONV_UPDATE_GOLDEN=1 (then review the diff).
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include "support/DownloadViewScript.h"
#include "support/Fixtures.h"
#include "wizard/pages/DownloadPage.h"

namespace mediaconv::wizard::test {
namespace {

// Passes each call on to the page, lets its redraw happen and notes what
// the page shows then.
class TTranscriptView : public download::TDownloadView {
 public:
  // Keeps references only, so the page and the transcript must outlive this view; the test builds
  // the page and the view together in each loop turn, and the transcript outlives the loop.
  TTranscriptView(TDownloadPage& page, QStringList& transcript) : page_(page), transcript_(transcript) {}

  // The page gets each call first and the snapshot is taken after it, so every transcript block
  // shows the state the call produced.
  void DownloadRowAdded(int index, const download::TDownloadRow& row) override {
    page_.DownloadRowAdded(index, row);
    Note("added");
  }
  void DownloadRowChanged(int index, const download::TDownloadRow& row) override {
    page_.DownloadRowChanged(index, row);
    Note("row changed");
  }
  void StatusPanelChanged(const download::TDownloadPanel& panel) override {
    page_.StatusPanelChanged(panel);
    Note("panel changed");
  }
  void DownloadListCleared() override {
    page_.DownloadListCleared();
    Note("list cleared");
  }
  void ShowDownloadSummary(const download::TDownloadSummary& summary) override {
    page_.ShowDownloadSummary(summary);
    // Writes the counts and only the first file name; an empty file list prints nothing after
    // "files ".
    transcript_ << QString("summary: total %1, succeeded %2, failed %3, cancelled %4, files %5")
                       .arg(summary.TotalFiles)
                       .arg(summary.SucceededCount)
                       .arg(summary.FailedCount)
                       .arg(summary.Cancelled)
                       .arg(QString::fromStdString(summary.Files.empty() ? "" : summary.Files.front()));
    Note("summary");
  }
  // Log lines are recorded as they are, without the wait or snapshot that Note does, so they take
  // no redraw time.
  void AppendLog(const std::string& line) override {
    page_.AppendLog(line);
    transcript_ << "log: " + QString::fromStdString(line);
  }

 private:
  // Waits out one redraw interval, then writes the label and one line per grid row with its
  // columns joined by " | ", then a panel line of seven labels followed by the progress bar's
  // value.
  void Note(const QString& what) {
    // The page redraws at most every kRedrawIntervalMs; what it shows once
    // that has passed is the latest state.
    QTest::qWait(TDownloadPage::kRedrawIntervalMs + 20);
    transcript_ << what + ":";
    const QTreeWidget* list = page_.DownloadList();
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
      const QTreeWidgetItem* item = list->topLevelItem(index);
      QStringList columns;
      for (int column = 0; column < item->columnCount(); ++column) columns << item->text(column);
      transcript_ << QString("  row %1: ").arg(index) + columns.join(" | ");
      // A status tooltip gets its own line only when it is non-empty, so rows without one add no
      // extra line.
      if (!item->toolTip(TDownloadPage::dcStatus).isEmpty())
        transcript_ << "  status tip: " + item->toolTip(TDownloadPage::dcStatus);
    }
    transcript_ << "  panel: " +
                       QStringList{page_.CurrentFile()->text(), page_.Status()->text(),
                                   page_.Speed()->text(),       page_.Elapsed()->text(),
                                   page_.Left()->text(),        page_.Quality()->text(),
                                   page_.Percent()->text()}
                           .join(" | ") +
                       QString(" | bar %1").arg(page_.findChild<QProgressBar*>()->value());
  }

  TDownloadPage& page_;
  QStringList& transcript_;
};

}  // namespace

class DownloadViewsGoldenTest : public QObject {
  Q_OBJECT

 private slots:
  // Each scene gets a fresh page and view so nothing carries over between scenes, but all scenes
  // go into one transcript, each headed "=== name"; a script that fails to play fails the test
  // with the scene's name.
  void PageShowsWhatTheListingSays() {
    QStringList transcript;
    for (const std::string& scene : download::test::DownloadViewScenes()) {
      TDownloadPage page;
      TTranscriptView noted(page, transcript);
      download::test::TDownloadViewScript script;
      transcript << QString("=== %1").arg(QString::fromStdString(scene));
      QVERIFY2(script.Play(scene, noted), scene.c_str());
    }
    // The joined transcript ends with a newline; GoldenMismatch returns an empty string on a match
    // and a message otherwise.
    const std::string mismatch = mediaconv::test::GoldenMismatch(transcript.join('\n').toStdString() + "\n",
                                                                 "download-views/wizard.txt");
    QVERIFY2(mismatch.empty(), mismatch.c_str());
  }
};

}  // namespace mediaconv::wizard::test

QTEST_MAIN(mediaconv::wizard::test::DownloadViewsGoldenTest)
#include "DownloadViewsGoldenTest.moc"
