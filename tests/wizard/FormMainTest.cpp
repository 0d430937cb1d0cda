/*
 * Qt Test cases that drive the main wizard window TFormMain through TWizardFixture. The fixture
 * builds the window from edition setting lines such as "Download=0", a temporary folder, a log
 * window and scripted dialogs that record each message and return preset answers. Tests call the
 * click handlers directly or send real keys and mouse clicks. They then check the current page,
 * button captions and states, dialog texts, log lines, written settings and opened links. Runs
 * started by posted messages and files added off the window's thread finish later, so those
 * results are awaited with the QTRY_ macros. initTestCase runs once before all tests and routes
 * every HTTP request through a proxy on a closed local port.
 */
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <thread>

#include "WizardTestSupport.h"
#include "app/BusyCounter.h"
#include "app/FormatButtonLayout.h"
#include "support/Fixtures.h"
#include "convert/FileList.h"
#include "engine/log/FFLogger.h"
#include "ui/ImageButton.h"
#include "ui/LinkLabel.h"
#include "ui/PageControl.h"
#include "wizard/FormAbout.h"
#include "wizard/Shell.h"
#include "wizard/pages/DownloadSummaryPage.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/LinkPage.h"
#include "wizard/pages/ModePage.h"
#include "wizard/pages/OutputPage.h"
#include "wizard/pages/ProgressPage.h"

using namespace mediaconv;
using namespace mediaconv::wizard;
using test::FullEdition;
using test::TWizardFixture;
using test::With;

// Registering TWizardPage as a metatype lets QTest data columns and QFETCH carry page values.
Q_DECLARE_METATYPE(mediaconv::wizard::TWizardPage)

namespace {

void AddFile(TWizardFixture& f, const QString& name = "/media/clip.avi") {
  // The row goes straight into the list model as unprobed, so the path need not exist and no
  // probing happens. Refresh then makes the page's count and grid see it.
  f.window->FileListPage()->Files().AppendRow(convert::UnprobedRow(name.toStdString()));
  f.window->FileListPage()->Refresh();
}

void ExpectButtons(TFormMain& w, const QString& next, const QString& exit, bool back, bool nextOn,
                   bool exitOn) {
  // Back always carries the caption "Back"; only Next and Exit change their captions from page to
  // page.
  QCOMPARE(w.BackButton()->text(), QString("Back"));
  QCOMPARE(w.NextButton()->text(), next);
  QCOMPARE(w.ExitButton()->text(), exit);
  QCOMPARE(w.BackButton()->isEnabled(), back);
  QCOMPARE(w.NextButton()->isEnabled(), nextOn);
  QCOMPARE(w.ExitButton()->isEnabled(), exitOn);
}

// Writes a skin folder: main.bmp with a magenta corner and a few buttons.
void WriteSkin(const QString& folder) {
  QDir().mkpath(folder);
  // The image is exactly the window's 772x547 size, so the skin covers the whole frame.
  QImage skin(772, 547, QImage::Format_RGB32);
  skin.fill(QColor(246, 247, 249));
  // The 10x10 magenta corner is what SkinLayouts later expects to be cut out of the window mask.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) skin.setPixel(x, y, qRgb(255, 0, 255));
  QVERIFY(skin.save(folder + "main.bmp"));
  // Four 90x32 button images with distinct colours; the skinned buttons are later expected to take
  // this size. The folder must end with a separator, since file names are appended directly.
  QImage button(90, 32, QImage::Format_RGB32);
  for (int i = 1; i <= 4; ++i) {
    button.fill(QColor(20 * i, 100, 200));
    QVERIFY(button.save(folder + QString("bottom_%1.bmp").arg(i)));
  }
}

// A key as the user presses it: to the control with the focus, from where
// what it does not take goes up to the window.
void Press(TFormMain& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  // Keys go to the focused widget only if it belongs to this window; otherwise, for example with a
  // popup or no focus, they go to the window itself.
  QTest::keyClick(target && target->window() == &w ? target : static_cast<QWidget*>(&w), key, modifiers);
}

// The controls the Tab key reaches, in its order, from the first of the page.
QList<QWidget*> TabChain(TFormMain& w) {
  QList<QWidget*> chain;
  // The walk starts at the current page and follows the circular focus chain until it comes back
  // to it.
  QWidget* start = w.Pages()->currentWidget();
  for (QWidget* c = start->nextInFocusChain(); c != start; c = c->nextInFocusChain())
    if ((c->focusPolicy() & Qt::TabFocus) && c->isVisible() && c->isEnabled() && c->window() == &w)
      chain << c;
  return chain;
}

}  // namespace

class FormMainTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // A download started here must not leave the machine: a closed loopback port.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) qputenv(name, "http://127.0.0.1:9");
    // No host may bypass the proxy, so any list of exceptions is removed as well.
    for (const char* name : {"no_proxy", "NO_PROXY"}) qunsetenv(name);
  }

  void StartsOnModeWithTheEditionTexts() {
    // The edition name given here becomes the window title and appears in the welcome text.
    TWizardFixture f(FullEdition("Rendavo"));
    TFormMain& w = *f.window;
    QVERIFY(w.StartedUp());
    QVERIFY(w.isVisible());  // shown by the start-up message
    QCOMPARE(w.windowTitle(), QString("Rendavo"));
    // The frameless window keeps the fixed 772x547 design size.
    QCOMPARE(w.size(), QSize(772, 547));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.CurrentPage(), wpMode);
    QCOMPARE(w.TitleLabel()->text(), QString("Welcome to Rendavo! What do you want to do?"));
    QCOMPARE(w.VersionLabel()->text(), QString("Version: 2.4.1"));
    // Captions B of the edition table arrive with the start-up message.
    QCOMPARE(w.ToolsLink()->text(), QString("more tools..."));
    QCOMPARE(w.ToolsMenuAction()->text(), QString("More Tools..."));
    // With downloads in the edition, the download choice is preselected.
    QVERIFY(w.ModePage()->DownloadChoice()->isChecked());
  }

  void SetUpTable_data() {
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<TWizardPage>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("exit");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("nextOn");
    QTest::addColumn<bool>("exitOn");
    // Three edition variants: with downloads, convert only, and convert only with joining.
    const QStringList download{"Download=1"}, convertOnly{"Download=0"}, merge{"Download=0", "Merge=1"};
    const QString step1 =
        "Select the videos you want to convert. Use \"Move Up\" and \"Move Down\" to change the order.";
    const QString step2 = "Select an output mode and specify a path for the output files.";
    // The mode title uses FullEdition()'s default name, not the one passed in
    // StartsOnModeWithTheEditionTexts.
    QTest::newRow("mode") << download << wpMode << "Welcome to Pelmora! What do you want to do?"
                          << "Next"
                          << "Exit" << false << true << true;
    // With downloads the file list is reached from the mode page, so Back is on and Exit reads
    // Cancel; the convert-only row below starts there, so it has no Back and reads Exit.
    QTest::newRow("step1 download") << download << wpStep1 << step1 << "Next"
                                    << "Cancel" << true << true << true;
    QTest::newRow("step1 convert only") << convertOnly << wpStep1 << step1 << "Next"
                                        << "Exit" << false << true << true;
    QTest::newRow("step2") << download << wpStep2 << step2 << "Convert"
                           << "Cancel" << true << true << true;
    // With Merge=1 the forward button on the output page joins the files instead of converting
    // them.
    QTest::newRow("step2 merge") << merge << wpStep2 << step2 << "Join Now"
                                 << "Cancel" << true << true << true;
    // On running pages (step3 and step6) Back and Next are off and only Cancel works.
    QTest::newRow("step3") << download << wpStep3 << "Conversion information."
                           << "Next"
                           << "Cancel" << false << false << true;
    QTest::newRow("step3 merge") << merge << wpStep3 << "Conversion information."
                                 << "Next"
                                 << "Cancel" << false << false << true;
    QTest::newRow("step4") << download << wpStep4 << "The conversion is finished."
                           << "Finish"
                           << "Exit" << false << true << true;
    QTest::newRow("step5") << download << wpStep5
                           << "Copy a YouTube link from your browser address bar and Paste here"
                           << "Download"
                           << "Cancel" << true << true << true;
    QTest::newRow("step6") << download << wpStep6 << "Downloading information."
                           << "Next"
                           << "Cancel" << false << false << true;
    QTest::newRow("step7") << download << wpStep7 << "The downloading is finished."
                           << "Finish"
                           << "Exit" << false << true << true;
  }

  void SetUpTable() {
    QFETCH(QStringList, changes);
    QFETCH(TWizardPage, page);
    QFETCH(QString, title);
    TWizardFixture f(With(FullEdition(), changes));
    // ShowPage jumps straight to the page without the checks that the Next button makes.
    f.window->ShowPage(page);
    QCOMPARE(f.window->CurrentPage(), page);
    QCOMPARE(f.window->TitleLabel()->text(), title);
    QFETCH(QString, next);
    QFETCH(QString, exit);
    QFETCH(bool, back);
    QFETCH(bool, nextOn);
    QFETCH(bool, exitOn);
    ExpectButtons(*f.window, next, exit, back, nextOn, exitOn);
  }

  void ConvertOnlyEditionStartsOnTheFileList() {
    TWizardFixture f(With(FullEdition(), {"Download=0"}));
    QCOMPARE(f.window->CurrentPage(), wpStep1);
    ExpectButtons(*f.window, "Next", "Exit", false, true, true);
    // No confirm answer is queued, so the scripted dialog answers no and the window stays open.
    f.window->ExitClick();
    QCOMPARE(f.dialogs.LastKind(), QString("confirm"));
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    QCOMPARE(f.dialogs.shown.back().caption, QString("Pelmora"));
    QVERIFY(f.window->isVisible());
    // Each queued answer serves one confirm dialog; this one makes the next Exit quit.
    f.dialogs.confirmAnswers = {true};
    f.window->ExitClick();
    QVERIFY(!f.window->isVisible());
  }

  void ModeNextFollowsTheChoice() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    // The stored download folder fills the link page's folder box when the page opens.
    w.Settings().OutputURLDir = "/tmp/downloads/";
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep5);
    QCOMPARE(w.LinkPage()->FolderEdit()->text(), QString("/tmp/downloads/"));
    w.GoToStartPage();
    QTest::mouseClick(w.ModePage()->ConvertPicture(), Qt::LeftButton);  // the picture selects its choice
    QVERIFY(w.ModePage()->ConvertChoice()->isChecked());
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep1);
  }

  void ModeExitAsksBeforeQuitting() {
    TWizardFixture f(FullEdition());
    f.window->ExitClick();
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    QVERIFY(f.window->isVisible());
    f.dialogs.confirmAnswers = {true};
    f.window->ExitClick();
    QVERIFY(!f.window->isVisible());
  }

  void FileListNeedsAFile() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.ShowPage(wpStep1);
    // With an empty list, Next only shows a notice and stays on the page.
    w.NextClick();
    QCOMPARE(f.dialogs.LastKind(), QString("notice"));
    QCOMPARE(f.dialogs.LastText(), QString("Please add the video files you want to convert"));
    QCOMPARE(w.CurrentPage(), wpStep1);
    AddFile(f);
    // The stored output folder fills the output page's folder box on the way to step2.
    w.Settings().OutputFileDir = "/tmp/out/";
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep2);
    QCOMPARE(w.OutputPage()->FolderEdit()->text(), QString("/tmp/out/"));
  }

  void FileListBackAndCancelAsk() {
    // Back and Exit are iterated as member function pointers, each with a fresh fixture so no
    // queued answer leaks between them.
    for (auto click : {&TFormMain::BackClick, &TFormMain::ExitClick}) {
      TWizardFixture f(FullEdition());
      TFormMain& w = *f.window;
      w.ShowPage(wpStep1);
      AddFile(f);
      (w.*click)();
      // Each handler asks its own question; the first call gets the default no, so the file and
      // the page stay.
      const QString question =
          click == &TFormMain::BackClick ? "Are you sure to cancel and go back?" : "Are you sure to cancel?";
      QCOMPARE(f.dialogs.LastText(), question);
      QCOMPARE(w.CurrentPage(), wpStep1);
      QCOMPARE(w.FileListPage()->Count(), 1);
      f.dialogs.confirmAnswers = {true};
      (w.*click)();
      // A confirmed cancel returns to the mode page and empties both the file list and the grid's
      // model.
      QCOMPARE(w.CurrentPage(), wpMode);
      QCOMPARE(w.FileListPage()->Count(), 0);
      QCOMPARE(w.FileListPage()->Grid()->model()->rowCount(), 0);
    }
  }

  void OutputPageBackKeepsTheFolderUnsaved() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.Settings().OutputFileDir = "/tmp/first/";
    w.ShowPage(wpStep1);
    AddFile(f);
    w.NextClick();
    // The typed folder is never saved, because Back leaves without storing the output page.
    w.OutputPage()->FolderEdit()->setText("/tmp/typed");
    w.BackClick();
    QCOMPARE(w.CurrentPage(), wpStep1);
    // The stored folder is still the one from before the output page opened.
    QCOMPARE(w.Settings().OutputFileDir, std::string("/tmp/first/"));
    QCOMPARE(w.FileListPage()->Count(), 1);
  }

  void OutputPageCancelAsks() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.ShowPage(wpStep1);
    AddFile(f);
    w.NextClick();
    w.ExitClick();
    // Cancel on the output page asks the same question as Cancel on the file list and, once
    // confirmed, also empties the list.
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to cancel?"));
    QCOMPARE(w.CurrentPage(), wpStep2);
    f.dialogs.confirmAnswers = {true};
    w.ExitClick();
    QCOMPARE(w.CurrentPage(), wpMode);
    QCOMPARE(w.FileListPage()->Count(), 0);
  }

  void OutputPageNeedsAFolderItCanCreate() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.ShowPage(wpStep1);
    AddFile(f);
    w.NextClick();
    // An empty folder cannot be created, so Next reports the failure and stays on step2.
    w.OutputPage()->FolderEdit()->setText("");
    w.NextClick();
    QCOMPARE(f.dialogs.LastText(),
             QString("Fail to create directory! Please check if output folder have the right format!"));
    QCOMPARE(w.CurrentPage(), wpStep2);
    // A file where the folder should be cannot become one.
    test::WriteText(f.dir.path() + "/taken", "x");
    // The path points at a plain file, which blocks creating the folder.
    w.OutputPage()->FolderEdit()->setText(f.dir.path() + "/taken");
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep2);
    QCOMPARE(f.dialogs.LastKind(), QString("notice"));
  }

  void OutputPageNextCreatesTheFolderAndStartsTheRun() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    // PlayASoundWhenFinished is expected to show up as the progress page's checkbox.
    w.Settings().PlayASoundWhenFinished = true;
    w.ShowPage(wpStep1);
    AddFile(f);
    w.NextClick();
    const QString deep = f.dir.path() + "/a/b/c";
    w.OutputPage()->FolderEdit()->setText(deep);
    // The dialogs are cleared so the next check proves that a valid folder passes without any
    // message.
    f.dialogs.Clear();
    w.NextClick();
    QVERIFY(f.dialogs.shown.empty());
    // All missing parent folders, a/b/c, are created in one step.
    QVERIFY(QFileInfo(deep).isDir());
    // The stored folder always gets a trailing separator.
    QCOMPARE(w.Settings().OutputFileDir, (deep + "/").toStdString());
    QCOMPARE(w.CurrentPage(), wpStep3);
    QVERIFY(w.ProgressPage()->PlaySoundBox()->isChecked());
    QVERIFY(!w.ProgressPage()->ShutDownBox()->isChecked());

    // Cancelling the run: No leaves it alone.
    w.ExitClick();
    QCOMPARE(f.dialogs.LastText(), QString("Do you really want to cancel the conversion?"));
    QCOMPARE(w.CurrentPage(), wpStep3);
    f.dialogs.confirmAnswers = {true};
    // The queued yes cancels the run; the button states below are checked before the posted start
    // message runs.
    w.ExitClick();
    // During the run Next stays off even after a cancel, and Cancel stays on.
    ExpectButtons(w, "Next", "Cancel", false, false, true);

    // The posted start message runs; a run without tasks ends on the summary.
    QTRY_COMPARE(w.CurrentPage(), wpStep4);
    QCOMPARE(w.SummaryPage()->FinishedLabel()->text(), QString("Pelmora has finished the conversion."));
    QCOMPARE(w.SummaryPage()->HintLabel()->text(),
             QString("To convert other files, click \"Finish\". Click \"Exit\" to quit Pelmora."));
    // The single queued yes was used by the cancel above, so this quit question gets no and the
    // window stays.
    w.ExitClick();
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    QVERIFY(w.isVisible());
    w.NextClick();  // Finish
    // Finish returns to the mode page and empties the file list for a new round.
    QCOMPARE(w.CurrentPage(), wpMode);
    QCOMPARE(w.FileListPage()->Count(), 0);
  }

  void JoinerEditionConvertsWithJoinNow() {
    // Without downloads the window starts on step1, so one Next reaches the output page.
    TWizardFixture f(With(FullEdition(), {"Merge=1", "Download=0"}));
    AddFile(f);
    f.window->NextClick();
    QCOMPARE(f.window->NextButton()->text(), QString("Join Now"));
  }

  void LinkPageFlow() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    // The preselected download choice leads from the mode page to the link page.
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep5);
    w.NextClick();
    QCOMPARE(f.dialogs.LastText(),
             QString("Please Copy & Paste the YouTube video links you want to download."));
    QCOMPARE(w.CurrentPage(), wpStep5);

    // A link is added directly to the model, so there is something for Back and Cancel to protect.
    w.LinkPage()->Links().AddLink("https://www.youtube.com/watch?v=abc");
    w.BackClick();
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to cancel and go back?"));
    // Back was answered no, so the link stays.
    QCOMPARE(w.LinkPage()->LinkCount(), 1);
    w.ExitClick();
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to cancel?"));
    QCOMPARE(w.CurrentPage(), wpStep5);

    w.LinkPage()->FolderEdit()->setText("");
    w.NextClick();
    QCOMPARE(f.dialogs.LastText(),
             QString("Fail to create directory! Please check if output folder have the right format!"));
    const QString folder = f.dir.path() + "/dl/x";
    w.LinkPage()->FolderEdit()->setText(folder);
    // The quality box is cleared to show that Next stores it in the settings.
    w.LinkPage()->PreferQuality()->setChecked(false);
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep6);
    QCOMPARE(w.Settings().OutputURLDir, (folder + "/").toStdString());
    // Leaving the link page saves the quality choice and the folder, which again gets a trailing
    // separator.
    QVERIFY(!w.Settings().PreferYouTubeQuality);
    QVERIFY(QFileInfo(folder).isDir());

    w.ExitClick();
    QCOMPARE(f.dialogs.LastText(), QString("Do you really want to cancel the downloading?"));
    QCOMPARE(w.CurrentPage(), wpStep6);
    f.dialogs.confirmAnswers = {true};
    // The download goes through the closed local proxy; cancelling ends it on its summary page.
    w.ExitClick();
    // The cancelled run ends on its summary at its next step.
    QTRY_COMPARE(w.CurrentPage(), wpStep7);
    QCOMPARE(w.DownloadSummaryPage()->FinishedLabel()->text(),
             QString("Pelmora has finished the downloading."));

    // The run produced no files, so converting them only shows a notice and stays on step7.
    w.ConvertDownloadedClick();
    QCOMPARE(f.dialogs.LastText(), QString("No file downloaded! Please try again."));
    QCOMPARE(w.CurrentPage(), wpStep7);
    w.ExitClick();
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    w.NextClick();  // Finish
    QCOMPARE(w.CurrentPage(), wpMode);
    // Finish on the download summary also empties the link list.
    QCOMPARE(w.LinkPage()->LinkCount(), 0);
  }

  void LinkPageBackAndCancelEmptyTheList() {
    for (auto click : {&TFormMain::BackClick, &TFormMain::ExitClick}) {
      TWizardFixture f(FullEdition());
      f.window->NextClick();
      f.window->LinkPage()->Links().AddLink("https://www.youtube.com/watch?v=abc");
      f.dialogs.confirmAnswers = {true};
      (f.window.get()->*click)();
      QCOMPARE(f.window->CurrentPage(), wpMode);
      // Here the yes is queued before the click, so Back and Cancel both empty the list at once.
      QCOMPARE(f.window->LinkPage()->LinkCount(), 0);
    }
  }

  void DownloadedFilesGoToTheFileList() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.ShowPage(wpStep7);
    // The downloaded file list is set directly; the file does not exist, so probing must fail.
    w.DownloadSummaryPage()->SetDownloadedFiles({f.dir.path() + "/missing.flv"});
    // Converting the downloads switches to step1 and adds the files in the background.
    w.ConvertDownloadedClick();
    QCOMPARE(w.CurrentPage(), wpStep1);
    // WaitUntilAdded blocks for up to 60 seconds until the background add is done.
    QVERIFY(w.FileListPage()->WaitUntilAdded(60000));
    // The file cannot be read: it is reported, not listed.
    QCOMPARE(w.FileListPage()->Count(), 0);
    QVERIFY(f.log->Text().contains("File load error: "));
  }

  void OtherPagesIgnoreBack() {
    TWizardFixture f(FullEdition());
    // On each of these pages Back is off or not shown, so the handler must do nothing and ask
    // nothing.
    for (TWizardPage page : {wpMode, wpStep3, wpStep4, wpStep6, wpStep7}) {
      f.window->ShowPage(page);
      f.window->BackClick();
      QCOMPARE(f.window->CurrentPage(), page);
    }
    QVERIFY(f.dialogs.shown.empty());
  }

  void GenericTitlesHideHelpAndLog() {
    // Editions with either of these two names hide the help, log, version and tools controls but
    // keep the wizard buttons.
    for (const QString name : {"Rorere Riduv uzuz Adavi", "Rod iriv UdeVuze"}) {
      TWizardFixture f(FullEdition(name));
      QVERIFY(f.window->HelpButton()->isHidden());
      QVERIFY(f.window->LogButton()->isHidden());
      QVERIFY(f.window->VersionLabel()->isHidden());
      QVERIFY(f.window->ToolsLink()->isHidden());
      QVERIFY(!f.window->BackButton()->isHidden());
    }
    // An edition with the default name shows them again, which shows the hiding depends on the
    // name.
    TWizardFixture named(FullEdition());
    QVERIFY(!named.window->HelpButton()->isHidden());
    QVERIFY(!named.window->ToolsLink()->isHidden());
  }

  void SkinLayouts_data() {
    QTest::addColumn<QString>("skin");
    QTest::addColumn<QPoint>("minimize");
    QTest::addColumn<QPoint>("help");
    QTest::addColumn<QPoint>("exit");
    QTest::addColumn<QPoint>("pages");
    QTest::addColumn<QPoint>("title");
    QTest::addColumn<bool>("bold");
    // Columns: the skin setting, then the expected top-left corners of the minimize, help and exit
    // buttons, the page stack and the title, and whether the title is bold.
    QTest::newRow("0") << "0" << QPoint(696, 4) << QPoint(40, 510) << QPoint(672, 510) << QPoint(203, 74)
                       << QPoint(24, 43) << true;
    QTest::newRow("1") << "1" << QPoint(766, 3) << QPoint(25, 566) << QPoint(730, 566) << QPoint(240, 110)
                       << QPoint(252, 70) << true;
    QTest::newRow("2") << "2" << QPoint(696, 6) << QPoint(40, 513) << QPoint(672, 513) << QPoint(198, 74)
                       << QPoint(24, 43) << true;
    // A null minimize point in this row means that skin shows neither the minimize nor the close
    // button.
    QTest::newRow("3") << "3" << QPoint() << QPoint(10, 515) << QPoint(665, 515) << QPoint(203, 74)
                       << QPoint(215, 55) << false;
    // Any other variant keeps the design, which is the first variant's.
    QTest::newRow("7") << "7" << QPoint(696, 4) << QPoint(40, 510) << QPoint(672, 510) << QPoint(203, 74)
                       << QPoint(24, 43) << true;
    // Not a number: the default variant.
    QTest::newRow("text") << "wide" << QPoint(696, 4) << QPoint(40, 510) << QPoint(672, 510)
                          << QPoint(203, 74) << QPoint(24, 43) << true;
    // An empty skin value falls back to the first variant's design too.
    QTest::newRow("empty") << "" << QPoint(696, 4) << QPoint(40, 510) << QPoint(672, 510) << QPoint(203, 74)
                           << QPoint(24, 43) << true;
  }

  void SkinLayouts() {
    QFETCH(QString, skin);
    // false delays building the window so that the skin images can be written first; Create() then
    // builds it.
    TWizardFixture f(With(FullEdition(), {"Skin=" + skin}), false);
    // The skin is read from sounds/res1/ under the program folder.
    WriteSkin(f.paths.ExeFolder + "sounds/res1/");
    f.Create();
    TFormMain& w = *f.window;
    QFETCH(QPoint, minimize);
    QFETCH(QPoint, help);
    QFETCH(QPoint, exit);
    QFETCH(QPoint, pages);
    QFETCH(QPoint, title);
    QFETCH(bool, bold);
    // Minimize and close are hidden exactly when the row gives a null point.
    QCOMPARE(w.MinimizeButton()->isHidden(), minimize.isNull());
    QCOMPARE(w.CloseButton()->isHidden(), minimize.isNull());
    if (!minimize.isNull()) QCOMPARE(w.MinimizeButton()->pos(), minimize);
    QCOMPARE(w.HelpButton()->pos(), help);
    QCOMPARE(w.ExitButton()->pos(), exit);
    QCOMPARE(w.Pages()->pos(), pages);
    QCOMPARE(w.TitleLabel()->pos(), title);
    QCOMPARE(w.TitleLabel()->font().bold(), bold);
    // The skin images load whatever the variant: the buttons take their size.
    QVERIFY(w.HasSkin());
    QCOMPARE(w.HelpButton()->size(), QSize(90, 32));
    // The magenta corner from WriteSkin must be outside the mask while the middle of the window
    // stays inside it.
    QVERIFY(!w.mask().isEmpty());
    QVERIFY(!w.mask().contains(QPoint(2, 2)));  // magenta is cut out
    QVERIFY(w.mask().contains(QPoint(400, 300)));
  }

  void SkinThreeDrawsTransparentButtonsAndMovesTheLabels() {
    {
      // Skin 3 is read from the edition line even though no skin images are written here.
      TWizardFixture f(With(FullEdition(), {"Skin=3"}));
      TFormMain& w = *f.window;
      for (auto* button : {w.HelpButton(), w.LogButton(), w.BackButton(), w.NextButton(), w.ExitButton()})
        QVERIFY(button->Transparent());
      // Skin 3 moves the version label to y 165 and the tools link to y 180, and draws the version
      // in white.
      QCOMPARE(w.VersionLabel()->y(), 165);
      QCOMPARE(w.ToolsLink()->y(), 180);
      QCOMPARE(w.VersionLabel()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    }
    TWizardFixture plain(FullEdition());
    QVERIFY(!plain.window->NextButton()->Transparent());
    // The default skin draws the version in grey 128 and its buttons opaque.
    QCOMPARE(plain.window->VersionLabel()->palette().color(QPalette::WindowText), QColor(128, 128, 128));
  }

  void MissingSkinImagesAreDrawnAndLogged() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    QVERIFY(w.StartedUp());
    // Without skin images the window is unmasked and its buttons are drawn at 88x30 instead of
    // taking an image's size.
    QVERIFY(!w.HasSkin());
    QVERIFY(w.mask().isEmpty());
    QCOMPARE(w.NextButton()->size(), QSize(88, 30));
    // Each missing image is logged with its full path, from main.bmp to the last button image.
    QVERIFY(f.log->Text().contains("Skin image not found: " + f.paths.ExeFolder + "sounds/res1/main.bmp"));
    QVERIFY(f.log->Text().contains("bottom_4.bmp"));
    // Grabbing the window checks that painting works without any skin image.
    const QImage picture = w.grab().toImage();
    QVERIFY(!picture.isNull());
  }

  void WavAndMp3OnlyEdition() {
    TWizardFixture f({"Name=Pelmora", "WAV=1", "MP3=1"});
    TOutputPage& page = *f.window->OutputPage();
    // The first audio format's catalogue index is WAV; MP3 and WMA follow it.
    const int wav = mediaconv::test::CatalogueIndex(profiles::kClassAudio, 0), mp3 = wav + 1, wma = wav + 2;
    QCOMPARE(page.FormatButton(wav)->pos(), QPoint(10, 5));
    // Only shown buttons take places: MP3 moves up next to WAV, 64 pixels to its right, instead of
    // leaving a gap.
    QCOMPARE(page.FormatButton(mp3)->pos(), QPoint(74, 5));
    QVERIFY(page.FormatButton(wav)->isVisibleTo(page.FormatButton(wav)->parentWidget()));
    QVERIFY(!page.FormatButton(wma)->isVisibleTo(page.FormatButton(wma)->parentWidget()));
    // An edition with a single class hides all class buttons, so the format pages move up to y
    // 120.
    for (int id = 0; id < 3; ++id) QVERIFY(page.ClassButton(id)->isHidden());
    QCOMPARE(page.FormatPages()->y(), 120);
  }

  void Mp4AndIpodEdition() {
    TWizardFixture f({"Name=Pelmora", "MP4=1", "IPOD=1"});
    TOutputPage& page = *f.window->OutputPage();
    // With two classes, their buttons sit at x 18 and x 189 and the third class button is hidden.
    QCOMPARE(page.ClassButton(0)->pos(), QPoint(18, 135));
    QCOMPARE(page.ClassButton(1)->pos(), QPoint(189, 135));
    QVERIFY(!page.ClassButton(0)->isHidden());
    QVERIFY(page.ClassButton(2)->isHidden());
    // The class row takes space, so the format pages start lower than in the single-class edition,
    // at y 172.
    QCOMPARE(page.FormatPages()->y(), 172);
    QCOMPARE(page.FormatButton(1)->pos(), QPoint(10, 5));  // MP4, first shown video button
  }

  void DefaultClassOutOfRangeSelectsVideo() {
    TWizardFixture f(With(FullEdition(), {"DefaultClass=5", "Download=0"}));
    AddFile(f);
    f.window->NextClick();
    // A default class out of range falls back to class 0, whose format page is index 0.
    QVERIFY(f.window->OutputPage()->ClassButton(0)->isChecked());
    QCOMPARE(f.window->OutputPage()->FormatPages()->currentIndex(), 0);
  }

  void HelpMenuOpensTheEditionsPages() {
    test::TUrlRecorder urls;
    TWizardFixture f(FullEdition("Dunvarra Video Converter"));
    TFormMain& w = *f.window;
    QStringList captions;
    for (QAction* action : w.HelpMenu()->actions())
      captions << (action->isSeparator() ? "-" : action->text());
    // "&&" in an action text shows a literal ampersand rather than marking a shortcut letter.
    QCOMPARE(captions, QStringList({"Help Content", "How Tos && Tutorial Videos...", "-", "Home Page...",
                                    "More Free Tools...", "-", "Check for Updates...",
                                    "Contact Technical Support...", "-", "About"}));
    QCOMPARE(w.HelpMenu()->actions()[0]->shortcut(), QKeySequence(Qt::Key_F1));
    // Every link action is triggered: separators and About are skipped and the recorder keeps the
    // opened URLs in order.
    for (int i : {0, 1, 3, 4, 6, 7}) w.HelpMenu()->actions()[i]->trigger();
    // The tools link opens the same page as "More Free Tools...".
    QTest::mouseClick(w.ToolsLink(), Qt::LeftButton);
    const QString site = "https://www.example.com/";
    // The edition name picks the site's path; "Home Page..." opens the bare site address.
    QCOMPARE(urls.opened,
             QStringList({site + "videoconverter/help/Help_Content.html",
                          site + "videoconverter/help/HowTosVideoDemo.html", site,
                          site + "videoconverter/help/MoreFreeTools.html",
                          site + "videoconverter/help/CheckForUpdates.html", site + "support/index.html",
                          site + "videoconverter/help/MoreFreeTools.html"}));
  }

  void UnknownEditionOpensNothing() {
    test::TUrlRecorder urls;
    TWizardFixture f(FullEdition("Nobody"));
    f.window->HelpMenu()->actions()[0]->trigger();
    // F1 is sent as a real key to check that the shortcut opens nothing either.
    QTest::keyClick(f.window.get(), Qt::Key_F1);
    QVERIFY(urls.opened.isEmpty());
    // An unknown edition gets the generic tools caption.
    QCOMPARE(f.window->ToolsLink()->text(), QString("more free tools..."));
  }

  void HelpMenuOpensBelowTheHelpButtonWithTheSkinsOffset() {
    // Each skin gives the horizontal offset of the menu from the help button's left edge: 0 for
    // skin 0 and 5 for skin 2.
    for (const auto& [skin, offset] : {std::pair{"0", 0}, std::pair{"2", 5}}) {
      TWizardFixture f(With(FullEdition(), {QString("Skin=") + skin}));
      TFormMain& w = *f.window;
      w.ShowHelpMenu();
      QTRY_VERIFY(w.HelpMenu()->isVisible());
      // The expected anchor is the button's bottom-left corner in global coordinates plus the
      // offset.
      const QPoint expected = w.HelpButton()->mapToGlobal(QPoint(offset, w.HelpButton()->height()));
      // The small offscreen screen may push the menu up; never sideways.
      QCOMPARE(w.HelpMenu()->pos().x(), expected.x());
      QVERIFY(w.HelpMenu()->pos().y() <= expected.y());
      w.HelpMenu()->hide();
    }
  }

  void KeyboardShortcuts() {
    test::TUrlRecorder urls;
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.activateWindow();
    // The window must be active for key events and shortcuts to reach it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F1);
    QCOMPARE(urls.opened, QStringList({"https://www.example.com/pelmora/help/Help_Content.html"}));
    // The file list's keys act on the file list page only.
    w.ShowPage(wpStep1);
    AddFile(f, "/media/a.avi");
    AddFile(f, "/media/b.avi");
    // Row 1 is made current so that Delete has a row to remove.
    w.FileListPage()->Grid()->setCurrentIndex(w.FileListPage()->Grid()->model()->index(1, 0));
    QTest::keyClick(&w, Qt::Key_Delete);
    QCOMPARE(w.FileListPage()->Count(), 1);
    w.ShowPage(wpStep5);
    // Shift+Delete on the link page must leave the file list alone.
    QTest::keyClick(&w, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(w.FileListPage()->Count(), 1);
    w.ShowPage(wpStep1);
    // On the file list, Shift+Delete removes every file.
    QTest::keyClick(&w, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(w.FileListPage()->Count(), 0);
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(f.dialogs.LastKind(), QString("open"));
    // Ctrl+O shows the open dialog with the file-kind filter in its pipe form.
    QVERIFY(f.dialogs.LastText().startsWith("All Supported Formats|*.AVI;"));
    // Alt+F4 is Exit, with its question.
    QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
    // On step1 the Exit button reads Cancel, so Alt+F4 asks the cancel question.
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to cancel?"));
    QVERIFY(w.isVisible());
  }

  void ASecondNextWhileTheFirstIsHandledStartsNoSecondRun() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.ShowPage(wpStep1);
    AddFile(f, f.dir.path() + "/missing.avi");
    w.NextClick();
    w.OutputPage()->FolderEdit()->setText(f.dir.path() + "/out");
    // A second press is already queued while the first is carried out.
    QMetaObject::invokeMethod(
        &w, [&w] { w.NextClick(); }, Qt::QueuedConnection);
    // The queued second call only runs once the event loop spins, after this first call has
    // already started the run.
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep3);
    QTRY_COMPARE(w.CurrentPage(), wpStep4);
    // The extra 50 ms gives a wrongly started second run time to log.
    QTest::qWait(50);
    // One run checked the file once.
    QCOMPARE(f.log->Text().count("File load error: "), 1);
    QCOMPARE(w.CurrentPage(), wpStep4);
  }

  void AWindowClosedBeforeTheQueuedStartStartsNoRun() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.ShowPage(wpStep1);
    AddFile(f, f.dir.path() + "/missing.avi");
    w.NextClick();
    w.OutputPage()->FolderEdit()->setText(f.dir.path() + "/out");
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep3);
    // Closing before the event loop runs the posted start must keep the run from ever being
    // created.
    w.close();
    // The wait lets the posted start message run, so a wrongly started run would show up.
    QTest::qWait(50);
    QCOMPARE(w.ConversionRun(), nullptr);
    QVERIFY(!f.log->Text().contains("File load error: "));
  }

  void EnterAndEscapeAreTheForwardAndCancelButtons() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Press(w, Qt::Key_Escape);
    // On the mode page Escape is Exit, so it asks the quit question; the default no keeps the
    // window open.
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    QVERIFY(w.isVisible());
    w.ModePage()->ConvertChoice()->setChecked(true);
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep1);
    // Keypad Enter acts as the forward button too, here reaching the empty-list notice.
    Press(w, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(f.dialogs.LastText(), QString("Please add the video files you want to convert"));
    Press(w, Qt::Key_Escape);
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to cancel?"));
    QCOMPARE(w.CurrentPage(), wpStep1);
    AddFile(f, f.dir.path() + "/missing.avi");
    Press(w, Qt::Key_Return);
    // The file is probed only during the run, so a missing file still lets step1 go on.
    QCOMPARE(w.CurrentPage(), wpStep2);
    // Enter in the folder box is the forward button too.
    w.OutputPage()->FolderEdit()->setFocus();
    // Focus is set before the text so that the following keys go to the folder box.
    w.OutputPage()->FolderEdit()->setText(f.dir.path() + "/out");
    f.dialogs.Clear();
    Press(w, Qt::Key_Escape);
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to cancel?"));
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep3);
    // Next is off during the run: Enter does nothing, Escape asks to cancel.
    f.dialogs.Clear();
    // With Next disabled during the run, Enter must not start anything or show a dialog.
    Press(w, Qt::Key_Return);
    QVERIFY(f.dialogs.shown.empty());
    QCOMPARE(w.CurrentPage(), wpStep3);
    QTRY_COMPARE(w.CurrentPage(), wpStep4);
    Press(w, Qt::Key_Escape);
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    // On the summary, Enter is Finish and returns to the mode page.
    Press(w, Qt::Key_Return);  // Finish
    QCOMPARE(w.CurrentPage(), wpMode);
    // A focused button takes Enter itself: Back, not Next.
    w.ModePage()->ConvertChoice()->setChecked(true);
    Press(w, Qt::Key_Return);
    AddFile(f, f.dir.path() + "/missing.avi");
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep2);
    // Giving Back focus with a Tab reason makes it the button that Enter presses instead of Next.
    w.BackButton()->setFocus(Qt::TabFocusReason);
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep1);
  }

  void KeyboardOnlyJourneyFromModeToSummary() {
    // MediaFixture builds a one-second stereo sine tone WAV from the given generator arguments and
    // returns its path, or an empty string when it fails.
    const std::string tone =
        test::MediaFixture("journey_tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2");
    QVERIFY(!tone.empty());
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    // Stored choices: MP3 into a folder of the test's own.
    w.Settings().OutputFormatClass = 2;
    // With class 2 and audio format 1 the output page opens on MP3, so the run writes an .mp3
    // file.
    w.Settings().OutputAudioFormat = 1;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Mode: the download choice has the focus; the arrow key takes the
    // convert choice, Enter goes on.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.ModePage()->DownloadChoice()));
    // The down arrow both moves focus to the convert choice and checks it, as radio buttons do.
    Press(w, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.ModePage()->ConvertChoice()));
    QVERIFY(w.ModePage()->ConvertChoice()->isChecked());
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep1);
    // Step1: Ctrl+O adds the file chosen in the dialog.
    f.dialogs.openAnswer = {QString::fromStdString(tone)};
    // The scripted open dialog returns the tone file, which is then probed in the background,
    // hence the QTRY below.
    Press(w, Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(w.FileListPage()->Count(), 1);
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep2);
    // Step2: the folder box has the focus; type the folder, Enter converts.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.OutputPage()->FolderEdit()));
    // Ctrl+A selects the prefilled folder so the typed path replaces it.
    Press(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), f.dir.path() + "/journey");
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep3);
    // A real conversion runs here, so the wait is up to 60 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(w.CurrentPage(), wpStep4, 60000);
    QCOMPARE(w.SummaryPage()->SucceededValue()->text(), QString("1"));
    // The output file takes the input's base name with the extension of the chosen format.
    QVERIFY(QFileInfo::exists(f.dir.path() + "/journey/journey_tone.mp3"));
    // Escape asks before quitting (No), Enter finishes.
    Press(w, Qt::Key_Escape);
    QCOMPARE(f.dialogs.LastText(), QString("Are you sure to quit now?"));
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpMode);
    QVERIFY(w.isVisible());
  }

  void TabFollowsTheLayout() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // A file is added first so that step1's grid and buttons are enabled and reachable by Tab.
    AddFile(f, f.dir.path() + "/missing.avi");
    for (TWizardPage page : {wpMode, wpStep1, wpStep2, wpStep4, wpStep5, wpStep7}) {
      w.ShowPage(page);
      const QList<QWidget*> chain = TabChain(w);
      // The page first, in reading order; then the bottom row from left to
      // right; then the frame's two buttons.
      const QList<QWidget*> bottom{w.HelpButton(), w.LogButton(),      w.BackButton(), w.NextButton(),
                                   w.ExitButton(), w.MinimizeButton(), w.CloseButton()};
      // Only visible and enabled buttons of the bottom row and frame are expected, in this order,
      // at the end of the chain.
      QList<QWidget*> expectedTail;
      for (QWidget* c : bottom)
        if (c->isVisible() && c->isEnabled()) expectedTail << c;
      // The chain must be longer than the tail, so each page contributes at least one control.
      QVERIFY2(chain.size() > expectedTail.size(), qPrintable(QString("page %1").arg(page)));
      QCOMPARE(chain.mid(chain.size() - expectedTail.size()), expectedTail);
      const QList<QWidget*> onPage = chain.mid(0, chain.size() - expectedTail.size());
      // Every control before the tail must lie inside the page stack.
      for (QWidget* c : onPage) QVERIFY(w.Pages()->isAncestorOf(c));
      for (qsizetype i = 1; i < onPage.size(); ++i) {
        const QPoint a = onPage[i - 1]->mapTo(&w, QPoint(0, 0));
        const QPoint b = onPage[i]->mapTo(&w, QPoint(0, 0));
        // Same row (tops within a grid step): left to right; else downwards,
        // unless b starts a column right of a taller control.
        const bool sameRow = std::abs(a.y() - b.y()) < 8;
        // Tops within 8 pixels count as one row and must run left to right; otherwise b must be
        // lower or start right of a's right edge. For example, a at (10,20) with width 100 and b
        // at (120,0) counts as a new column, since 120 > 109.
        const bool inOrder =
            sameRow ? a.x() < b.x() : (a.y() < b.y() || b.x() > a.x() + onPage[i - 1]->width() - 1);
        QVERIFY2(inOrder, qPrintable(QString("page %1: %2 (%3,%4) before %5 (%6,%7)")
                                         .arg(page)
                                         .arg(onPage[i - 1]->metaObject()->className())
                                         .arg(a.x())
                                         .arg(a.y())
                                         .arg(onPage[i]->metaObject()->className())
                                         .arg(b.x())
                                         .arg(b.y())));
      }
    }
  }

  void ShownPageTakesTheFocus() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Right after activation the focused control lies inside the shown page.
    QVERIFY(w.Pages()->currentWidget()->isAncestorOf(QApplication::focusWidget()));
    w.ModePage()->ConvertChoice()->setChecked(true);
    Press(w, Qt::Key_Return);
    QCOMPARE(w.CurrentPage(), wpStep1);
    // Switching pages moves the focus into the new page.
    QVERIFY(w.FileListPage()->isAncestorOf(QApplication::focusWidget()));
  }

  void FileGridDeletesEverySelectedRow() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ShowPage(wpStep1);
    for (const char* name : {"/a.avi", "/b.avi", "/c.avi", "/d.avi"}) AddFile(f, QString("/media") + name);
    QListView* grid = w.FileListPage()->Grid();
    QCOMPARE(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    // The grid lays out its items later, so the test waits until row 2 has a place on screen
    // before clicking it.
    QTRY_VERIFY(!grid->visualRect(grid->model()->index(2, 0)).isEmpty());
    // Ctrl+click adds a second row to the selection.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(2, 0)).center());
    // Ctrl+click on row 2 adds it to the current row 0, so two rows are selected.
    QCOMPARE(grid->selectionModel()->selectedIndexes().size(), 2);
    QTest::keyClick(grid, Qt::Key_Delete);
    QStringList left;
    for (const auto& row : w.FileListPage()->Files().Rows()) left << QString::fromStdString(row.FullName());
    // Rows 0 and 2 are gone, so b and d remain in their order.
    QCOMPARE(left, QStringList({"/media/b.avi", "/media/d.avi"}));
    // Shift+Down makes a range from the current row.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down from row 0 selects rows 0 and 1, which are all that remain.
    QCOMPARE(grid->selectionModel()->selectedIndexes().size(), 2);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(w.FileListPage()->Count(), 0);
  }

  void TypedFoldersStartAtHomeAndMustBeFull() {
    test::TUrlRecorder urls;
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    const QByteArray home = qgetenv("HOME");
    const QString fakeHome = f.dir.path() + "/home";
    QDir().mkpath(fakeHome);
    // HOME is pointed at a folder inside the temporary folder so that "~" expansion creates
    // nothing in the real home; it is put back at the end.
    qputenv("HOME", fakeHome.toUtf8());
    w.ShowPage(wpStep1);
    AddFile(f, f.dir.path() + "/missing.avi");
    w.NextClick();
    // Relative: refused with its notice; no folder appears below the working folder.
    w.OutputPage()->FolderEdit()->setText("Videos/converted");
    w.NextClick();
    QCOMPARE(f.dialogs.LastText(), QString(kRelativeFolderNotice));
    QCOMPARE(w.CurrentPage(), wpStep2);
    // A refused relative path must not leave a folder below the working folder.
    QVERIFY(!QFileInfo::exists("Videos/converted"));
    // "~" is the home folder.
    w.OutputPage()->FolderEdit()->setText("~/Videos/converted");
    w.NextClick();
    QCOMPARE(w.CurrentPage(), wpStep3);
    // "~" is replaced by HOME, and the stored folder gets a trailing separator.
    QCOMPARE(w.Settings().OutputFileDir, (fakeHome + "/Videos/converted/").toStdString());
    QVERIFY(QFileInfo(fakeHome + "/Videos/converted").isDir());
    // No folder literally named "~" appears in the working folder.
    QVERIFY(!QFileInfo::exists("~"));
    QTRY_COMPARE(w.CurrentPage(), wpStep4);
    QTest::mouseClick(w.SummaryPage()->OpenFolderLink(), Qt::LeftButton);
    // The summary's folder link opens the output folder as a file URL, trailing separator
    // included.
    QCOMPARE(urls.opened, QStringList{QUrl::fromLocalFile(fakeHome + "/Videos/converted/").toString()});
    // The download folder the same way.
    w.LinkPage()->FolderEdit()->setText("~");
    w.LinkPage()->SaveLinkPage();
    // Saving the link page expands a bare "~" to the home folder with a separator.
    QCOMPARE(w.Settings().OutputURLDir, (fakeHome + "/").toStdString());
    w.NextClick();  // Finish
    // The mode page still has the download choice checked, so Next leads to the link page.
    w.NextClick();  // to the link page
    QCOMPARE(w.CurrentPage(), wpStep5);
    w.LinkPage()->Links().AddLink("https://www.youtube.com/watch?v=abc");
    w.LinkPage()->FolderEdit()->setText("downloads");
    w.NextClick();
    QCOMPARE(f.dialogs.LastText(), QString(kRelativeFolderNotice));
    QCOMPARE(w.CurrentPage(), wpStep5);
    // The saved HOME value is put back for the tests that follow.
    qputenv("HOME", home);
  }

  void SettingsAreWrittenWhenTheApplicationQuits() {
    TWizardFixture f(FullEdition());
    f.window->Settings().OutputFileDir = "/tmp/chosen-before-quit/";
    // The changed folder has not been written yet, so the check below can only pass through the
    // quit handler.
    QVERIFY(!f.SettingsText().contains("chosen-before-quit"));
    // The session ends without the window being closed.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // The window's settings, including its [Form] position, are written on aboutToQuit, although
    // the window was never closed.
    QVERIFY(f.SettingsText().contains("OutputFileDir=/tmp/chosen-before-quit/"));
    QVERIFY(f.SettingsText().contains("[Form]"));
  }

  void HandedFilesJoinStep1OrWaitForTheRun() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    const QString first = f.dir.path() + "/first.avi", second = f.dir.path() + "/second.avi";
    // On the mode page: convert mode, Step1, the file is added (and, not
    // being media, reported).
    w.OpenFiles({QFile::encodeName(first)});
    // A handed file on the mode page switches to convert mode and opens step1.
    QCOMPARE(w.CurrentPage(), wpStep1);
    QVERIFY(w.ModePage()->ConvertChoice()->isChecked());
    // Files are added off the window's thread.
    QTRY_COMPARE(f.log->Text().count("File load error: "), 1);
    // During a run they wait; leaving its summary adds them.
    w.ShowPage(wpStep3);
    // A file URL is accepted too and stored as a local path in encoded bytes.
    w.OpenFiles({QUrl::fromLocalFile(second).toEncoded()});
    QCOMPARE(w.CurrentPage(), wpStep3);
    // During a run, handed files wait in a queue and nothing is probed.
    QCOMPARE(w.HandedFiles(), QByteArrayList{QFile::encodeName(second)});
    QCOMPARE(f.log->Text().count("File load error: "), 1);
    w.ShowPage(wpStep4);
    w.NextClick();  // Finish
    // Finish goes to step1 instead of the mode page because files are waiting, and adding them
    // empties the queue.
    QCOMPARE(w.CurrentPage(), wpStep1);
    QVERIFY(w.HandedFiles().isEmpty());
    QTRY_COMPARE(f.log->Text().count("File load error: "), 2);
    QVERIFY(f.log->Text().contains("second.avi"));
  }

  void AboutWindowShowsTheEdition() {
    test::TUrlRecorder urls;
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    // About is the last action; it shows a modal window, which the scripted dialogs record instead
    // of running.
    w.HelpMenu()->actions().last()->trigger();
    QCOMPARE(f.dialogs.LastKind(), QString("modal"));
    QCOMPARE(f.dialogs.LastText(), QString("About "));
    // A separate About window is built with the main window as its parent, so its contents and
    // links can be checked.
    TFormAbout about(f.paths.ExeFolder, f.paths.EditionFile, &w);
    QCOMPARE(about.TitleLine()->text(), QString("Pelmora 2.4.1"));
    QCOMPARE(about.CopyrightLine()->text(), QString("Copyright (C) 2026 Pelmora"));
    QCOMPARE(about.WebLabel()->text(), QString("https://www.example.com/pelmora/"));
    about.show();
    QTest::mouseClick(about.WebLabel(), Qt::LeftButton);
    QTest::mouseClick(about.SupportLabel(), Qt::LeftButton);
    QTest::mouseClick(about.Logo(), Qt::LeftButton);
    QTest::mouseClick(about.UpdatesButton(), Qt::LeftButton);
    // The logo and the updates button both open the update-check page.
    QCOMPARE(urls.opened, QStringList({"https://www.example.com/pelmora/",
                                       "https://www.example.com/pelmora/support/index.html",
                                       "https://www.example.com/pelmora/help/CheckForUpdates.html",
                                       "https://www.example.com/pelmora/help/CheckForUpdates.html"}));
    QVERIFY(about.LeftPanel()->isVisibleTo(&about));
    QTest::mouseClick(about.OkButton(), Qt::LeftButton);
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }

  void AboutWindowOfSkinThreeDropsItsPanel() {
    TWizardFixture f(With(FullEdition(), {"Skin=3"}));
    TFormAbout about(f.paths.ExeFolder, f.paths.EditionFile);
    // Skin 3 hides the left panel and moves the page area to x 10.
    QVERIFY(about.LeftPanel()->isHidden());
    QCOMPARE(about.PageArea()->x(), 10);
    const int pageRight = about.PageArea()->geometry().right() + 1;
    // The window is 15 pixels wider than the page area's right edge, and the OK button's right
    // edge lines up with the page area's.
    QCOMPARE(about.width(), pageRight + 15);
    QCOMPARE(about.OkButton()->geometry().right() + 1, pageRight);
  }

  void FirstStartCreatesTheSettingsAndCentres() {
    TWizardFixture f(With(FullEdition(), {"DefaultClass=2", "DefaultAudio=1"}));
    const QString settings = f.SettingsText();
    // The settings file lives in a folder named after the edition under the application data
    // folder.
    QCOMPARE(f.window->SettingsFile(), f.paths.AppDataFolder + "Pelmora/system.dat");
    for (const char* key : {"LastOpenDir",          "OutputFileDir",          "OutputURLDir",
                            "OutputFormatClass",    "OutputAudioFormat",      "OutputVideoFormat",
                            "OutputDeviceFormat",   "OutputWAVPreset",        "OutputMP3Preset",
                            "OutputWMAPreset",      "OutputOGGPreset",        "OutputM4APreset",
                            "OutputAACPreset",      "OutputFLACPreset",       "OutputMP2Preset",
                            "OutputAVIPreset",      "OutputMP4Preset",        "OutputFLVPreset",
                            "OutputSWFPreset",      "OutputMPEGPreset",       "OutputRMPreset",
                            "OutputWMVPreset",      "OutputMOVPreset",        "Output3GPPreset",
                            "OutputiPodPreset",     "OutputiPhonePreset",     "OutputAppleTVPreset",
                            "OutputPSPPreset",      "OutputBlackBerryPreset", "OutputMobilePhonePreset",
                            "OutputiPadPreset",     "PlayASoundWhenFinished", "ShutDownWhenFinished",
                            "PreferYouTubeQuality", "PreferYouTube1",         "PreferYouTube2",
                            "PreferYouTube3",       "PreferYouTube4",         "PreferYouTube5",
                            "PreferYouTube6",       "PreferYouTube7",         "PreferYouTube18",
                            "YtDlpProgram",         "KeepFittingStreams",     "OutputMKVPreset",
                            "OutputWebMPreset",     "OutputAndroidPreset",    "OutputOpusPreset",
                            "LiveRecordLimit",      "KeepAllTracks",          "SubtitleLanguages"})
      QVERIFY2(settings.contains(QString("\n") + key + "="), key);
    QVERIFY(settings.contains("OutputFormatClass=2"));
    // The edition's DefaultClass and DefaultAudio become the stored choices.
    QVERIFY(settings.contains("OutputAudioFormat=1"));
    // No position is written before the window closes.
    QVERIFY(!settings.contains("[Form]"));
    const QRect screen = f.window->screen()->geometry();
    // On first start the window is centred: (screen width - 772) / 2 across and (screen height -
    // 547) / 2 down.
    QCOMPARE(f.window->pos(), QPoint((screen.width() - 772) / 2, (screen.height() - 547) / 2));
  }

  void ClosingWritesSettingsAndBothPositions() {
    QString settings;
    {
      TWizardFixture f(FullEdition());
      f.window->move(30, 40);
      f.window->Settings().OutputFileDir = "/tmp/chosen/";
      f.log->move(50, 60);
      f.window->close();
      // The settings are read right after the close, while the fixture still holds its temporary
      // folder.
      settings = f.SettingsText();
    }
    QVERIFY(settings.contains("OutputFileDir=/tmp/chosen/"));
    // The [Form] block is written with its keys in exactly this order.
    QVERIFY(settings.contains("[Form]\nx=30\ny=40\nheight=547\nwidth=772\nmaximized=0"));
    // The log window's position is stored under its own [FormLog] section, even though it was
    // never shown.
    QVERIFY(settings.contains("[FormLog]\nx=50\ny=60\n"));

    // The next start takes the place back and keeps the stored choices.
    TWizardFixture again(FullEdition(), false);
    QDir().mkpath(again.paths.AppDataFolder + "Pelmora");
    // x=5000 would put the window past the right edge of the screen.
    test::WriteText(again.paths.AppDataFolder + "Pelmora/system.dat", settings.replace("x=30", "x=5000"));
    again.Create();
    const QRect screen = again.window->screen()->geometry();
    // The x is pulled back to screen width - 772, the y of 40 is kept, and the stored choices come
    // back.
    QCOMPARE(again.window->pos(), QPoint(screen.width() - 772, 40));
    QCOMPARE(again.window->Settings().OutputFileDir, std::string("/tmp/chosen/"));
  }

  void UnwritableSettingsAreReportedAndTheWindowStillCloses() {
    TWizardFixture f(FullEdition(), false);
    // A folder where the settings file should be: nothing can be written there.
    QDir().mkpath(f.paths.AppDataFolder + "Pelmora/system.dat");
    // The folder blocks the file itself, so writing at close must fail.
    f.Create();
    QVERIFY(f.window->StartedUp());
    f.dialogs.Clear();
    f.window->close();
    QVERIFY(!f.window->isVisible());
    // Exactly one error dialog is shown, it names the file, and the window still closes.
    QCOMPARE(f.dialogs.shown.size(), size_t(1));
    QCOMPARE(f.dialogs.LastKind(), QString("error"));
    QVERIFY(f.dialogs.LastText().contains("system.dat"));
  }

  void LoggerLinesReachTheLogFromAnyThread() {
    TWizardFixture f(FullEdition());
    uint32_t workerId = 0;
    std::thread worker([&] {
      workerId = engine::CurrentThreadId();
      // The logger is called from a plain std::thread, not from a Qt thread.
      engine::TFFLogger::DefaultLogger().Log(nullptr, engine::llInfo, "from a worker");
      engine::TFFLogger::DefaultLogger().Log(nullptr, engine::llDebug, "debug detail");
    });
    // The worker waits for the main thread, which serves it from its loop.
    QTRY_VERIFY(f.log->Text().contains("debug detail"));
    // The worker is joined only after the loop has served it; joining first would block the main
    // thread the worker waits for.
    worker.join();
    QVERIFY(f.log->Text().contains(QString("#%1.5: from a worker").arg(workerId)));
    // Each line starts with # followed by the thread id and a level digit: 5 for the info line and
    // 7 for the debug line, so debug lines reach the log too.
    QVERIFY(f.log->Text().contains(QString("#%1.7: debug detail").arg(workerId)));
  }

  void LogButtonShowsTheLogWindow() {
    TWizardFixture f(FullEdition());
    QVERIFY(!f.log->isVisible());
    QTest::mouseClick(f.window->LogButton(), Qt::LeftButton);
    QVERIFY(f.log->isVisible());
    // The log window is a transient of the main window and not modal.
    QCOMPARE(f.log->windowHandle()->transientParent(), f.window->windowHandle());
    QVERIFY(!f.log->isModal());
  }

  void DropsTakeOnlyFilesOfTheListedKinds() {
    TWizardFixture f(FullEdition());
    TFormMain& w = *f.window;
    // A folder with a listed extension must be skipped like any other non-file.
    QDir().mkpath(f.dir.path() + "/folder.avi");
    for (const char* name : {"/a.avi", "/b.AVI", "/c.mpeg", "/d.txt"})
      test::WriteText(f.dir.path() + name, "x");
    QList<QUrl> urls;
    for (const char* name : {"/folder.avi", "/a.avi", "/b.AVI", "/c.mpeg", "/d.txt"})
      urls << QUrl::fromLocalFile(f.dir.path() + name);
    // Drops are filtered by kind, without regard to case: .AVI is taken and .txt is not.
    w.DropFiles(urls);
    QVERIFY(w.FileListPage()->WaitUntilAdded(60000));
    // The files are added in the background; the failed-files window comes last.
    QTRY_COMPARE(f.dialogs.LastKind(), QString("modal"));
    // The taken files are probed (.mpeg too, as the add dialog offers it);
    // none is media, so each is reported in the log and the failed window.
    const QString log = f.log->Text();
    // Exactly the three taken files are probed and reported as failed.
    QCOMPARE(log.count("File load error: "), 3);
    QVERIFY(log.contains("a.avi"));
    QVERIFY(log.contains("b.AVI"));
    QVERIFY(log.contains("c.mpeg"));
    QVERIFY(!log.contains("d.txt"));
    QCOMPARE(f.dialogs.LastKind(), QString("modal"));
    QCOMPARE(f.dialogs.LastText(), QString("Failed to Add Files"));
    // The busy cursor is removed once adding ends.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  }

  void PasteFollowsTheClipboard() {
    TWizardFixture f(FullEdition());
    QGuiApplication::clipboard()->setText("https://www.youtube.com/watch?v=abc");
    // The paste button tracks the clipboard's change notices, which arrive later, hence QTRY.
    QTRY_VERIFY(f.window->LinkPage()->PasteButton()->isEnabled());
    QGuiApplication::clipboard()->clear();
    QTRY_VERIFY(!f.window->LinkPage()->PasteButton()->isEnabled());
  }

  void BusyCursorNests() {
    TOverrideCursor cursor;
    // The counter is given this test's cursor object and detached again at the end.
    app::BusyCounter().SetCursor(&cursor);
    // An end without a begin is ignored and does not drive the count below zero.
    app::EndBusy();  // without a begin: nothing
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    app::BeginBusy();
    app::BeginBusy();
    // Two begins set the wait cursor once.
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    app::EndBusy();
    // After one end the count is still 1, so the cursor stays.
    QVERIFY(QGuiApplication::overrideCursor() != nullptr);
    app::EndBusy();
    // Only the last end removes the cursor.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    app::BusyCounter().SetCursor(nullptr);
  }

  void SkinnedButtonsMinimizeAndClose() {
    TWizardFixture f(FullEdition());
    QTest::mouseClick(f.window->CloseButton(), Qt::LeftButton);
    QVERIFY(!f.window->isVisible());
    // The skinned close button goes through the window's close path, which also writes the [Form]
    // position.
    QVERIFY(f.SettingsText().contains("[Form]"));
  }
};

QTEST_MAIN(FormMainTest)
#include "FormMainTest.moc"
