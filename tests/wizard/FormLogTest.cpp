/*
 * Qt Test cases for the log window TFormLog. Each test builds the window over a TScriptedDialogs
 * object, which records every question the window asks and returns the answer set beforehand. The
 * tests check the window's kind and minimum size, the line cap, the centred button row, scrolling,
 * and the delete and save flows. They also cover the stored position and the conversion of
 * pipe-separated filter strings into Qt name filters. Each test makes its own dialogs and window,
 * so only the settings file in KeepsItsPlaceUnderFormLog is written and read back within a test.
 */
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include "WizardTestSupport.h"
#include "app/IniFile.h"
#include "convert/RunTexts.h"

using namespace mediaconv;
using namespace mediaconv::wizard;
using test::TScriptedDialogs;

namespace {

// The group from "&OK" to "&Save Log..." sits centred in the window, with
// 8 pixels between the buttons.
void ExpectCentredButtons(const TFormLog& log) {
  const QRect ok = log.OkButton()->geometry();
  const QRect del = log.DeleteButton()->geometry();
  const QRect save = log.SaveButton()->geometry();
  // QRect::right() is left() + width() - 1, so adding 1 gives the first pixel past the button, and
  // 8 more gives the gap. For example, OK at x 100 with width 80 has right() 179, so Delete must
  // start at 188.
  QCOMPARE(del.left(), ok.right() + 1 + 8);
  QCOMPARE(save.left(), del.right() + 1 + 8);
  const int strip = log.OkButton()->parentWidget()->width();
  const int group = save.right() + 1 - ok.left();
  // Both halves use integer division, so rounding follows each term separately. For example, a
  // 265-pixel strip and a 250-pixel group give 132 - 125 = 7 for OK's left edge.
  QCOMPARE(ok.left(), strip / 2 - group / 2);
}

}  // namespace

class FormLogTest : public QObject {
  Q_OBJECT

 private slots:
  void IsALogWindowAboveItsOwnerOnly() {
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    QCOMPARE(log.windowTitle(), QString("Log"));
    // Not on top of every other program: a transient of the window it belongs to.
    QVERIFY(!(log.windowFlags() & Qt::WindowStaysOnTopHint));
    QWidget owner;
    owner.show();
    // The owner is shown first so that it has a native window handle, because transientParent() is
    // compared against it below.
    log.SetOwner(&owner);
    log.show();
    // windowHandle() exists only once show() has created the native window, so this guards the
    // dereference on the next line.
    QVERIFY(log.windowHandle());
    QCOMPARE(log.windowHandle()->transientParent(), owner.windowHandle());
    QCOMPARE(log.minimumSize(), QSize(265, 125));
    QCOMPARE(log.OkButton()->text(), QString("&OK"));
    QCOMPARE(log.DeleteButton()->text(), QString("&Delete Log"));
    QCOMPARE(log.SaveButton()->text(), QString("&Save Log..."));
    log.AppendLog("first");
    log.AppendLog("second");
    // Text() joins the appended lines with newlines and has no trailing newline, unlike the saved
    // file in SaveWritesEveryLine.
    QCOMPARE(log.Text(), QString("first\nsecond"));
  }

  void KeepsTheLatestLinesOnly() {
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    for (int i = 0; i < TFormLog::kMaxLines + 10; ++i) log.AppendLog(QString("line %1").arg(i));
    const QStringList lines = log.Text().split('\n');
    QCOMPARE(lines.size(), TFormLog::kMaxLines);
    QCOMPARE(lines.first(), QString("line 10"));
    QCOMPARE(lines.last(), QString("line %1").arg(TFormLog::kMaxLines + 9));
  }

  void ButtonsStayCentredAtEverySize() {
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    log.show();
    ExpectCentredButtons(log);
    log.resize(log.minimumSize());
    // The window system applies resize() asynchronously, so QTRY_COMPARE waits until the size is
    // really the minimum before the buttons are measured again.
    QTRY_COMPARE(log.size(), QSize(265, 125));
    ExpectCentredButtons(log);
    log.resize(700, 400);
    QTRY_COMPARE(log.width(), 700);
    ExpectCentredButtons(log);
  }

  // Lines longer than the window are shown from their start, also when the
  // window opens after they were added.
  void LongLinesShowTheirStartWhenTheWindowOpens() {
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    for (int i = 0; i < 4; ++i) log.AppendLog("line " + QString::number(i) + ": " + QString(200, 'x'));
    log.show();
    // The horizontal scroll range is only computed once the view is laid out, which is why the
    // test waits for exposure.
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    auto* text = log.findChild<QPlainTextEdit*>();
    // A positive maximum proves the 200-character lines really overflow, so a value of 0 means the
    // view shows their start and not merely that there is nothing to scroll.
    QVERIFY(text->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(text->horizontalScrollBar()->value(), 0);
  }

  void FollowsNewLinesOnlyAtTheEnd() {
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    log.resize(400, 200);
    log.show();
    // Two hundred lines cannot fit in a 200-pixel-high window, which gives the vertical bar a real
    // range to follow.
    for (int i = 0; i < 200; ++i) log.AppendLog(QString("line %1").arg(i));
    QScrollBar* bar = log.TextView()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // At the end, a new line is followed.
    log.AppendLog("followed");
    QCOMPARE(bar->value(), bar->maximum());
    // Scrolled up to read, the place stays while lines arrive.
    bar->setValue(10);
    // The maximum is taken after scrolling up, so the checks below show that the range grew while
    // the reading position stayed put.
    const int maximum = bar->maximum();
    for (int i = 0; i < 5; ++i) log.AppendLog("arrives while reading");
    QVERIFY(bar->maximum() > maximum);
    QCOMPARE(bar->value(), 10);
    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    // Once the bar is back at its maximum, following resumes with the next appended line.
    log.AppendLog("followed again");
    QCOMPARE(bar->value(), bar->maximum());
  }

  void OkCloses() {
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    log.show();
    QTest::mouseClick(log.OkButton(), Qt::LeftButton);
    // OK only hides the window; the TFormLog object itself stays alive until the end of the test.
    QVERIFY(!log.isVisible());
  }

  void DeleteAnsweredNoOrCancelKeepsTheText() {
    // Both answers run with a fresh dialogs object and window, so answers and recorded dialogs do
    // not carry over from one iteration to the next.
    for (TAnswer answer : {anNo, anCancel}) {
      TScriptedDialogs dialogs;
      dialogs.askAnswer = answer;
      TFormLog log(dialogs);
      log.AppendLog("keep me");
      QTest::mouseClick(log.DeleteButton(), Qt::LeftButton);
      QCOMPARE(dialogs.LastKind(), QString("ask"));
      QCOMPARE(dialogs.shown.back().caption, QString("Delete log?"));
      QCOMPARE(dialogs.LastText(), QString("Really delete log file?"));
      QCOMPARE(log.Text(), QString("keep me"));
      // A refused delete leaves saving enabled, unlike a confirmed one, which switches it off.
      QVERIFY(log.SaveButton()->isEnabled());
    }
  }

  void DeleteAnsweredYesEmptiesAndDisablesSaving() {
    TScriptedDialogs dialogs;
    dialogs.askAnswer = anYes;
    TFormLog log(dialogs);
    log.AppendLog("gone");
    // DeleteLog is called directly instead of through the button; askAnswer is already anYes.
    log.DeleteLog();
    QCOMPARE(log.Text(), QString());
    QVERIFY(!log.SaveButton()->isEnabled());
    log.AppendLog("later");  // saving stays off for the rest of the run
    QVERIFY(!log.SaveButton()->isEnabled());
  }

  void SaveWritesEveryLine() {
    QTemporaryDir dir;
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    log.AppendLog("#12.5: one");
    log.AppendLog("File load error: two");
    dialogs.saveAnswer = dir.path() + "/run.log";
    log.SaveLog();
    QCOMPARE(dialogs.LastKind(), QString("save"));
    // The filter is handed to the dialog in pipe form, as caption|pattern pairs.
    QCOMPARE(dialogs.LastText(),
             QString("Log-Files (*.log)|*.log|Text-Files (*.txt)|*.txt|All Files (*.*)|*.*"));
    // The file ends every line with a newline, the last one included.
    QCOMPARE(test::ReadText(dir.path() + "/run.log"), QString("#12.5: one\nFile load error: two\n"));

    // Cancelled: nothing written.
    dialogs.saveAnswer.reset();
    // The file is removed first so that its absence afterwards shows that the cancelled save wrote
    // nothing, rather than leaving the earlier file behind.
    QFile::remove(dir.path() + "/run.log");
    log.SaveLog();
    QVERIFY(!QFile::exists(dir.path() + "/run.log"));
  }

  void SaveToAnUnwritablePlaceShowsTheErrorAndKeepsTheText() {
    QTemporaryDir dir;
    TScriptedDialogs dialogs;
    TFormLog log(dialogs);
    log.AppendLog("still here");
    // Neither the folder nor its parents exist, so writing fails and an error dialog must name the
    // file.
    dialogs.saveAnswer = dir.path() + "/no/such/folder/run.log";
    log.SaveLog();
    QCOMPARE(dialogs.LastKind(), QString("error"));
    QVERIFY(dialogs.LastText().contains("run.log"));
    QCOMPARE(log.Text(), QString("still here"));
  }

  void KeepsItsPlaceUnderFormLog() {
    QTemporaryDir dir;
    const QString settings = dir.path() + "/system.dat";
    TScriptedDialogs dialogs;
    {
      // The window lives in an inner scope so that it is closed and destroyed before the settings
      // file is read.
      TFormLog log(dialogs);
      log.SetSettingsFile(settings);
      log.show();
      log.move(40, 30);
      log.close();
    }
    const app::TIniFile ini(settings.toStdString());
    // Position and size are kept under the [FormLog] section; -1 as the default shows that a
    // missing key would fail the check.
    QCOMPARE(ini.ReadInteger("FormLog", "x", -1), 40);
    QCOMPARE(ini.ReadInteger("FormLog", "y", -1), 30);
    QVERIFY(ini.ValueExists("FormLog", "width"));
    QVERIFY(ini.ValueExists("FormLog", "maximized"));

    // y=5000 lies below any screen, so the reopened window must be pulled back up: with height 200
    // its top becomes the screen height minus 200, while the in-range x of 70 is kept.
    test::WriteText(settings, "[FormLog]\nx=70\ny=5000\nwidth=300\nheight=200\n");
    TFormLog again(dialogs);
    again.SetSettingsFile(settings);
    again.show();
    const QRect screen = again.screen()->geometry();
    QCOMPARE(again.pos(), QPoint(70, screen.height() - 200));
  }

  void NameFiltersForQt() {
    // "*.*" becomes "*", because on this platform "*.*" would miss files without a dot.
    QCOMPARE(NameFilters(TFormLog::kSaveFilter),
             QStringList({"Log-Files (*.log)", "Text-Files (*.txt)", "All Files (*)"}));
    // Upper-case patterns keep their caption and gain their lower-case twins.
    QCOMPARE(NameFilters("All Audio Formats (all types)|*.MP3;*.AAC;|All Files|*.*"),
             QStringList({"All Audio Formats (*.MP3 *.mp3 *.AAC *.aac)", "All Files (*)"}));
    // Only patterns that are not already lower case gain a lower-case twin, and a twin that is
    // already listed is not added a second time. The trailing ';' in the earlier example also
    // yields no empty pattern.
    QCOMPARE(NameFilters("Video|*.Mp4;*.mp4;*.3GP"), QStringList({"Video (*.Mp4 *.mp4 *.3GP *.3gp)"}));
    // Every kind of the add dialog's first filter takes a lower-case name,
    // matched case-sensitively as GTK does.
    const QString add =
        QString::fromUtf8(convert::kAddDialogFilter.data(), qsizetype(convert::kAddDialogFilter.size()));
    // kAddDialogFilter is a byte view, so it is turned into a QString from its data and size
    // before conversion.
    const QString first = NameFilters(add).first();
    // The patterns sit between the last '(' and the closing ')' of the first filter, separated by
    // spaces.
    const QStringList patterns = first.mid(first.lastIndexOf('(') + 1).chopped(1).split(' ');
    // Section 1 of the pipe string holds the first filter's raw patterns, such as "*.AVI", joined
    // by ';'.
    for (const QString& upper : add.section('|', 1, 1).split(';', Qt::SkipEmptyParts)) {
      // Dropping the leading '*' and lower-casing turns, for example, "*.AVI" into the file name
      // "clip.avi".
      const QString name = "clip" + upper.mid(1).toLower();
      // wildcardToRegularExpression anchors the whole name and QRegularExpression is
      // case-sensitive by default, so a match needs a pattern in exactly lower case.
      const bool matched = std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
            .match(name)
            .hasMatch();
      });
      QVERIFY2(matched, qPrintable(name));
    }
  }
};

QTEST_MAIN(FormLogTest)
#include "FormLogTest.moc"
