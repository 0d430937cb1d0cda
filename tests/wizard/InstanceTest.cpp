// The program's command line and its one window per user and edition, with
// the real executable in processes of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <csignal>
#include <memory>
#include <set>
#include <vector>

#include "WizardTestSupport.h"
#include "app/EditionProfile.h"
#include "app/Version.h"
#include "wizard/SingleInstance.h"

using namespace mediaconv;
using namespace mediaconv::wizard;

namespace {

const QString kProgram = QStringLiteral(MEDIACONV_GUI_PROGRAM);

QString EditionName() {
  const QString edition = QFileInfo(kProgram).absolutePath() + "/lame.dll";
  return QString::fromStdString(app::ReadEditionProfile(edition.toStdString()).Name);
}

struct TRun {
  int exitCode = -1;
  QString out, err;
  bool finished = false;
};

TRun Run(const QStringList& arguments, const QProcessEnvironment& environment, const QString& folder = {}) {
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  process.start(kProgram, arguments);
  TRun run;
  // The test's own window answers from this event loop.
  QDeadlineTimer deadline(20000);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(10);
  run.finished = process.state() == QProcess::NotRunning;
  if (!run.finished) process.kill(), process.waitForFinished();
  run.exitCode = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// A hand-over as a second start sends it.
QByteArray HandOverMessage(const QByteArrayList& files) {
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << quint32(0x6D634632) << files;
  return message;
}

// Second starts that are killed when the test ends early.
struct TStarts {
  std::vector<std::unique_ptr<QProcess>> processes;
  ~TStarts() {
    for (auto& process : processes)
      if (process->state() != QProcess::NotRunning) process->kill(), process->waitForFinished();
  }
  bool AllEnded() const {
    return std::all_of(processes.begin(), processes.end(),
                       [](const auto& process) { return process->state() == QProcess::NotRunning; });
  }
};

}  // namespace

class InstanceTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QProcessEnvironment environment_;

 private slots:
  void initTestCase() {
    QVERIFY(QFileInfo(kProgram).isExecutable());
    // A runtime folder and settings of the test's own; no network.
    QDir().mkpath(dir_.path() + "/runtime");
    QFile::setPermissions(dir_.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(dir_.path() + "/config");
    qputenv("XDG_RUNTIME_DIR", (dir_.path() + "/runtime").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    for (const char* name : {"http_proxy", "https_proxy"}) qputenv(name, "http://127.0.0.1:9");
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("QT_QPA_PLATFORM", "offscreen");
  }

  void HelpAndVersionPrintAndNeedNoDisplay() {
    QProcessEnvironment bare = environment_;
    // No window system at all: asking for help must not need one.
    bare.insert("QT_QPA_PLATFORM", "xcb");
    bare.remove("DISPLAY");
    bare.remove("WAYLAND_DISPLAY");
    for (const QString option : {"--help", "-h"}) {
      const TRun run = Run({option}, bare);
      QVERIFY(run.finished);
      QCOMPARE(run.exitCode, 0);
      QVERIFY2(run.out.startsWith("Usage: mediaconv [OPTION]... [FILE]..."), qPrintable(run.out));
      QVERIFY(run.out.contains("--version"));
      QVERIFY(!run.err.contains("Failed to Add Files"));
    }
    const TRun version = Run({"--version"}, bare);
    QCOMPARE(version.exitCode, 0);
    QVERIFY2(version.out.startsWith("mediaconv " MEDIACONV_VERSION "\n"), qPrintable(version.out));
    QVERIFY(version.out.contains(EditionName()));
  }

  void UnknownOptionsAreRefused() {
    const TRun run = Run({"--frobnicate", "a.avi"}, environment_);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("unknown option '--frobnicate'"), qPrintable(run.err));
    QVERIFY(run.err.contains("--help"));
  }

  void ASecondStartHandsItsFilesToTheWindowAndEnds() {
    TSingleInstance running(EditionName());
    QVERIFY(running.Listen());
    QSignalSpy handed(&running, &TSingleInstance::FilesHandedOver);
    const QString folder = dir_.path() + "/work";
    QDir().mkpath(folder);
    // Names relative to the second start's folder arrive absolute; after
    // "--" a name like an option is a file.
    const TRun run = Run({"clip one.avi", "sub/two.mkv", "--", "--help"}, environment_, folder);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QTRY_COMPARE(handed.size(), 1);
    const QByteArray base = QFile::encodeName(folder);
    QCOMPARE(handed[0][0].value<QByteArrayList>(),
             QByteArrayList({base + "/clip one.avi", base + "/sub/two.mkv", base + "/--help"}));
    // Without files it only asks for the window.
    QCOMPARE(Run({}, environment_, folder).exitCode, 0);
    QTRY_COMPARE(handed.size(), 2);
    QVERIFY(handed[1][0].value<QByteArrayList>().isEmpty());
    // A name that is not UTF-8 (Latin-1 "café") and a file URL of one arrive
    // byte for byte; QProcess cannot pass such bytes, the shell can.
    QProcess shell;
    shell.setProcessEnvironment(environment_);
    shell.setWorkingDirectory(folder);
    const QString command = "exec \"$0\" \"$(printf 'caf\\351.avi')\" \"file://$(pwd)/x%E9y.mp3\"";
    shell.start("/bin/sh", {"-c", command, kProgram});
    QTRY_COMPARE_WITH_TIMEOUT(shell.state(), QProcess::NotRunning, 20000);
    QCOMPARE(shell.exitCode(), 0);
    QTRY_COMPARE(handed.size(), 3);
    QCOMPARE(handed[2][0].value<QByteArrayList>(),
             QByteArrayList({base + "/caf\xe9.avi", base + "/x\xe9y.mp3"}));
  }

  void TheFirstStartListensAndTheSecondEndsAtOnce() {
    QProcess first;
    first.setProcessEnvironment(environment_);
    first.start(kProgram, {});
    QVERIFY(first.waitForStarted());
    const QString name = TSingleInstance::SocketName(EditionName());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(name), 20000);
    const TRun second = Run({dir_.path() + "/clip.avi"}, environment_);
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) first.kill();
    first.waitForFinished();
  }

  // A desktop session that ends by signal, or a closed terminal, must not
  // lose what the user chose.
  void ASignalClosesTheWindowAndWritesTheSettings() {
    QTemporaryDir config;
    QProcessEnvironment environment = environment_;
    environment.insert("XDG_CONFIG_HOME", config.path());
    const QString settings = config.path() + "/" + EditionName() + "/system.dat";
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
      QFile::remove(settings);
      QProcess window;
      window.setProcessEnvironment(environment);
      window.start(kProgram, {});
      QVERIFY(window.waitForStarted());
      // Listening means the window is up and its event loop turns.
      QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(TSingleInstance::SocketName(EditionName())), 20000);
      QTRY_VERIFY(QFileInfo::exists(settings));
      QFile::remove(settings);
      ::kill(pid_t(window.processId()), signalNumber);
      QVERIFY(window.waitForFinished(20000));
      QCOMPARE(window.exitStatus(), QProcess::NormalExit);
      QCOMPARE(window.exitCode(), 0);
      QVERIFY2(test::ReadText(settings).contains("[Form]"), qPrintable(QString::number(signalNumber)));
    }
  }

  // The window holds its lock but its socket is not there yet (it is
  // starting): a second start waits for it instead of making its own.
  void ASecondStartWaitsForAWindowThatIsStarting() {
    TSingleInstance window(EditionName());
    QVERIFY(window.Listen());
    QSignalSpy handed(&window, &TSingleInstance::FilesHandedOver);
    const QByteArray name = QFile::encodeName(window.Name()), away = name + ".away";
    QCOMPARE(::rename(name, away), 0);
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.start(kProgram, {"/clips/late.avi"});
    QVERIFY(second.waitForStarted());
    QTest::qWait(2500);
    QCOMPARE(second.state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(window.Name()));
    QCOMPARE(::rename(away, name), 0);
    QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, 20000);
    QCOMPARE(handed[0][0].value<QByteArrayList>(), QByteArrayList{"/clips/late.avi"});
    QTRY_COMPARE(second.state(), QProcess::NotRunning);
    QCOMPARE(second.exitCode(), 0);
  }

  // Many starts at once while the window is busy: more than the socket's
  // queue holds. Each waits for the window and none replaces its socket.
  void ManyStartsAtOnceAllHandTheirFilesToTheOneWindow() {
    constexpr int kStarts = 80;
    TSingleInstance window(EditionName());
    QVERIFY(window.Listen());
    QSignalSpy handed(&window, &TSingleInstance::FilesHandedOver);
    TStarts starts;
    std::set<QByteArray> expected;
    for (int index = 0; index < kStarts; ++index) {
      const QByteArray file = "/clips/" + QByteArray::number(index) + ".avi";
      expected.insert(file);
      auto& process = starts.processes.emplace_back(std::make_unique<QProcess>());
      process->setProcessEnvironment(environment_);
      process->start(kProgram, {QString::fromUtf8(file)});
    }
    // Busy: nothing is accepted until the starts have queued up.
    QThread::sleep(6);
    QTRY_VERIFY_WITH_TIMEOUT(starts.AllEnded(), 60000);
    std::set<QByteArray> arrived;
    for (const QList<QVariant>& call : handed)
      for (const QByteArray& file : call[0].value<QByteArrayList>()) arrived.insert(file);
    QCOMPARE(handed.size(), kStarts);
    QVERIFY(arrived == expected);
    for (const auto& process : starts.processes) QCOMPARE(process->exitCode(), 0);
    QVERIFY(window.Listening());
    QVERIFY(QFileInfo(window.Name()).exists());
  }

  // No window yet and many starts at once: one of them becomes the window,
  // every other hands its files to it and ends.
  void ManyFirstStartsAtOnceMakeOneWindow() {
    constexpr int kStarts = 40;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = environment_;
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    TStarts starts;
    for (int index = 0; index < kStarts; ++index) {
      auto& process = starts.processes.emplace_back(std::make_unique<QProcess>());
      process->setProcessEnvironment(environment);
      process->start(kProgram, {"/clips/" + QString::number(index) + ".avi"});
    }
    const auto running = [&starts] {
      return std::count_if(starts.processes.begin(), starts.processes.end(),
                           [](const auto& process) { return process->state() != QProcess::NotRunning; });
    };
    QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 60000);
    QTest::qWait(500);
    QCOMPARE(running(), 1);
    for (const auto& process : starts.processes)
      if (process->state() == QProcess::NotRunning) QCOMPARE(process->exitCode(), 0);
    TInstancePlace place = TInstancePlace::FromEnvironment();
    place.RuntimeFolder = QFile::encodeName(runtime.path()).toStdString();
    TSingleInstance last(EditionName(), place);
    QCOMPARE(last.HandOver({"/clips/last.avi"}, 10000), TSingleInstance::hoTaken);
    for (const auto& process : starts.processes) process->terminate();
    for (const auto& process : starts.processes) process->waitForFinished(10000);
  }

  // Another user made the folder where ours belongs and listens in it, and
  // on the name the socket had before it moved into a folder: neither hears
  // the files, and the start becomes a window of its own elsewhere.
  void AnotherUsersFolderOrSocketNeverHearsTheFiles() {
    if (::geteuid() != 0) QSKIP("a folder of another owner needs root to make");
    constexpr uid_t kStranger = 4242;
    QTemporaryDir temp;
    QProcessEnvironment environment = environment_;
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", temp.path());
    TInstancePlace place = TInstancePlace::FromEnvironment();
    place.RuntimeFolder.clear();
    place.TempFolder = QFile::encodeName(temp.path()).toStdString();
    const QString uid = QString::number(::getuid());
    const QString theirs = temp.path() + "/mediaconv-" + uid;
    QVERIFY(QDir().mkdir(theirs));
    QCOMPARE(::chown(QFile::encodeName(theirs), kStranger, kStranger), 0);
    const QString ours = TSingleInstance::SocketName(EditionName(), place);
    QVERIFY2(ours.startsWith(temp.path() + "/mediaconv-" + uid + ".1/"), qPrintable(ours));
    const QString socketFile = QFileInfo(ours).fileName();
    QLocalServer inTheirFolder, onTheOldName;
    int heard = 0;
    for (QLocalServer* squatter : {&inTheirFolder, &onTheOldName})
      connect(squatter, &QLocalServer::newConnection, this, [&heard] { ++heard; });
    QVERIFY(inTheirFolder.listen(theirs + "/" + socketFile));
    QVERIFY(onTheOldName.listen(temp.path() + "/mediaconv-" + uid + "-" + socketFile.mid(10)));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(kProgram, {"/private/first.avi"});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ours), 20000);
    const TRun second = Run({"/private/second.avi"}, environment);
    QCOMPARE(second.exitCode, 0);
    QTest::qWait(200);
    QCOMPARE(heard, 0);
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(10000)) first.kill();
    first.waitForFinished();
  }

  // The window expects another user at the far end, so this test's own
  // connection stands in for a stranger's.
  void TheWindowTakesNothingFromAnotherUser() {
    TInstancePlace place = TInstancePlace::FromEnvironment();
    place.Peer = ::getuid() + 1;
    TSingleInstance window("Peer Edition", place);
    QVERIFY(window.Listen());
    QSignalSpy handed(&window, &TSingleInstance::FilesHandedOver);
    QLocalSocket stranger;
    stranger.connectToServer(window.Name());
    QVERIFY(stranger.waitForConnected(2000));
    stranger.write(HandOverMessage({"/etc/shadow"}));
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QTest::qWait(100);
    QCOMPARE(handed.size(), 0);
    QCOMPARE(stranger.bytesAvailable(), 0);
  }

  void ASecondStartHandsNothingToAnotherUsersWindow() {
    TSingleInstance window("Peer Edition");
    QVERIFY(window.Listen());
    QSignalSpy handed(&window, &TSingleInstance::FilesHandedOver);
    TInstancePlace place = TInstancePlace::FromEnvironment();
    place.Peer = ::getuid() + 1;
    TSingleInstance second("Peer Edition", place);
    QCOMPARE(second.HandOver({"/private/a.avi"}), TSingleInstance::hoRefused);
    QCOMPARE(second.Settle({"/private/a.avi"}, 2000), TSingleInstance::irAlone);
    QVERIFY2(second.Problem().contains("another user"), qPrintable(second.Problem()));
    QVERIFY(!second.Listening());
    QTest::qWait(100);
    QCOMPARE(handed.size(), 0);
    // The user's own start is heard.
    TSingleInstance own("Peer Edition");
    QCOMPARE(own.HandOver({"/private/a.avi"}, 500), TSingleInstance::hoTaken);
    QTRY_COMPARE(handed.size(), 1);
  }

  // A socket of another user's where ours belongs while no window of ours
  // holds the lock: it hears nothing and is replaced.
  void AnotherUsersSocketWithoutAWindowIsReplaced() {
    TInstancePlace place = TInstancePlace::FromEnvironment();
    place.Peer = ::getuid() + 1;  // the test's own server stands in for a stranger's
    const QString name = TSingleInstance::SocketName("Squatted Edition", place);
    QLocalServer stranger;
    QVERIFY(stranger.listen(name));
    TSingleInstance start("Squatted Edition", place);
    QCOMPARE(start.Settle({"/private/a.avi"}, 2000), TSingleInstance::irWindow);
    QVERIFY(start.Listening());
    QTest::qWait(100);
    QByteArray heard;
    while (QLocalSocket* call = stranger.nextPendingConnection()) heard += call->readAll();
    QVERIFY(heard.isEmpty());
  }

  void ALeftOverSocketIsTakenOver() {
    const QString edition = "Left Over/Edition";
    const QString name = TSingleInstance::SocketName(edition);
    QVERIFY(name.startsWith(dir_.path() + "/runtime/mediaconv-"));
    QVERIFY(!name.mid(name.lastIndexOf('/') + 1).contains(' '));
    // A window that ended without removing its socket.
    test::WriteText(name, "");
    TSingleInstance instance(edition);
    QCOMPARE(instance.HandOver({QByteArray("/a.avi")}), TSingleInstance::hoNoWindow);
    QVERIFY(instance.Listen());
    // Another edition has a socket of its own.
    TSingleInstance other("Left Over Edition");
    QVERIFY(other.Name() != name);
    QVERIFY(other.Listen());
    // While one listens, a second of the same edition does not.
    TSingleInstance again(edition);
    QVERIFY(!again.Listen());
  }
};

QTEST_MAIN(InstanceTest)
#include "InstanceTest.moc"
