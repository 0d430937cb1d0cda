/*
 * TFormMain is the skinned wizard window. It builds its controls and pages, reads the edition
 * profile that picks captions, skin and layout, loads the user settings and the media libraries,
 * and then shows itself through a queued OnStartUp. Navigation goes through Carry: PageFlow turns
 * the current page, an event and the mode choice into a list of steps, and CarryStep runs them in
 * order until a question is declined or a check fails. The engine's logger, the file list and the
 * download page all write to the shared log window. Closing stops any run, the encoder and any
 * download, then saves the settings and both windows' positions, once, guarded by closing_.
 */
#include "wizard/FormMain.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QUrl>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/BusyCounter.h"
#include "app/EditionTable.h"
#include "app/FileNameHelpers.h"
#include "app/HelpLinks.h"
#include "app/SettingsFolders.h"
#include "app/SkinLayout.h"
#include "app/WindowPosition.h"
#include "convert/ConversionRun.h"
#include "convert/FFEncoderRunAdapter.h"
#include "convert/RunEventBinding.h"
#include "convert/RunTexts.h"
#include "ui/ImageButton.h"
#include "ui/LinkLabel.h"
#include "ui/PageControl.h"
#include "ui/Palette.h"
#include "ui/SkinImage.h"
#include "ui/Text.h"
#include "wizard/Dialogs.h"
#include "wizard/FormAbout.h"
#include "wizard/FormLog.h"
#include "wizard/Shell.h"
#include "wizard/WizardTexts.h"
#include "wizard/desktop/SessionServices.h"
#include "wizard/pages/DownloadPage.h"
#include "wizard/pages/DownloadSummaryPage.h"
#include "wizard/pages/FileListPage.h"
#include "wizard/pages/LinkPage.h"
#include "wizard/pages/ModePage.h"
#include "wizard/pages/OutputPage.h"
#include "wizard/pages/ProgressPage.h"
#include "wizard/pages/SummaryPage.h"

namespace mediaconv::wizard {
namespace {

using ui::Q;

// Where the window design puts the controls; a skin variant moves them.
constexpr app::TControlPos kDesignMinimize{true, 696, 4};
constexpr app::TControlPos kDesignClose{true, 728, 4};
constexpr app::TControlPos kDesignHelp{true, 40, 510};
constexpr app::TControlPos kDesignLog{true, 138, 510};
constexpr app::TControlPos kDesignBack{true, 426, 510};
constexpr app::TControlPos kDesignNext{true, 522, 510};
constexpr app::TControlPos kDesignExit{true, 672, 510};
constexpr app::TControlPos kDesignPages{true, 203, 74};
constexpr app::TControlPos kDesignTitle{true, 24, 43};
constexpr QPoint kTopLogoPos{0, 0};
constexpr QPoint kLeftLogoPos{12, 84};
// The version label and the tools link share this left edge and width; the link sits 18 pixels
// below the label.
constexpr int kLabelLeft = 24;
constexpr int kVersionTop = 462;
constexpr int kToolsTop = 480;
constexpr int kLabelWidth = 170;

// A position whose visible is false hides the control, so a skin can remove a control as well as
// move it.
void Place(QWidget* control, const app::TControlPos& pos) {
  control->move(pos.left, pos.top);
  control->setVisible(pos.visible);
}

// Loads stem_1.bmp up to stem_<count>.bmp into the first count slots; for example "min", 3 gives
// min_1.bmp, min_2.bmp and min_3.bmp. Slots past count stay null pixmaps. count must not exceed
// kStateCount.
std::array<QPixmap, ui::TImageButton::kStateCount> ButtonImages(const QString& folder, const QString& stem,
                                                                int count) {
  std::array<QPixmap, ui::TImageButton::kStateCount> images;
  for (int i = 0; i < count; ++i)
    images[size_t(i)] = ui::LoadSkinImage(folder, QString("%1_%2.bmp").arg(stem).arg(i + 1));
  return images;
}

}  // namespace

TStartUpPaths DefaultStartUpPaths() {
  TStartUpPaths paths;
  paths.ExeFolder = Q(app::ExecutableFolder());
  paths.EditionFile = Q(app::EditionFilePath(app::ExecutableFolder()));
  paths.AppDataFolder = Q(app::AppDataFolder());
  paths.DocumentsFolder = Q(app::DocumentsFolder());
  return paths;
}

// The order matters. ApplyEdition writes into labels and pages, so they must already exist.
// LoadUserSettings needs the edition's name for the settings folder. The window position is
// restored only once settingsFile_ is known.
TFormMain::TFormMain(const TStartUpPaths& paths, TFormLog& log, TDialogs& dialogs,
                     app::TMainThread& mainThread)
    : ui::TSkinnedFrame({kWidth, kHeight}),
      paths_(paths),
      formLog_(log),
      dialogs_(dialogs),
      mainThread_(mainThread) {
  // Closing does not delete the window; its lifetime stays with whoever created it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  AttachLogger();
  CreateControls();
  CreatePages();
  ArrangeTabOrder();
  CreateHelpMenu();
  CreateShortcuts();

  ApplyEdition();
  // For such editions the version label, the tools link and the Help and Log buttons are hidden.
  if (app::HidesHelpAndLog(edition_.Name)) {
    for (QWidget* control : {static_cast<QWidget*>(versionLabel_), static_cast<QWidget*>(toolsLink_),
                             static_cast<QWidget*>(help_), static_cast<QWidget*>(log_)})
      control->hide();
  }
  LoadUserSettings();
  setAcceptDrops(true);
  // The session may end (log out, power off) without closing the window.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Errors from this save go to the log, not to a message box.
    connect(application, &QGuiApplication::commitDataRequest, this, [this] { SaveSettingsNow(false); });
    connect(application, &QCoreApplication::aboutToQuit, this, [this] {
      // If closeEvent has already saved, quitting does not save again.
      if (!closing_) SaveSettingsNow(false);
    });
  }
  RestoreWindowPosition(app::kMainWindowSection, *this, settingsFile_);
  SetUpPage();
  // If the libraries fail to load, the constructor stops here: no clipboard watch, no start page,
  // and OnStartUp is never queued, so the window is not shown.
  if (!LoadMediaLibraries()) return;
  WatchClipboard();
  GoToStartPage();
  startedUp_ = true;
  // Queued so that the window is shown only once the event loop runs, after construction has
  // finished.
  QMetaObject::invokeMethod(this, &TFormMain::OnStartUp, Qt::QueuedConnection);
}

TFormMain::~TFormMain() {
  // The file list's worker logs through logger_: it stops first.
  fileListPage_->StopAdding();
  // The run closes and its event binding is dropped before the encoder is stopped.
  if (run_) run_->Close();
  runEvents_.reset();
  encoder_.Stop(true);
  // Lines still queued for the main thread must not reach a window that is gone.
  logger_.OnLog = nullptr;
  mainThread_.ServePending();
}

void TFormMain::AttachLogger() {
  logger_.SetMainThread(&mainThread_);
  logger_.SetTriggerEventInMainThread(true);
  // Lines reach this handler on the main thread. They are formatted as "#<thread>.<numeric level>:
  // <message>", for example "#7.3: opened".
  logger_.OnLog = [this](const void*, uint32_t threadId, engine::TLogLevel level,
                         const std::string& message) {
    AppendLog(QString("#%1.%2: %3").arg(threadId).arg(int(level)).arg(Q(message)));
  };
  // At debug level everything is logged; the log window keeps only its latest kMaxLines lines.
  logger_.SetLogLevel(engine::llDebug);
  encoder_.SetMainThread(&mainThread_);
}

void TFormMain::CreateControls() {
  topLogo_ = new QLabel(this);
  topLogo_->move(kTopLogoPos);
  leftLogo_ = new QLabel(this);
  leftLogo_->move(kLeftLogoPos);
  AddDragHandle(topLogo_);
  AddDragHandle(leftLogo_);

  titleLabel_ = new QLabel(this);
  titleLabel_->setFont(ui::TitleFont());

  versionLabel_ = new QLabel(this);
  versionLabel_->setGeometry(kLabelLeft, kVersionTop, kLabelWidth, 16);
  toolsLink_ = new ui::TLinkLabel("more free tools...", this);
  toolsLink_->setGeometry(kLabelLeft, kToolsTop, kLabelWidth, 16);
  connect(toolsLink_, &ui::TLinkLabel::Clicked, this, [this] { OpenHelpPage(app::hpMoreTools); });

  minimize_ = new ui::TImageButton(this);
  minimize_->SetFallbackSize({28, 24});
  minimize_->setToolTip("Minimize");
  minimize_->SetGlyph(ui::TImageButton::bgMinimize);
  close_ = new ui::TImageButton(this);
  close_->SetFallbackSize({28, 24});
  close_->setToolTip("Close");
  close_->SetGlyph(ui::TImageButton::bgClose);
  connect(minimize_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
  connect(close_, &QAbstractButton::clicked, this, &QWidget::close);

  // The bottom buttons get captions here; their images come later from LoadSkinImages.
  auto bottom = [this](const QString& caption) {
    auto* button = new ui::TImageButton(this);
    button->setText(caption);
    return button;
  };
  help_ = bottom("Help");
  log_ = bottom("Log");
  back_ = bottom(kBackCaption);
  next_ = bottom("Next");
  exit_ = bottom("Exit");
  connect(help_, &QAbstractButton::clicked, this, &TFormMain::ShowHelpMenu);
  connect(log_, &QAbstractButton::clicked, this, &TFormMain::ShowLog);
  connect(back_, &QAbstractButton::clicked, this, &TFormMain::BackClick);
  connect(next_, &QAbstractButton::clicked, this, &TFormMain::NextClick);
  connect(exit_, &QAbstractButton::clicked, this, &TFormMain::ExitClick);

  pages_ = new ui::TPageControl(this);
  pages_->resize(kPageWidth, kPageHeight);
  // SetUpPage runs before FocusPage because FocusPage decides between Next and Exit by their
  // enabled state.
  connect(pages_, &QStackedWidget::currentChanged, this, [this] {
    SetUpPage();
    FocusPage();
  });
  // Drops held during a run are added when the file list comes back into view.
  connect(pages_, &QStackedWidget::currentChanged, this, &TFormMain::AddHeldDrops);
}

void TFormMain::CreatePages() {
  modePage_ = new TModePage;
  fileListPage_ = new TFileListPage(encoder_.Decoder(), mainThread_, dialogs_, settings_);
  outputPage_ = new TOutputPage(dialogs_, settings_);
  progressPage_ = new TProgressPage(settings_);
  // Both summary pages start empty; ApplyEdition fills in their texts.
  summaryPage_ = new TSummaryPage({}, {});
  linkPage_ = new TLinkPage(dialogs_, settings_);
  downloadPage_ = new TDownloadPage;
  downloadSummaryPage_ = new TDownloadSummaryPage({}, {});
  // In the order of TWizardPage.
  for (QWidget* page : {static_cast<QWidget*>(modePage_), static_cast<QWidget*>(fileListPage_),
                        static_cast<QWidget*>(outputPage_), static_cast<QWidget*>(progressPage_),
                        static_cast<QWidget*>(summaryPage_), static_cast<QWidget*>(linkPage_),
                        static_cast<QWidget*>(downloadPage_), static_cast<QWidget*>(downloadSummaryPage_)})
    pages_->AddPage(page);

  connect(fileListPage_, &TFileListPage::LogLine, this, &TFormMain::AppendLog);
  fileListPage_->SetSupportPage([this] { OpenHelpPage(app::hpSupport); });
  connect(linkPage_, &TLinkPage::PasteRequested, this, &TFormMain::PasteLinks);
  downloadRun_ = std::make_unique<download::TDownloadRun>(*downloadPage_, mainThread_);
  connect(downloadPage_, &TDownloadPage::DownloadFinished, this, &TFormMain::OnDownloadFinished);
  connect(downloadPage_, &TDownloadPage::LogLine, this, &TFormMain::AppendLog);
  connect(summaryPage_->OpenFolderLink(), &ui::TLinkLabel::Clicked, this,
          [this] { ShellOpen(Q(settings_.OutputFileDir)); });
  connect(downloadSummaryPage_->OpenFolderLink(), &ui::TLinkLabel::Clicked, this,
          [this] { ShellOpen(Q(settings_.OutputURLDir)); });
  connect(downloadSummaryPage_->ConvertLink(), &ui::TLinkLabel::Clicked, this,
          &TFormMain::ConvertDownloadedClick);
}

// The bottom buttons are chained after the last focusable widget inside the pages. If the pages
// hold none, the chain starts at the page control itself.
void TFormMain::ArrangeTabOrder() {
  // As the window reads: the page, the bottom row from left to right, then
  // the two window buttons of the frame.
  QWidget* last = nullptr;
  for (QWidget* w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
    if (pages_->isAncestorOf(w)) last = w;
  QWidget* previous = last ? last : pages_;
  for (QWidget* control :
       std::initializer_list<QWidget*>{help_, log_, back_, next_, exit_, minimize_, close_}) {
    setTabOrder(previous, control);
    previous = control;
  }
}

void TFormMain::FocusPage() {
  // The focus stays on a bottom button that can still be pressed; anywhere
  // else it goes to the first control of the page now shown that takes
  // input. A page with none (a summary: links, a read-only box) gives it to
  // its forward button, so that Enter there is Finish, not a link.
  QWidget* focused = focusWidget();
  // A visible, enabled control outside the pages, such as a bottom button, keeps the focus.
  if (focused && !pages_->isAncestorOf(focused) && focused->isVisible() && focused->isEnabled()) return;
  QWidget* page = pages_->currentWidget();
  if (!page) return;
  for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain()) {
    if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(page) ||
        !w->isEnabled())
      continue;
    if (qobject_cast<ui::TLinkLabel*>(w)) continue;
    if (auto* box = qobject_cast<QPlainTextEdit*>(w); box && box->isReadOnly()) continue;
    w->setFocus(Qt::OtherFocusReason);
    return;
  }
  (next_->isEnabled() ? next_ : exit_)->setFocus(Qt::OtherFocusReason);
}

void TFormMain::CreateHelpMenu() {
  helpMenu_ = new QMenu(this);
  auto* content = helpMenu_->addAction("Help Content", this, [this] { OpenHelpPage(app::hpHelpContent); });
  // The window-wide F1 is also bound in CreateShortcuts. "&&" in the next caption shows a single
  // "&".
  content->setShortcut(QKeySequence(Qt::Key_F1));
  helpMenu_->addAction("How Tos && Tutorial Videos...", this, [this] { OpenHelpPage(app::hpHowTos); });
  helpMenu_->addSeparator();
  helpMenu_->addAction("Home Page...", this, [this] { OpenHelpPage(app::hpHomePage); });
  // This action is kept so that OnStartUp can replace its caption with the edition's.
  toolsAction_ = helpMenu_->addAction("More Free Tools...", this, [this] { OpenHelpPage(app::hpMoreTools); });
  helpMenu_->addSeparator();
  helpMenu_->addAction("Check for Updates...", this, [this] { OpenHelpPage(app::hpUpdates); });
  helpMenu_->addAction("Contact Technical Support...", this, [this] { OpenHelpPage(app::hpSupport); });
  helpMenu_->addSeparator();
  helpMenu_->addAction("About", this, &TFormMain::ShowAbout);
}

void TFormMain::CreateShortcuts() {
  // WindowShortcut makes each key work while any widget of this window has the focus.
  auto add = [this](QKeySequence keys, auto handler) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
    return action;
  };
  // The file list's keys act only while the list is shown.
  auto onStep1 = [this](void (TFileListPage::*method)()) {
    return [this, method] {
      if (CurrentPage() == wpStep1) (fileListPage_->*method)();
    };
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_O), onStep1(&TFileListPage::AddVideo));
  add(QKeySequence(Qt::Key_Delete), onStep1(&TFileListPage::DeleteSelected));
  add(QKeySequence(Qt::SHIFT | Qt::Key_Delete), onStep1(&TFileListPage::Clear));
  add(QKeySequence(Qt::CTRL | Qt::Key_P), onStep1(&TFileListPage::PlaySelected));
  // Alt+F4 goes through the Exit flow, with its questions, rather than closing directly.
  add(QKeySequence(Qt::ALT | Qt::Key_F4), [this] { ExitClick(); });
  add(QKeySequence(Qt::Key_F1), [this] { OpenHelpPage(app::hpHelpContent); });
  add(QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
    // Paste acts only while wpStep5 is shown.
    if (CurrentPage() == wpStep5) PasteLinks();
  });
}

void TFormMain::ApplyEdition() {
  // Every caption, the skin folder and the layout below are derived from this profile. The caption
  // handed to dialogs_ titles every later message box.
  edition_ = app::ReadEditionProfile(paths_.EditionFile.toStdString());
  title_ = Q(edition_.Name);
  setWindowTitle(title_);
  dialogs_.SetCaption(title_);
  summaryPage_->FinishedLabel()->setText(Q(convert::FinishedTitle(edition_.Name)));
  summaryPage_->HintLabel()->setText(Q(convert::SummaryHint(edition_.Name)));
  downloadSummaryPage_->FinishedLabel()->setText(title_ + " has finished the downloading.");
  downloadSummaryPage_->HintLabel()->setText(Q(convert::SummaryHint(edition_.Name)));
  versionLabel_->setText(QString(kVersionLabel).arg(Q(edition_.Version)));
  skinFolder_ = Q(app::SkinFolder(paths_.ExeFolder.toStdString(), edition_));
  LoadSkinImages();
  ApplySkinLayout();
  outputPage_->LoadButtonImages(paths_.ExeFolder + "images/");
  outputPage_->LayOutButtons(edition_.Formats);
}

// Each missing file is named in the log, and the window falls back to drawing from the palette.
// ButtonImages does not log, so its null slots are checked afterwards, which logs for example
// "Skin image not found: <folder>min_2.bmp".
void TFormMain::LoadSkinImages() {
  const QString& folder = skinFolder_;
  auto load = [&](const QString& name) {
    QPixmap image = ui::LoadSkinImage(folder, name);
    // Missing artwork is drawn from the palette; the log says which file.
    if (image.isNull()) AppendLog(QString("Skin image not found: %1%2").arg(folder, name));
    return image;
  };
  topLogo_->setPixmap(load("toplogo.png"));
  topLogo_->adjustSize();
  leftLogo_->setPixmap(load("leftlogo.png"));
  leftLogo_->adjustSize();
  modePage_->SetPictures(load("downloadyoutube.png"), load("youtubeconvert.png"));
  SetSkin(load("main.bmp"));
  const auto bottomImages = ButtonImages(folder, "bottom", 4);
  const auto minimizeImages = ButtonImages(folder, "min", 3);
  const auto closeImages = ButtonImages(folder, "close", 3);
  for (const auto& [images, stem, count] :
       {std::tuple{&bottomImages, "bottom", 4}, std::tuple{&minimizeImages, "min", 3},
        std::tuple{&closeImages, "close", 3}})
    for (int i = 0; i < count; ++i)
      if ((*images)[size_t(i)].isNull())
        AppendLog(QString("Skin image not found: %1%2_%3.bmp").arg(folder, stem).arg(i + 1));
  // All five bottom buttons share one image set.
  for (ui::TImageButton* button : {help_, log_, back_, next_, exit_}) button->SetImages(bottomImages);
  minimize_->SetImages(minimizeImages);
  close_->SetImages(closeImages);
}

// A layout known for edition_.Skin replaces every design position; otherwise the design constants
// are used. pos picks the same member from either source.
void TFormMain::ApplySkinLayout() {
  const std::optional<app::TSkinLayout> skin = app::SkinLayoutFor(edition_.Skin);
  auto pos = [&](app::TControlPos app::TSkinLayout::*member, const app::TControlPos& design) {
    return skin ? (*skin).*member : design;
  };
  Place(minimize_, pos(&app::TSkinLayout::minimizeButton, kDesignMinimize));
  Place(close_, pos(&app::TSkinLayout::closeButton, kDesignClose));
  Place(help_, pos(&app::TSkinLayout::helpButton, kDesignHelp));
  Place(log_, pos(&app::TSkinLayout::logButton, kDesignLog));
  Place(back_, pos(&app::TSkinLayout::backButton, kDesignBack));
  Place(next_, pos(&app::TSkinLayout::nextButton, kDesignNext));
  Place(exit_, pos(&app::TSkinLayout::exitButton, kDesignExit));
  Place(pages_, pos(&app::TSkinLayout::pageControl, kDesignPages));
  const app::TControlPos title = pos(&app::TSkinLayout::titleLabel, kDesignTitle);
  Place(titleLabel_, title);
  // The title is bold unless a skin says otherwise. titleTop_ is kept for FitTitle.
  titleBold_ = !skin || skin->titleBold;
  titleTop_ = title.top;
  // The label runs to 24 pixels short of the right edge; with the design left of 24 its width is
  // kWidth - 48.
  titleLabel_->resize(kWidth - title.left - 24, QFontMetrics(ui::TitleFont(titleBold_)).height());

  // Without a skin the labels are drawn in grey (128, 128, 128).
  const app::TRgb colour = skin ? skin->labelColour : app::TRgb{128, 128, 128};
  for (QLabel* label : {versionLabel_, static_cast<QLabel*>(toolsLink_)}) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
    label->setPalette(pal);
  }
  if (skin && skin->versionLabelTop) {
    versionLabel_->move(versionLabel_->x(), *skin->versionLabelTop);
    // Raised so that the moved label is drawn above its siblings.
    versionLabel_->raise();
  }
  if (skin && skin->toolsLabelTop) {
    toolsLink_->move(toolsLink_->x(), *skin->toolsLabelTop);
    toolsLink_->raise();
  }
  const bool transparent = skin && skin->transparentBottomButtons;
  for (ui::TImageButton* button : {help_, log_, back_, next_, exit_}) button->SetTransparent(transparent);
  // This is the horizontal offset at which ShowHelpMenu opens the menu below the Help button.
  helpMenuOffset_ = skin ? skin->helpMenuOffset : 0;
}

void TFormMain::LoadUserSettings() {
  const std::string folder = app::SettingsFolder(paths_.AppDataFolder.toStdString(), edition_.Name);
  settingsFile_ = Q(app::SettingsFileName(folder));
  // Defaults are seeded first, so a missing file, or one that fails to load, leaves them in use.
  app::SeedDefaults(settings_, edition_, paths_.DocumentsFolder.toStdString());
  bool existed = false;
  try {
    existed = app::LoadSettings(settings_, settingsFile_.toStdString());
  } catch (const std::exception& e) {
    // The defaults stay in use; closing will try (and report) again.
    dialogs_.Error(this, Q(std::string(e.what())));
  }
  // The window is centred when no settings file existed or the load threw.
  if (!existed) CentreOnScreen(*this);
  // The log window saves its place into the same file and becomes a transient of this window.
  formLog_.SetSettingsFile(settingsFile_);
  formLog_.SetOwner(this);
}

bool TFormMain::LoadMediaLibraries() {
  // Libraries that are already loaded count as success; otherwise they are loaded from the "lib/"
  // folder and a failure is logged with the encoder's message.
  if (encoder_.LibrariesLoaded() || encoder_.LoadLibraries((paths_.ExeFolder + "lib/").toStdString()))
    return true;
  AppendLog(Q(encoder_.LastErrMsg()));
  return false;
}

void TFormMain::WatchClipboard() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  connect(clipboard, &QClipboard::dataChanged, this, &TFormMain::ClipboardChanged);
  // Called once at start so the link page knows the clipboard state before the first change.
  ClipboardChanged();
}

void TFormMain::ClipboardChanged() {
  clipboardHasText_ = !QGuiApplication::clipboard()->text().isEmpty();
  linkPage_->SetClipboardHasText(clipboardHasText_);
}

void TFormMain::AppendLog(const QString& line) { formLog_.AppendLog(line); }

TWizardPage TFormMain::CurrentPage() const { return static_cast<TWizardPage>(pages_->ActivePageIndex()); }

void TFormMain::ShowPage(TWizardPage page) {
  // Re-selecting the active page emits no change signal, so the page is set up directly; FocusPage
  // and AddHeldDrops do not run in this case.
  if (pages_->ActivePageIndex() == page)
    SetUpPage();
  else
    pages_->SetActivePageIndex(page);  // the page control's change sets the page up
}

// The title, captions and enabled states of Back, Next and Exit all come from PageSetUp for the
// current page and edition.
void TFormMain::SetUpPage() {
  const TPageSetUp setUp = PageSetUp(CurrentPage(), edition_.Name, edition_.Download, edition_.Merge);
  FitTitle(Q(setUp.Title));
  back_->setText(kBackCaption);
  next_->setText(Q(setUp.NextCaption));
  exit_->setText(Q(setUp.ExitCaption));
  back_->setEnabled(setUp.BackEnabled);
  next_->setEnabled(setUp.NextEnabled);
  exit_->setEnabled(setUp.ExitEnabled);
}

// Example, with a label 500 wide: a 620-pixel title switches to body size. If it is still 540
// pixels there, it wraps. With titleTop_ 43, a line height of 30 and a line spacing of 17, the
// label becomes 34 high at top 39, so the bottom stays at 73 and the label grows upward.
void TFormMain::FitTitle(const QString& text) {
  // A title too long for the large size takes the body size; one still too
  // long wraps onto a second line above, so it never runs into the page.
  QFont font = ui::TitleFont(titleBold_);
  if (QFontMetrics(font).horizontalAdvance(text) > titleLabel_->width()) font.setPointSize(ui::kFontSize);
  const QFontMetrics metrics(font);
  const bool wraps = metrics.horizontalAdvance(text) > titleLabel_->width();
  titleLabel_->setFont(font);
  titleLabel_->setWordWrap(wraps);
  titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  const int lineHeight = QFontMetrics(ui::TitleFont(titleBold_)).height();
  const int height = wraps ? 2 * metrics.lineSpacing() : lineHeight;
  titleLabel_->setGeometry(titleLabel_->x(), titleTop_ + lineHeight - height, titleLabel_->width(), height);
  titleLabel_->setText(text);
}

void TFormMain::GoToStartPage() { ShowPage(StartPage(edition_.Download)); }

// An empty name fails. Missing folders are created, and the result is true only if nothing failed
// and a directory exists afterwards.
bool TFormMain::FolderReady(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

void TFormMain::NextClick() {
  // The run takes the list as it is: not while rows are still coming.
  const TWizardPage page = CurrentPage();
  // The press is simply ignored, with no message.
  if ((page == wpStep1 || page == wpStep2) && fileListPage_->Adding()) return;
  Carry(feNext);
}

void TFormMain::BackClick() { Carry(feBack); }

void TFormMain::ExitClick() { Carry(feExit); }

void TFormMain::ConvertDownloadedClick() { Carry(feConvertDownloaded); }

// With neither choice checked the result is mcNone.
TModeChoice TFormMain::ModeChoice() const {
  if (modePage_->DownloadChoice()->isChecked()) return mcDownload;
  if (modePage_->ConvertChoice()->isChecked()) return mcConvert;
  return mcNone;
}

void TFormMain::Carry(TFlowEvent event) {
  // Stops at the first step that returns false; later steps do not run.
  for (const TFlowStep& step : PageFlow(CurrentPage(), event, {edition_.Download, ModeChoice()}))
    if (!CarryStep(step)) break;
}

bool TFormMain::Holds(TFlowCheck check) const {
  switch (check) {
    case fcNone:
      return true;
    case fcHasFiles:
      return fileListPage_->Count() > 0;
    case fcOutputFolderAbsolute:
      // Only a path starting with "/" is absolute: "/tmp/out" passes, "videos/out" does not. An
      // empty folder passes here but fails fcOutputFolderReady, because FolderReady rejects an
      // empty name.
      return settings_.OutputFileDir.empty() || settings_.OutputFileDir.starts_with('/');
    case fcOutputFolderReady:
      return FolderReady(settings_.OutputFileDir);
    case fcHasLinks:
      return linkPage_->LinkCount() > 0;
    case fcDownloadFolderAbsolute:
      return settings_.OutputURLDir.empty() || settings_.OutputURLDir.starts_with('/');
    case fcDownloadFolderReady:
      return FolderReady(settings_.OutputURLDir);
    case fcHasDownloadedFiles:
      return !downloadSummaryPage_->DownloadedFiles().isEmpty();
  }
  // Reached only for a value outside the enum.
  return false;
}

// Only faAsk, when declined, and faCheck, when the condition fails, return false; a failed check
// first shows the step's text.
bool TFormMain::CarryStep(const TFlowStep& step) {
  const QString text = Q(step.Text);
  switch (step.Action) {
    case faAsk:
      return dialogs_.Confirm(this, text);
    case faCheck:
      if (Holds(step.Check)) return true;
      dialogs_.Notice(this, text);
      return false;
    case faShowPage:
      ShowPage(step.Page);
      break;
    case faGoToStartPage:
      GoToStartPage();
      break;
    case faSetUpPage:
      SetUpPage();
      break;
    case faChooseConvert:
      modePage_->ConvertChoice()->setChecked(true);
      break;
    case faLoadOutputPage:
      outputPage_->LoadOutputPage();
      break;
    case faSaveOutputPage:
      outputPage_->SaveOutputPage();
      break;
    case faLoadLinkPage:
      linkPage_->LoadLinkPage();
      break;
    case faSaveLinkPage:
      linkPage_->SaveLinkPage();
      break;
    case faLoadCompletionOptions:
      progressPage_->LoadCompletionOptions();
      break;
    case faClearFiles:
      fileListPage_->Clear();
      break;
    case faClearProgressList:
      progressPage_->ClearProgressList();
      break;
    case faClearLinks:
      linkPage_->ClearLinks();
      break;
    case faClearDownloadList:
      downloadPage_->ClearDownloadList();
      break;
    case faClearDownloadedFiles:
      downloadSummaryPage_->SetDownloadedFiles({});
      break;
    case faStartConversion:
      // Queued: Step3 is drawn first, and the press that got here has ended.
      QMetaObject::invokeMethod(this, &TFormMain::StartConversion, Qt::QueuedConnection);
      break;
    case faStopConversion:
      StopConversion();
      break;
    case faStartDownload:
      StartDownload();
      break;
    case faAbortDownload:
      AbortDownload();
      break;
    case faAddDownloadedFiles:
      fileListPage_->AddFiles(downloadSummaryPage_->DownloadedFiles());
      break;
    case faAddHandedFiles:
      if (!handedFiles_.isEmpty()) {
        // The list is emptied before adding. When another page is shown, convert mode is chosen
        // and the file list is brought up first.
        const QByteArrayList files = std::exchange(handedFiles_, {});
        if (CurrentPage() != wpStep1) {
          modePage_->ConvertChoice()->setChecked(true);
          ShowPage(wpStep1);
        }
        std::vector<std::string> names;
        for (const QByteArray& file : files) names.push_back(file.toStdString());
        fileListPage_->AddFileNames(names);
      }
      break;
    // Does nothing, leaving handedFiles_ for a later step.
    case faKeepHandedFiles:
      break;
    case faCloseWindow:
      // Goes through closeEvent, which stops everything and saves.
      close();
      break;
  }
  return true;
}

void TFormMain::ShowHelpMenu() {
  // Not exec(): the menu must not hold the caller (nor a test) in a loop of its own.
  helpMenu_->popup(help_->mapToGlobal(QPoint(helpMenuOffset_, help_->height())));
}

// The int is cast to THelpPage.
void TFormMain::OpenHelpPage(int page) { ShellOpen(Q(app::HelpLink(edition_.Name, app::THelpPage(page)))); }

void TFormMain::ShowAbout() {
  // The About window lives on the stack and is destroyed when the modal run returns.
  TFormAbout about(paths_.ExeFolder, paths_.EditionFile, this);
  dialogs_.ShowModal(about);
}

void TFormMain::ShowLog() {
  // raise and activateWindow bring an already open log window to the front.
  formLog_.show();
  formLog_.raise();
  formLog_.activateWindow();
}

void TFormMain::OnStartUp() {
  show();
  // The tool captions are set only after the window is shown.
  toolsLink_->setText(Q(app::ToolsLinkCaption(edition_.Name)));
  toolsAction_->setText(Q(app::ToolsMenuCaption(edition_.Name)));
}

void TFormMain::keyPressEvent(QKeyEvent* event) {
  // Keys that no control of the page took: Enter is the forward button,
  // Escape the Cancel or Exit button, each only while it can be pressed.
  const int key = event->key();
  ui::TImageButton* button = nullptr;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) button = next_;
  if (key == Qt::Key_Escape) button = exit_;
  // Auto-repeats and any modifier other than the keypad one go to the base class, so Ctrl+Enter or
  // a held key does not press the button.
  if (!button || event->isAutoRepeat() || event->modifiers() & ~Qt::KeypadModifier) {
    ui::TSkinnedFrame::keyPressEvent(event);
    return;
  }
  // The key is consumed even when the button is disabled or hidden.
  event->accept();
  if (button->isEnabled() && button->isVisible()) button->click();
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs are accepted.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
  DropFiles(event->mimeData()->urls());
  event->acceptProposedAction();
}

void TFormMain::DropFiles(const QList<QUrl>& urls) {
  std::vector<std::string> names;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) names.push_back(ui::LocalFileBytes(url));
  // A drop during a run waits for its end: Finish empties the list, and the
  // run's files are the list as it was.
  if (CurrentPage() == wpStep3 || CurrentPage() == wpStep4) {
    heldDrops_.insert(heldDrops_.end(), names.begin(), names.end());
    return;
  }
  fileListPage_->AddDroppedFiles(names);
}

void TFormMain::AddHeldDrops() {
  // Held drops wait until wpStep1 is shown; they are taken out with exchange before being added,
  // so they are added only once.
  if (heldDrops_.empty() || CurrentPage() != wpStep1) return;
  fileListPage_->AddDroppedFiles(std::exchange(heldDrops_, {}));
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // A second close event neither stops nor saves again; the event is always accepted.
  if (!closing_) {
    closing_ = true;
    BeforeClose();
    SaveSettingsNow(true);
  }
  event->accept();
}

void TFormMain::BeforeClose() {
  // A run stops without its completion actions; what is on its way does nothing.
  if (run_) run_->Close();
  // Releases any sleep hold the run took.
  if (session_) session_->ReleaseSleep();
  runEvents_.reset();
  encoder_.Stop(true);
  AbortDownload();
  // After this no clipboard change reaches the link page during teardown.
  disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
}

// Saves the settings, then the main window's position, then the log window's, all into one file.
// An exception skips the remaining saves. Only closeEvent reports errors in a box.
void TFormMain::SaveSettingsNow(bool reportInBox) {
  try {
    app::SaveSettings(settings_, settingsFile_.toStdString());
    SaveWindowPosition(app::kMainWindowSection, *this, settingsFile_);
    SaveWindowPosition(app::kLogWindowSection, formLog_, settingsFile_);
  } catch (const std::exception& e) {
    if (reportInBox)
      dialogs_.Error(this, Q(std::string(e.what())));
    else
      AppendLog(Q(std::string(e.what())));
  }
}

}  // namespace mediaconv::wizard
