/*
 * Shared helpers for the wizard tests, built around TWizardFixture. The fixture makes a temporary
 * program folder, writes an edition file there from key lines (which FullEdition and With build),
 * and then creates the log window and main window. It passes them a TScriptedDialogs in place of
 * every dialog. A test scripts the answers, drives the window, and reads back what was asked
 * through `shown`, or what the window saved through SettingsText. TUrlRecorder catches the links
 * the window opens, so nothing reaches the real desktop.
 */
#pragma once
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>

#include "app/FormatFlags.h"
#include "profiles/FormatCatalogue.h"
#include "ui/Style.h"
#include "wizard/Dialogs.h"
#include "wizard/FormLog.h"
#include "wizard/FormMain.h"
#include "wizard/QtMainThread.h"

namespace mediaconv::test {

// Answers every dialog from a script and records what was asked; nothing
// modal ever opens.
class TScriptedDialogs : public wizard::TDialogs {
 public:
  // One recorded call. For the folder, save and open calls, `text` holds the title or filter
  // rather than a message. Ask calls store their own title as `caption`; every other call stores
  // Caption() as it was at the moment of the call.
  struct TShown {
    QString kind;  // "notice", "confirm", "ask", "error", "folder", "save", "open", "modal"
    QString text;
    QString caption;
  };

  std::vector<TShown> shown;
  // Each Confirm takes the front answer and removes it. For example, {true} answers the first
  // Confirm Yes and every later one No.
  std::deque<bool> confirmAnswers;   // empty: No
  std::deque<bool> okCancelAnswers;  // empty: OK
  // Acts on a modal window in place of the user; returns its result.
  std::function<int(QDialog&)> modalAction;
  // Unlike the two queues, these answers are not used up: every call of their kind gets the same
  // value until a test changes it.
  wizard::TAnswer askAnswer = wizard::anNo;
  std::optional<QString> folderAnswer;
  std::optional<QString> saveAnswer;
  QStringList openAnswer;
  // Not owned. It points at the caller's dialog, so it is only valid while that dialog lives.
  QDialog* lastModal = nullptr;

  void Notice(QWidget*, const QString& text) override { shown.push_back({"notice", text, Caption()}); }
  // Records the call before answering. With okCancelAnswers {false}, the first call returns false
  // and the second returns true, because the queue is empty by then.
  bool NoticeOkCancel(QWidget*, const QString& text) override {
    shown.push_back({"okcancel", text, Caption()});
    if (okCancelAnswers.empty()) return true;
    const bool answer = okCancelAnswers.front();
    okCancelAnswers.pop_front();
    return answer;
  }
  bool Confirm(QWidget*, const QString& text) override {
    shown.push_back({"confirm", text, Caption()});
    if (confirmAnswers.empty()) return false;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
  }
  wizard::TAnswer AskYesNoCancel(QWidget*, const QString& title, const QString& text) override {
    shown.push_back({"ask", text, title});
    return askAnswer;
  }
  void Error(QWidget*, const QString& text) override { shown.push_back({"error", text, Caption()}); }
  std::optional<QString> SelectFolder(QWidget*, const QString& title, const QString&) override {
    shown.push_back({"folder", title, Caption()});
    return folderAnswer;
  }
  std::optional<QString> SaveFileName(QWidget*, const QString& filter, const QString&) override {
    shown.push_back({"save", filter, Caption()});
    return saveAnswer;
  }
  QStringList OpenFileNames(QWidget*, const QString&, const QString& filter) override {
    shown.push_back({"open", filter, Caption()});
    return openAnswer;
  }
  // With modalAction set, its return value becomes the dialog's result. Without it, the dialog is
  // shown without blocking and Rejected is returned at once, so a test can still reach the open
  // dialog through lastModal.
  int ShowModal(QDialog& dialog) override {
    shown.push_back({"modal", dialog.windowTitle(), Caption()});
    lastModal = &dialog;
    if (modalAction) return modalAction(dialog);
    dialog.show();
    return QDialog::Rejected;
  }

  // Both return an empty string when nothing is recorded. Clear empties only the record; queued
  // answers and fixed answers stay as they are.
  QString LastText() const { return shown.empty() ? QString() : shown.back().text; }
  QString LastKind() const { return shown.empty() ? QString() : shown.back().kind; }
  void Clear() { shown.clear(); }
};

// Catches what ShellOpen hands to the desktop.
class TUrlRecorder : public QObject {
  Q_OBJECT
 public:
  // Registers the slot named "Open" for each scheme, so QDesktopServices::openUrl on these schemes
  // calls it instead of the desktop. A later registration for the same scheme replaces this one.
  TUrlRecorder() {
    for (const char* scheme : {"http", "https", "file"})
      QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
  // Unregisters the schemes so that no handler points at a destroyed object.
  ~TUrlRecorder() override {
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }
};

// Creates the parent folder first, then truncates the file. QVERIFY returns from this void
// function on failure and marks the test failed. The temporary QTextStream flushes at the end of
// its statement, before the file closes.
inline void WriteText(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QTextStream(&file) << text;
}

// An unreadable or missing file gives the same empty string as an empty file. The contents are
// read as UTF-8.
inline QString ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// An edition file with the given lines below [SYSTEM].
inline QString EditionText(const QStringList& keys) { return "[SYSTEM]\n" + keys.join('\n') + "\n"; }

// A program folder with an edition file, a settings folder and a window.
class TWizardFixture {
 public:
  // The folders exist before the edition file (bin/lame.dll) is written. XDG_CONFIG_HOME is set
  // for the whole process, so the fixture built last decides where settings go. Passing create
  // false lets a test change paths or files before calling Create.
  explicit TWizardFixture(const QStringList& editionKeys, bool create = true) {
    paths.ExeFolder = dir.path() + "/bin/";
    paths.EditionFile = paths.ExeFolder + "lame.dll";
    paths.AppDataFolder = dir.path() + "/config/";
    paths.DocumentsFolder = dir.path() + "/docs/";
    QDir().mkpath(paths.ExeFolder);
    QDir().mkpath(paths.AppDataFolder);
    QDir().mkpath(paths.DocumentsFolder);
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    WriteText(paths.EditionFile, EditionText(editionKeys));
    if (create) Create();
  }
  // The window is reset first because it was built with a reference to *log.
  ~TWizardFixture() {
    window.reset();
    log.reset();
  }

  // The log is built first because the window's constructor takes it. processEvents lets the
  // start-up message queued during construction be handled before the test goes on.
  void Create() {
    log = std::make_unique<wizard::TFormLog>(dialogs);
    window = std::make_unique<wizard::TFormMain>(paths, *log, dialogs, mainThread);
    QCoreApplication::processEvents();  // the start-up message
  }
  // Needs Create to have run, since it asks the window for its settings file.
  QString SettingsText() const { return ReadText(window->SettingsFile()); }

  // Declared first, so it is destroyed last, after the window and log that use its folders.
  QTemporaryDir dir;
  wizard::TStartUpPaths paths;
  TScriptedDialogs dialogs;
  wizard::TQtMainThread mainThread;
  std::unique_ptr<wizard::TFormLog> log;
  std::unique_ptr<wizard::TFormMain> window;
};

// Position of a format among the output page's buttons and lists.
inline int CatalogueIndex(int classId, int formatId) {
  // Dereferences what FindFormat returns and gives back its CatalogueIndex.
  return profiles::FindFormat(classId, formatId)->CatalogueIndex;
}

// The full edition of the defaults: both modes and every format.
inline QStringList FullEdition(const QString& name = "Pelmora") {
  // Download=1 turns on the download mode. The loop adds "key=1" for every entry of kFormatFlags,
  // so every format is on.
  QStringList keys{"Name=" + name, "Version=2.4.1", "Copyright=Copyright (C) 2026 Pelmora",
                   "Download=1",   "Res=1",         "Skin=0",
                   "Merge=0"};
  for (const app::TFormatFlagInfo& format : app::kFormatFlags)
    keys << QString::fromUtf8(format.editionKey.data(), qsizetype(format.editionKey.size())) + "=1";
  return keys;
}

// Each change removes every line starting with its name plus "=", then appends the change at the
// end. For example, With({"Download=1", "Skin=0"}, {"Download=0"}) gives {"Skin=0", "Download=0"}.
// The "=" in the match keeps "Res=" from removing a line such as "Resolution=…".
inline QStringList With(QStringList keys, const QStringList& changes) {
  for (const QString& change : changes) {
    const QString key = change.section('=', 0, 0) + "=";
    keys.erase(std::remove_if(keys.begin(), keys.end(), [&](const QString& k) { return k.startsWith(key); }),
               keys.end());
    keys << change;
  }
  return keys;
}

}  // namespace mediaconv::test
