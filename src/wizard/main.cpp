#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <string>
#include <vector>

#include "app/BusyCounter.h"
#include "app/EditionProfile.h"
#include "app/EditionTable.h"
#include "app/Version.h"
#include "ui/Style.h"
#include "wizard/CommandLine.h"
#include "wizard/Dialogs.h"
#include "wizard/FormLog.h"
#include "wizard/FormMain.h"
#include "wizard/QtMainThread.h"
#include "wizard/Shell.h"
#include "wizard/SingleInstance.h"
#include "wizard/desktop/TerminationSignals.h"

using namespace mediaconv;

namespace {

constexpr int kExitUsage = 2;

std::vector<std::string> Arguments(int argc, char* argv[]) { return {argv + std::min(argc, 1), argv + argc}; }

int Answer(wizard::TCommandAction action, const app::EditionProfile& edition) {
  const std::string text = action == wizard::caHelp
                               ? wizard::HelpText("mediaconv")
                               : wizard::VersionText(MEDIACONV_VERSION, edition.Name, edition.Version);
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  const wizard::TStartUpPaths paths = wizard::DefaultStartUpPaths();
  const app::EditionProfile edition = app::ReadEditionProfile(paths.EditionFile.toStdString());
  const std::string& name = edition.Name;
  // Help and the version need no window system.
  if (const wizard::TCommandAction action = wizard::InformationRequest(Arguments(argc, argv));
      action != wizard::caRun)
    return Answer(action, edition);

  QApplication application(argc, argv);
  // From here a signal waits for the event loop instead of killing the program.
  wizard::TTerminationSignals termination;
  // The toolkit has taken its own options (-platform, -session, ...) out of
  // argv. The rest is read as bytes: QApplication::arguments() would turn a
  // file name that is not UTF-8 into another name.
  const wizard::TCommandLine line = wizard::ParseCommandLine(Arguments(argc, argv));
  if (line.Action == wizard::caError) {
    std::fprintf(stderr, "mediaconv: %s\nTry 'mediaconv --help' for more information.\n", line.Error.c_str());
    return kExitUsage;
  }
  QByteArrayList files;
  for (const std::string& file : line.Files) files << QByteArray::fromStdString(file);
  files = wizard::AbsoluteFileNames(files);

  // A window of this edition already open takes the files.
  wizard::TSingleInstance instance(QString::fromStdString(name));
  const wizard::TSingleInstance::TRole role = instance.Settle(files);
  if (role == wizard::TSingleInstance::irHandedOver) return 0;
  // The files are not handed to anyone else: this window takes them itself.
  if (role == wizard::TSingleInstance::irAlone)
    std::fprintf(stderr, "mediaconv: %s; this window does not take other starts' files\n",
                 qPrintable(instance.Problem()));

  QApplication::setApplicationDisplayName(QString::fromStdString(name));
  QApplication::setDesktopFileName("mediaconv");
  const std::string_view icon = app::EditionIcon(name);
  const QString iconFile =
      paths.ExeFolder + "icons/" + QString::fromUtf8(icon.data(), qsizetype(icon.size())) + ".png";
  if (!icon.empty() && QFileInfo::exists(iconFile)) QApplication::setWindowIcon(QIcon(iconFile));
  ui::ApplyApplicationStyle(application);

  wizard::TOverrideCursor cursor;
  app::BusyCounter().SetCursor(&cursor);
  wizard::TQtMainThread mainThread;
  wizard::TQtDialogs dialogs;
  dialogs.SetCaption(QString::fromStdString(name));
  // The log window first, so that no line of the main window's creation is lost.
  wizard::TFormLog log(dialogs);
  wizard::TFormMain mainWindow(paths, log, dialogs, mainThread);
  // Creation that stopped early posts no start-up message: the loop shows the window.
  if (!mainWindow.StartedUp()) mainWindow.show();
  QObject::connect(&instance, &wizard::TSingleInstance::FilesHandedOver, &mainWindow,
                   [&mainWindow](const QByteArrayList& handed) {
                     mainWindow.OpenFiles(handed);
                     mainWindow.raise();
                     mainWindow.activateWindow();
                   });
  // A session that ends by signal closes the window as its close button
  // does: a run stops, its part files go, the settings are written.
  QObject::connect(&termination, &wizard::TTerminationSignals::Received, &mainWindow, [&mainWindow] {
    mainWindow.close();
    QApplication::quit();
  });
  // Files named on the command line join Step1 once the window is up.
  if (!files.isEmpty())
    QMetaObject::invokeMethod(
        &mainWindow, [&mainWindow, files] { mainWindow.OpenFiles(files); }, Qt::QueuedConnection);
  const int result = application.exec();
  app::BusyCounter().SetCursor(nullptr);
  return result;
}
