// The program's command line and its one window per user and edition, with
// the real executable in processes of its own.
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>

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
  run.finished = process.waitForFinished(20000);
  if (!run.finished) process.kill(), process.waitForFinished();
  run.exitCode = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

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
    QVERIFY(shell.waitForFinished(20000));
    QCOMPARE(shell.exitCode(), 0);
    QTRY_COMPARE(handed.size(), 3);
    QCOMPARE(handed[2][0].value<QByteArrayList>(), QByteArrayList({base + "/caf\xe9.avi", base + "/x\xe9y.mp3"}));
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

  void ALeftOverSocketIsTakenOver() {
    const QString edition = "Left Over/Edition";
    const QString name = TSingleInstance::SocketName(edition);
    QVERIFY(name.startsWith(dir_.path() + "/runtime/mediaconv-"));
    QVERIFY(!name.mid(name.lastIndexOf('/') + 1).contains(' '));
    // A window that ended without removing its socket.
    test::WriteText(name, "");
    TSingleInstance instance(edition);
    QVERIFY(!instance.HandOver({QByteArray("/a.avi")}));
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
