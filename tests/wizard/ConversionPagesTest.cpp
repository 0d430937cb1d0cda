// Step3 and Step4 over real conversions: the run's rows and counts, the
// completion actions, the session services and the window closing mid-run.
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <random>

#include "ConvertTestSupport.h"
#include "WizardTestSupport.h"
#include "convert/ConversionRun.h"
#include "wizard/desktop/FormShutdown.h"
#include "wizard/desktop/SessionServices.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/ProgressBarDelegate.h"
#include "wizard/pages/ProgressPage.h"
#include "wizard/pages/SummaryPage.h"

namespace mediaconv::wizard::test {

using mediaconv::test::FullEdition;
using mediaconv::test::TWizardFixture;
using mediaconv::test::With;

// Records what the run asked of the session.
class TRecordingSession : public TSessionServices {
 public:
  // Only the file name is recorded, so checks compare "sound done.wav" or "sound fail.wav"
  // whatever folder the sounds come from.
  void PlaySound(const QString& path) override { Events << "sound " + QFileInfo(path).fileName(); }
  // The request is logged before the hook runs, so the hook sees "poweroff" already in Events; the
  // stub always returns false and powers nothing off.
  bool PowerOff() override {
    Events << "poweroff";
    if (OnPowerOff) OnPowerOff();
    return false;
  }
  // Logs only when going from released to held, so a run that inhibits twice still leaves one
  // "inhibit" event; the reason text is ignored.
  void InhibitSleep(const QString&) override {
    if (!Held) Events << "inhibit";
    Held = true;
  }
  // Logs only when something is held, so a release without an earlier inhibit adds nothing and the
  // events stay paired.
  void ReleaseSleep() override {
    if (Held) Events << "release";
    Held = false;
  }
  void Notify(const QString& summary, const QString& body) override {
    Events << "notify " + summary + ": " + body;
  }
  // Events in call order; tests compare prefixes, counts and filtered parts of this list.
  QStringList Events;
  // Mirrors whether sleep is currently inhibited; tests expect it false once a run has ended.
  bool Held = false;
  // Empty by default, in which case PowerOff only logs.
  std::function<void()> OnPowerOff;
};

// The shutdown countdown runs out at once, or is cancelled.
class TCountdownDialogs : public mediaconv::test::TScriptedDialogs {
 public:
  // Only the shutdown form is scripted here; any other dialog goes to the base class's scripted
  // behaviour.
  int ShowModal(QDialog& dialog) override {
    auto* form = qobject_cast<TFormShutdown*>(&dialog);
    if (!form) return TScriptedDialogs::ShowModal(dialog);
    // Counted for every shutdown dialog shown, whether it runs out or is cancelled.
    ++Countdowns;
    // The cancel case returns a rejection without a single tick, as if the user dismissed the
    // countdown at once.
    if (!RunOut) return QDialog::Rejected;
    // Ticks until the form accepts itself, for at most 40 ticks; the label is read before each
    // tick, so LastLabel keeps the text shown just before the final tick, which the test expects
    // to be "Time left: 0".
    for (int tick = 0; tick < 40 && form->result() != QDialog::Accepted; ++tick) {
      LastLabel = form->TimeLeftText();
      form->Tick();
    }
    // Accepted when the countdown ended within the 40 ticks, otherwise whatever result the form
    // holds.
    return form->result();
  }
  // True lets the countdown expire; false cancels it.
  bool RunOut = false;
  int Countdowns = 0;
  QString LastLabel;
};

// Two seconds of a 440 Hz stereo tone at 48 kHz, built by the fixture helper from these encoder
// options.
std::string TwoSecondTone() {
  return mediaconv::test::MediaFixture("pages_two.wav",
                                       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2");
}
// Three seconds at 660 Hz, so merging it with the two-second tone gives 2 + 3 = 5 seconds.
std::string ThreeSecondTone() {
  return mediaconv::test::MediaFixture("pages_three.wav",
                                       "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=3 -ac 2");
}
// Noise named .mp3: it probes, but nothing can be converted from it.
std::string Noise(const QString& folder) {
  // Written into the test's own folder rather than the shared fixtures.
  const QString path = folder + "/noise.mp3";
  QFile file(path);
  // An empty path comes back when the file cannot be created.
  if (!file.open(QIODevice::WriteOnly)) return {};
  // A fixed seed gives the same 200000 bytes on every run, so the failure repeats the same way.
  std::mt19937 bytes(7);
  QByteArray data(200000, 0);
  // Only the low byte of each 32-bit draw is kept.
  for (char& byte : data) byte = char(bytes() & 0xFF);
  file.write(data);
  return path.toStdString();
}
// Twenty seconds of 640x480 picture with sound: long enough that a cancel or a close lands while
// the first file is still converting.
std::string LongClip() {
  return mediaconv::test::MediaFixture(
      "pages_long.mkv",
      "-f lavfi -i testsrc2=size=640x480:rate=25:duration=20 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -ac 2 -c:v mpeg4 -q:v 5 -c:a mp2");
}

// Each slot builds its own fixture and window; only the recording session is shared, and init
// replaces it before every slot.
class ConversionPagesTest : public QObject {
  Q_OBJECT

 private:
  // Into MP3 preset 1 (or the given class, format and preset) in a folder of the fixture.
  void PrepareRun(TWizardFixture& f, const std::vector<std::string>& files, int classId = 2, int formatId = 1,
                  int preset = 1) {
    // Set before the run starts, so inhibit, release, sounds and notifications all reach the
    // recorder.
    f.window->SetSessionServices(&session_);
    app::AppSettings& settings = f.window->Settings();
    // Class 0 takes the video format and class 2 the audio format; any other class id sets only
    // the class and the presets.
    settings.OutputFormatClass = uint8_t(classId);
    if (classId == 0) settings.OutputVideoFormat = uint8_t(formatId);
    if (classId == 2) settings.OutputAudioFormat = uint8_t(formatId);
    // Both preset fields get the same value, so it applies whether the run converts to video or
    // audio.
    settings.OutputMP3Preset = preset;
    settings.OutputAVIPreset = preset;
    // Outputs go to the "out" folder of the fixture, where the tests look for them.
    settings.OutputFileDir = (f.dir.path() + "/out/").toStdString();
    QStringList names;
    for (const std::string& file : files) names << QString::fromStdString(file);
    // Files are added from Step1; AddFiles works in the background, so WaitUntilAdded blocks for
    // up to 60 s before a run may start.
    f.window->ShowPage(wpStep1);
    f.window->FileListPage()->AddFiles(names);
    QVERIFY(f.window->FileListPage()->WaitUntilAdded(60000));
  }
  // The run only begins once Step3 is shown, so callers wait for its end on their own.
  void StartRun(TWizardFixture& f) {
    f.window->NextClick();  // Step2, from the settings
    f.window->NextClick();  // Step3, posts the start
    QCOMPARE(f.window->CurrentPage(), wpStep3);
  }
  // Polls every 20 ms while QTest::qWait runs events, so queued signals from the conversion reach
  // the pages; the last done() call gives the result even if it turned true just as the deadline
  // passed.
  bool WaitFor(const std::function<bool()>& done, int seconds = 120) {
    QDeadlineTimer deadline(seconds * 1000);
    while (!done() && !deadline.hasExpired()) QTest::qWait(20);
    return done();
  }
  // A missing row gives an empty text, so a wait on a row not yet added simply keeps polling.
  QString RowText(TWizardFixture& f, int row, int column) {
    QTreeWidgetItem* item = f.window->ProgressPage()->ProgressList()->topLevelItem(row);
    return item ? item->text(column) : QString();
  }

  TRecordingSession session_;

 private slots:
  // QtTest calls init before each slot, so events from one test never show up in the next.
  void init() { session_ = TRecordingSession(); }

  // Step3 is shown on its own with a hand-made row; no conversion runs.
  void ProgressListFitsItsTextsAndDrawsABarPerRow() {
    TWizardFixture f(FullEdition());
    f.window->show();
    f.window->ShowPage(wpStep3);
    QTreeWidget* list = f.window->ProgressPage()->ProgressList();
    // The name and path are longer than their columns can show, to test that they share what the
    // fixed columns leave.
    auto* item = new QTreeWidgetItem(QStringList{"a rather long file name of a camera clip.mp4",
                                                 "00:00:30.000", "Converting...", "42%",
                                                 "/home/someone/Videos/holidays/2026/the camera/"});
    list->addTopLevelItem(item);
    QCoreApplication::processEvents();
    // Each fixed column must fit its text plus 8 pixels of margin.
    const QFontMetrics metrics(list->font());
    // Each fixed column shows its longest text whole.
    QVERIFY(list->columnWidth(TProgressPage::kDurationColumn) >=
            metrics.horizontalAdvance("00:00:30.000") + 8);
    QVERIFY(list->columnWidth(TProgressPage::kStatusColumn) >=
            metrics.horizontalAdvance("Converting...") + 8);
    // The status column also fits "Width x Height", the header a merge run shows in column 2, so
    // switching headers needs no resize.
    QVERIFY(list->columnWidth(TProgressPage::kStatusColumn) >=
            metrics.horizontalAdvance("Width x Height") + 8);
    // Name and path share the rest: nothing to scroll sideways at the window's size.
    int total = 0;
    // All column widths summed must not exceed the viewport, or a horizontal scroll bar would
    // appear.
    for (int column = 0; column < list->columnCount(); ++column) total += list->columnWidth(column);
    QVERIFY2(total <= list->viewport()->width(),
             qPrintable(QString("%1 > %2").arg(total).arg(list->viewport()->width())));
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // The name column keeps a usable width after the fixed columns have taken theirs.
    QVERIFY(list->columnWidth(0) > 80);

    // The progress column draws a bar for a percentage, text otherwise.
    auto* delegate =
        qobject_cast<TProgressBarDelegate*>(list->itemDelegateForColumn(TProgressPage::kProgressColumn));
    QVERIFY(delegate);
    // -1 means no bar: plain text, an empty string, a decimal and a value above 100 are all
    // refused, while 0 and 100 are accepted as bounds.
    const std::pair<QString, int> cases[] = {{"42%", 42}, {"100%", 100}, {"0%", 0},   {"N/A", -1},
                                             {"", -1},    {"1.333", -1}, {"150%", -1}};
    for (const auto& [text, value] : cases) QCOMPARE(TProgressBarDelegate::ProgressValue(text), value);
    // Drawn: the filled part of the bar differs from its empty part.
    const QRect cell = list->visualItemRect(item).intersected(
        QRect(list->header()->sectionViewportPosition(TProgressPage::kProgressColumn), 0,
              list->columnWidth(TProgressPage::kProgressColumn), list->viewport()->height()));
    const QImage image = list->viewport()->grab(cell).toImage();
    // Pixels at 10% and 90% of the width on the middle line: at 42% the first lies in the filled
    // part and the second in the empty part, so their colours must differ.
    const int middle = image.height() / 2;
    QVERIFY(image.pixelColor(image.width() / 10, middle) != image.pixelColor(image.width() * 9 / 10, middle));
  }

  void ThreeFilesWithOneFailingEndOnTheSummary() {
    TWizardFixture f(FullEdition());
    // The noise file sits in the middle, so the run must go on past a failure to convert the third
    // file.
    PrepareRun(f, {TwoSecondTone(), Noise(f.dir.path()), ThreeSecondTone()});
    f.window->Settings().PlayASoundWhenFinished = true;
    QCOMPARE(f.window->FileListPage()->Count(), 3);
    StartRun(f);
    QVERIFY(WaitFor([&] { return f.window->CurrentPage() == wpStep4; }));

    TSummaryPage* summary = f.window->SummaryPage();
    // The total counts every file, the failed one included.
    QCOMPARE(summary->TotalValue()->text(), QString("3"));
    QCOMPARE(summary->SucceededValue()->text(), QString("2"));
    QCOMPARE(summary->FailedValue()->text(), QString("1"));
    // isVisibleTo judges the skipped line relative to the summary page, so the check holds even
    // while the window is not shown.
    QVERIFY(!summary->SkippedValue()->isVisibleTo(summary));  // none skipped: no line
    QVERIFY(!summary->ErrorBox()->isHidden());
    // One line per failed file.
    const QStringList errors = summary->ErrorBox()->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(errors.size(), 1);
    // The failing file is labelled by its row index: 1 for the second of three.
    QVERIFY2(errors[0].startsWith("File (1): "), qPrintable(errors[0]));
    QCOMPARE(RowText(f, 0, 2), QString("Finish."));
    QCOMPARE(RowText(f, 1, 2), QString("Failed."));
    // Column 3 holds the percentage and column 0 the file name.
    QCOMPARE(RowText(f, 2, 3), QString("100%"));
    QCOMPARE(RowText(f, 2, 0), QString("pages_three.wav"));
    // Once the run ends, the current-file label falls back to its placeholder.
    QCOMPARE(f.window->ProgressPage()->CurrentFile()->text(), QString("..."));
    // One failed: the fail sound; the session was kept awake for the run only.
    QCOMPARE(session_.Events.mid(0, 3), (QStringList{"inhibit", "sound fail.wav", "release"}));
    // Ended in front of the user: no notification.
    if (f.window->isActiveWindow()) QVERIFY(session_.Events.filter("notify").isEmpty());
    // Released by the end of the run.
    QVERIFY(!session_.Held);
    // The output keeps the input's base name with the mp3 extension.
    QCOMPARE(QFileInfo(f.dir.path() + "/out/pages_three.mp3").exists(), true);
    // Encoder tasks are cleared shortly after the summary appears; up to 5 s are allowed.
    QVERIFY(WaitFor([&] { return f.window->Encoder().TasksCount() == 0; }, 5));
  }

  void AllSucceededPlaysTheDoneSoundAndNotifiesWhenInactive() {
    TWizardFixture f(FullEdition());
    PrepareRun(f, {TwoSecondTone()});
    f.window->Settings().PlayASoundWhenFinished = true;
    StartRun(f);
    // Another window has the focus while the run ends.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(WaitFor([&] { return f.window->CurrentPage() == wpStep4; }));
    // No file failed, so the done sound plays rather than the fail sound.
    QVERIFY(session_.Events.contains("sound done.wav"));
    QVERIFY(!f.window->isActiveWindow());
    const QStringList notices = session_.Events.filter("notify ");
    // Exactly one notification, carrying the run's totals.
    QCOMPARE(notices, QStringList{"notify Pelmora: Total files: 1, Successed: 1, Failed: 0"});
  }

  void CountdownRunsOutAndAsksForPowerOffOnceCancelAsksNothing() {
    // Both cases in one slot: true lets the countdown expire, false cancels it; each pass builds a
    // fresh session, dialogs and fixture.
    for (const bool runOut : {true, false}) {
      session_ = TRecordingSession();
      auto dialogs = std::make_unique<TCountdownDialogs>();
      dialogs->RunOut = runOut;
      TWizardFixture f(FullEdition(), false);
      // The fixture's dialogs are what the window uses: swap in the countdown's.
      TCountdownDialogs* countdown = dialogs.get();
      // The log and the window take the dialogs by reference, so both are rebuilt around the
      // countdown dialogs; the log comes first because the window is given it.
      f.log = std::make_unique<TFormLog>(*countdown);
      f.window = std::make_unique<TFormMain>(f.paths, *f.log, *countdown, f.mainThread);
      // Lets the new window finish its queued start-up work before files are added.
      QCoreApplication::processEvents();
      PrepareRun(f, {TwoSecondTone()});
      f.window->Settings().ShutDownWhenFinished = true;
      // The settings file still holds the old value: setting the field in memory does not write
      // it.
      QVERIFY(f.SettingsText().contains("ShutDownWhenFinished=0"));
      // What the file holds when the power goes: this run's choices.
      QString settingsAtPowerOff;
      // Copies the file at the moment power-off is asked for, to show what was written before it.
      session_.OnPowerOff = [&] { settingsAtPowerOff = f.SettingsText(); };
      StartRun(f);
      QVERIFY(WaitFor([&] { return f.window->CurrentPage() == wpStep4; }));
      // The countdown is shown exactly once per run, in both cases.
      QCOMPARE(countdown->Countdowns, 1);
      QCOMPARE(session_.Events.count("poweroff"), runOut ? 1 : 0);
      // The label read just before the last tick.
      if (runOut) QCOMPARE(countdown->LastLabel, QString("Time left: 0"));
      // This run's choice, with a [Form] section, was written out before power-off was requested.
      if (runOut) QVERIFY(settingsAtPowerOff.contains("ShutDownWhenFinished=1"));
      if (runOut) QVERIFY(settingsAtPowerOff.contains("[Form]"));
      // The window goes before the log it was given; both go while the countdown dialogs they
      // refer to still exist.
      f.window.reset();
      f.log.reset();
    }
  }

  void CancelDuringTheFirstOfThreeFailsAllThreeAndKeepsAPlayableFirstOutput() {
    TWizardFixture f(FullEdition());
    const std::string clip = LongClip();
    PrepareRun(f, {clip, clip, clip}, 0, 0, 1);  // AVI preset 1: H.264 1080p
    StartRun(f);
    // Waits until the first row says it is converting, so the cancel lands mid-file.
    QVERIFY(WaitFor([&] { return RowText(f, 0, 2) == "Converting..."; }));
    // Sleep is held while a file converts.
    QVERIFY(session_.Held);
    // ExitClick on Step3 asks before cancelling; the scripted answer is yes.
    f.dialogs.confirmAnswers = {true};
    f.window->ExitClick();
    QVERIFY(WaitFor([&] { return f.window->CurrentPage() == wpStep4; }));
    QCOMPARE(f.window->SummaryPage()->TotalValue()->text(), QString("3"));
    QCOMPARE(f.window->SummaryPage()->SucceededValue()->text(), QString("0"));
    // The cancel fails the running file and both files still waiting.
    QCOMPARE(f.window->SummaryPage()->FailedValue()->text(), QString("3"));
    for (int row = 0; row < 3; ++row) QCOMPARE(RowText(f, row, 2), QString("Failed."));
    QVERIFY(!session_.Held);
    // The cancelled first output still probes with a duration, shorter than the 20-second source,
    // so what was written up to the cancel stays readable.
    const auto format = mediaconv::test::ProbeFormat(f.window->ConversionRun()->Rows()[0].OutputFile);
    QVERIFY(format.count("duration"));
    QVERIFY(std::stod(format.at("duration")) < 20.0);
  }

  void JoinerEditionWritesOneMergeFileOfTheSummedDuration() {
    // The edition line Merge=1 makes the run join all inputs into one output.
    TWizardFixture f(With(FullEdition(), {"Merge=1"}));
    PrepareRun(f, {TwoSecondTone(), ThreeSecondTone()});
    StartRun(f);
    QVERIFY(WaitFor([&] { return f.window->CurrentPage() == wpStep4; }));
    // In a merge run columns 2 and 3 show picture size and aspect ratio instead of status and
    // progress.
    QCOMPARE(f.window->ProgressPage()->ProgressList()->headerItem()->text(2), QString("Width x Height"));
    QCOMPARE(f.window->ProgressPage()->ProgressList()->headerItem()->text(3), QString("Aspect Ratio"));
    QCOMPARE(f.window->ProgressPage()->CurrentFileCaption()->text(), QString("Output file:"));
    // Both inputs keep their rows, yet the summary counts a single output.
    QCOMPARE(f.window->ProgressPage()->ProgressList()->topLevelItemCount(), 2);
    QCOMPARE(f.window->SummaryPage()->TotalValue()->text(), QString("1"));
    QCOMPARE(f.window->SummaryPage()->SucceededValue()->text(), QString("1"));
    const auto format = mediaconv::test::ProbeFormat((f.dir.path() + "/out/Output_Merge.mp3").toStdString());
    QVERIFY(format.count("duration"));
    // 2 s plus 3 s gives 5 s, with 0.2 s of tolerance.
    QVERIFY2(std::abs(std::stod(format.at("duration")) - 5.0) < 0.2, format.at("duration").c_str());
  }

  void RunWithoutAnyTaskEndsOnTheSummaryWithItsLogLines() {
    TWizardFixture f(FullEdition());
    // Copied, added, then deleted: the file passes Step1 but is gone by the time the run loads it.
    const QString copy = f.dir.path() + "/gone.wav";
    QVERIFY(QFile::copy(QString::fromStdString(TwoSecondTone()), copy));
    PrepareRun(f, {copy.toStdString()});
    QVERIFY(QFile::remove(copy));
    f.window->Settings().PlayASoundWhenFinished = true;
    StartRun(f);
    // Only 10 s are allowed, as no conversion work is expected.
    QVERIFY(WaitFor([&] { return f.window->CurrentPage() == wpStep4; }, 10));
    // Nothing was converted, so the total is 0 while the vanished file counts as skipped.
    QCOMPARE(f.window->SummaryPage()->TotalValue()->text(), QString("0"));
    // The log names the missing path.
    QVERIFY2(f.log->Text().contains("File load error: " + copy), qPrintable(f.log->Text()));
    QVERIFY(!session_.Held);
    // Nothing was converted: the fail sound, and the skipped file is counted.
    QVERIFY(session_.Events.contains("sound fail.wav"));
    QVERIFY(f.window->SummaryPage()->SkippedValue()->isVisibleTo(f.window->SummaryPage()));
    QCOMPARE(f.window->SummaryPage()->SkippedValue()->text(), QString("1"));
  }

  void ClosingTheWindowMidRunStopsWithoutSummary() {
    TWizardFixture f(FullEdition());
    const std::string clip = LongClip();
    // Two long clips, so the run is still busy when the window closes.
    PrepareRun(f, {clip, clip}, 0, 0, 1);
    f.window->Settings().PlayASoundWhenFinished = true;
    StartRun(f);
    QVERIFY(WaitFor([&] { return RowText(f, 0, 2) == "Converting..."; }));
    // Closing stops the encoder before close returns: the task count is already zero on the next
    // line.
    f.window->close();
    QCOMPARE(f.window->Encoder().TasksCount(), 0);
    // Gives queued signals time to arrive; the page must still stay on Step3 and the run must stay
    // unfinished.
    QTest::qWait(200);
    QCOMPARE(f.window->CurrentPage(), wpStep3);
    QVERIFY(!f.window->ConversionRun()->Completed());
    // Only the sleep pair: a run cut off by closing plays no sound and sends no notification.
    QCOMPARE(session_.Events, (QStringList{"inhibit", "release"}));
  }
};

}  // namespace mediaconv::wizard::test

// Creates the application and runs each private slot in order; the moc include is needed because
// the QObject class is declared in this source file.
QTEST_MAIN(mediaconv::wizard::test::ConversionPagesTest)
#include "ConversionPagesTest.moc"
