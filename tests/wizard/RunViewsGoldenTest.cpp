// Every text the progress and summary pages and the log window show for a
// scripted run, after each thing the run tells them, against
// tests/golden/run-views/wizard.txt. A deliberate change of wording is taken
// in with MEDIACONV_UPDATE_GOLDEN=1 (then review the diff).
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include "ConvertTestSupport.h"
#include "WizardTestSupport.h"
#include "support/MediaLibraries.h"
#include "support/RunViewScript.h"
#include "wizard/desktop/SessionServices.h"
#include "wizard/pages/ConversionView.h"
#include "wizard/pages/ProgressPage.h"
#include "wizard/pages/SummaryPage.h"

namespace mediaconv::wizard::test {
namespace {

// An empty suffix for a shown widget keeps transcript lines unchanged; only hidden ones are
// marked.
QString Shown(const QWidget* widget) { return widget->isHidden() ? " [hidden]" : ""; }

// What the session is asked: the sounds, the power-off, the notice.
class TNotingSession : public TSessionServices {
 public:
  // Only a reference to the transcript is held, so the list must outlive the session.
  explicit TNotingSession(QStringList& transcript) : transcript_(transcript) {}
  void PlaySound(const QString& path) override { transcript_ << "sound: " + path; }
  // The request is noted and false is returned, so nothing is switched off.
  bool PowerOff() override {
    transcript_ << "power off";
    return false;
  }
  void InhibitSleep(const QString&) override {}
  void ReleaseSleep() override {}
  void Notify(const QString& summary, const QString& body) override {
    transcript_ << "notice: " + summary + ": " + body;
  }

 private:
  QStringList& transcript_;
};

// The window around the pages: its log window is the real one.
class TLogWindow : public TRunWindow {
 public:
  // Only log lines go on to the real TFormLog; the summary switch and power-off hook do nothing,
  // and RunWindow gives null.
  explicit TLogWindow(TFormLog& log) : log_(log) {}
  void AppendRunLog(const QString& line) override { log_.AppendLog(line); }
  void ShowSummaryPage() override {}
  QWidget* RunWindow() override { return nullptr; }
  void BeforePowerOff() override {}

 private:
  TFormLog& log_;
};

// Passes each call on to the wizard's view and notes what the pages show
// after it.
class TTranscriptView : public convert::TRunView {
 public:
  // All five are held by reference and not owned; each must outlive this view.
  TTranscriptView(TConversionView& view, TProgressPage& progress, TSummaryPage& summary, TFormLog& log,
                  QStringList& transcript)
      : view_(view), progress_(progress), summary_(summary), log_(log), transcript_(transcript) {}

  void AppendLog(const std::string& line) override {
    // The call goes to the wizard's view first, and the transcript then takes the last line of the
    // log window's text, so it records what the window shows rather than the line passed in.
    view_.AppendLog(line);
    transcript_ << "log: " + log_.Text().split('\n').last();
  }
  // No transcript line is written for a skipped file.
  void FileSkipped(const std::string& file, const std::string& reason) override {
    view_.FileSkipped(file, reason);
  }
  void ShowRunLayout(const convert::TRunLayout& layout) override {
    view_.ShowRunLayout(layout);
    QStringList titles;
    // The column titles are read back from the progress list's header after the layout is applied.
    const QTreeWidgetItem* header = progress_.ProgressList()->headerItem();
    for (int column = 0; column < header->columnCount(); ++column) titles << header->text(column);
    transcript_ << "columns: " + titles.join(" | ");
    transcript_ << "current file caption: " + progress_.CurrentFileCaption()->text();
  }
  void ProgressListCleared() override {
    view_.ProgressListCleared();
    transcript_ << QString("list cleared: %1 rows").arg(progress_.ProgressList()->topLevelItemCount());
  }
  void ProgressRowAdded(int index, const convert::TProgressRow& row) override {
    view_.ProgressRowAdded(index, row);
    // Row reads the list row back, so the transcript shows the page's own text rather than the
    // TProgressRow fields.
    transcript_ << "added " + Row(index);
  }
  void ProgressRowChanged(int index, const convert::TProgressRow& row) override {
    view_.ProgressRowChanged(index, row);
    transcript_ << "changed " + Row(index);
  }
  void ShowCurrentFile(const std::string& text) override {
    view_.ShowCurrentFile(text);
    transcript_ << "current file: " + progress_.CurrentFile()->text();
  }
  void ShowProgress(const convert::TProgressDisplay& display) override {
    view_.ShowProgress(display);
    // The bar's value and the four panel labels are read after the display is applied.
    transcript_ << QString("panel: bar %1, percent %2, estimated %3, elapsed %4, left %5")
                       .arg(progress_.Bar()->value())
                       .arg(progress_.Percent()->text(), progress_.Estimated()->text(),
                            progress_.Elapsed()->text(), progress_.TimeLeft()->text());
  }
  // These three only pass the call on and add no line of their own.
  void PlaySound(const std::string& path) override { view_.PlaySound(path); }
  bool RunShutdownCountdown() override { return view_.RunShutdownCountdown(); }
  void Shutdown() override { view_.Shutdown(); }
  void ShowSummary(const convert::TSummary& summary) override {
    view_.ShowSummary(summary);
    transcript_ << "summary page:";
    // Every non-empty label of the summary page is noted in findChildren order, with a hidden
    // marker where needed; the error box's header line is always written, and its lines follow
    // only when it has text.
    for (const QLabel* label : summary_.findChildren<QLabel*>())
      if (!label->text().isEmpty()) transcript_ << "  label: " + label->text() + Shown(label);
    const QPlainTextEdit* errors = summary_.ErrorBox();
    transcript_ << "  errors" + Shown(errors) + ":";
    if (!errors->toPlainText().isEmpty())
      for (const QString& line : errors->toPlainText().split('\n')) transcript_ << "    " + line;
  }

  // Every row and label of the progress page as it is left.
  void NoteProgressPage() {
    // Called after each scene, this notes the page state that carries into the next scene.
    transcript_ << "progress page:";
    for (int row = 0; row < progress_.ProgressList()->topLevelItemCount(); ++row)
      transcript_ << "  " + Row(row);
    for (const QLabel* label : progress_.findChildren<QLabel*>())
      if (!label->text().isEmpty()) transcript_ << "  label: " + label->text() + Shown(label);
    transcript_ << QString("  bar: %1").arg(progress_.Bar()->value());
  }

 private:
  QString Row(int index) const {
    const QTreeWidgetItem* item = progress_.ProgressList()->topLevelItem(index);
    // An index with no row gives a "none" line instead of touching a null item.
    if (!item) return QString("row %1: none").arg(index);
    QStringList columns;
    for (int column = 0; column < item->columnCount(); ++column) columns << item->text(column);
    return QString("row %1: ").arg(index) + columns.join(" | ");
  }

  TConversionView& view_;
  TProgressPage& progress_;
  TSummaryPage& summary_;
  TFormLog& log_;
  QStringList& transcript_;
};

}  // namespace

class RunViewsGoldenTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    std::string reason;
    // The libraries load once for all tests, and a failure message carries the reason given by the
    // loader.
    QVERIFY2(mediaconv::test::LoadMediaLibraries(reason), reason.c_str());
  }

  // One window's pages through every scene, as the wizard keeps them
  // from one run to the next.
  void PagesShowWhatTheListingSays() {
    convert::test::TRunViewScript script;
    // The script must be ready before any scene is played.
    QVERIFY(script.Ready());
    app::AppSettings settings;
    mediaconv::test::TScriptedDialogs dialogs;
    QStringList transcript;
    TNotingSession session(transcript);
    TFormLog log(dialogs);
    TLogWindow window(log);
    TProgressPage progress(settings);
    TSummaryPage summary({}, {});
    TConversionView view(window, progress, summary, dialogs, session, "Media Converter");
    // Each scene goes to the pages through this wrapper, so each call the script makes is noted
    // after the real view has handled it.
    TTranscriptView noted(view, progress, summary, log, transcript);
    for (const std::string& scene : convert::test::RunViewScenes()) {
      // The heading line marks where each scene begins in the transcript.
      transcript << QString("=== %1").arg(QString::fromStdString(scene));
      QVERIFY2(script.Play(scene, noted), scene.c_str());
      noted.NoteProgressPage();
    }
    // The whole transcript, joined with a final newline, is normalised by the script before the
    // comparison; GoldenMismatch returns an empty string on a match and otherwise a message for
    // the failure.
    const std::string text = script.Normalised(transcript.join('\n').toStdString() + "\n");
    const std::string mismatch = mediaconv::test::GoldenMismatch(text, "run-views/wizard.txt");
    QVERIFY2(mismatch.empty(), mismatch.c_str());
  }
};

}  // namespace mediaconv::wizard::test

QTEST_MAIN(mediaconv::wizard::test::RunViewsGoldenTest)
#include "RunViewsGoldenTest.moc"
