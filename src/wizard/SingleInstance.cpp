#include "wizard/SingleInstance.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QUrl>

#include "ui/Text.h"

namespace mediaconv::wizard {
namespace {

constexpr quint32 kMagic = 0x6D634632;  // "mcF2": a hand-over of file names as bytes
// One connect attempt; in between, a start looks whether the window is still there.
constexpr int kConnectMs = 2000;
constexpr int kFirstPauseMs = 10;
constexpr int kLastPauseMs = 250;
// Many starts at once queue in the kernel rather than being turned away.
constexpr int kBacklog = 512;
constexpr char kAnswer = '1';
constexpr qsizetype kSlugLength = 32;

quint32 Fnv1a(const QByteArray& bytes) {
  quint32 hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ quint8(c)) * 16777619u;
  return hash;
}

// A name part a socket path can hold; the hash keeps "A B" and "A_B" apart.
QString Slug(const QString& editionName) {
  QString slug;
  for (const QChar c : editionName.left(kSlugLength))
    slug += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QChar('_');
  return slug + "-" + QString::number(Fnv1a(editionName.toUtf8()), 16);
}

bool SamePeer(const QLocalSocket& socket, uid_t expected) {
  const std::optional<uid_t> peer = PeerUid(int(socket.socketDescriptor()));
  return peer && *peer == expected;
}

QByteArray Message(const QByteArrayList& files) {
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << files;
  return message;
}

// The working folder's bytes; QDir::currentPath would decode them.
QByteArray CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (!::getcwd(buffer.data(), buffer.size())) return QFile::encodeName(QDir::currentPath());
  return QByteArray(buffer.data());
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& editionName, const TInstancePlace& place, QObject* parent)
    : QObject(parent), place_(place) {
  std::string why;
  const std::string folder = InstanceFolder(place_, &why);
  if (folder.empty())
    problem_ = "no private folder for the hand-over socket: " + QString::fromStdString(why);
  else
    name_ = QFile::decodeName(QByteArray::fromStdString(folder)) + "/mediaconv-" + Slug(editionName);
  server_.setListenBacklogSize(kBacklog);
  connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
}

TSingleInstance::~TSingleInstance() {
  // The socket goes while the lock is still ours: a window started after
  // the unlock makes a socket that must not be removed by this one.
  server_.close();
  lock_.Unlock();
}

QString TSingleInstance::SocketName(const QString& editionName, const TInstancePlace& place) {
  return TSingleInstance(editionName, place).Name();
}

TSingleInstance::TRole TSingleInstance::Settle(const QByteArrayList& files, int patienceMs) {
  if (name_.isEmpty()) return irAlone;
  const QDeadlineTimer deadline(patienceMs);
  int pauseMs = kFirstPauseMs;
  for (;;) {
    switch (HandOver(files, int(deadline.remainingTime()))) {
      case hoTaken:
        return irHandedOver;
      case hoRefused:
        // No window of ours listens there while the lock is free: the
        // socket is replaced. While it is held, nothing is handed anywhere.
        if (TakeLock() == TInstanceLock::lrTaken) return Listen() ? irWindow : irAlone;
        problem_ = "the hand-over socket " + name_ + " is another user's";
        return irAlone;
      case hoNoWindow:
        break;
    }
    switch (TakeLock()) {
      case TInstanceLock::lrTaken:
        return Listen() ? irWindow : irAlone;
      case TInstanceLock::lrFailed:
        return irAlone;
      case TInstanceLock::lrHeld:
        break;
    }
    if (deadline.hasExpired()) {
      problem_ = "the open window does not answer";
      return irAlone;
    }
    // The window holds the lock: it is starting, or too busy to take the call.
    QThread::msleep(pauseMs);
    pauseMs = std::min(pauseMs * 2, kLastPauseMs);
  }
}

TSingleInstance::THandOver TSingleInstance::HandOver(const QByteArrayList& files, int waitMs) {
  if (name_.isEmpty()) return hoNoWindow;
  const QDeadlineTimer deadline(std::max(waitMs, 0));
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(int(std::min<qint64>(deadline.remainingTime(), kConnectMs))))
    return hoNoWindow;
  // Only the user's own window hears the names of the user's files.
  if (!SamePeer(socket, place_.Peer)) {
    socket.abort();
    return hoRefused;
  }
  socket.write(Message(files));
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime()))) {
  }
  if (socket.bytesToWrite() > 0) return hoNoWindow;
  if (socket.waitForReadyRead(int(deadline.remainingTime()))) return hoTaken;
  // The files are in the socket of a window that is still there: it reads
  // them when it can, so a late answer is no reason to open a second window.
  // A window that closed the socket unread took nothing.
  return socket.state() == QLocalSocket::ConnectedState ? hoTaken : hoNoWindow;
}

TInstanceLock::TResult TSingleInstance::TakeLock() {
  if (lock_.Locked()) return TInstanceLock::lrTaken;
  const TInstanceLock::TResult result =
      lock_.TryLock(QFile::encodeName(name_ + ".lock").toStdString(), place_.Owner);
  if (result == TInstanceLock::lrFailed) problem_ = "the lock file " + name_ + ".lock cannot be used";
  return result;
}

bool TSingleInstance::Listen() {
  if (name_.isEmpty() || TakeLock() != TInstanceLock::lrTaken) return false;
  if (server_.isListening()) return true;
  // Whoever holds the lock is the only window: a socket still there was
  // left by one that is gone.
  QLocalServer::removeServer(name_);
  if (server_.listen(name_)) return true;
  problem_ = "cannot listen on " + name_ + ": " + server_.errorString();
  return false;
}

void TSingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    if (!SamePeer(*socket, place_.Peer)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto read = [this, socket] {
      QDataStream in(socket);
      in.setVersion(QDataStream::Qt_6_0);
      in.startTransaction();
      quint32 magic = 0;
      QByteArrayList files;
      in >> magic >> files;
      if (!in.commitTransaction()) return;  // the rest is on its way
      socket->write(&kAnswer, 1);
      socket->flush();
      socket->disconnectFromServer();
      if (magic == kMagic) emit FilesHandedOver(files);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // A start that gave up waiting has still left its files.
    connect(socket, &QLocalSocket::disconnected, this, [socket, read] {
      if (socket->bytesAvailable() > 0) read();
      socket->deleteLater();
    });
    if (socket->bytesAvailable() > 0) read();
  }
}

QByteArrayList AbsoluteFileNames(const QByteArrayList& files) {
  QByteArrayList names;
  for (const QByteArray& file : files) {
    if (file.startsWith("file:")) {
      const QUrl url = QUrl::fromEncoded(file);
      if (url.isLocalFile()) {
        names << QByteArray::fromStdString(ui::LocalFileBytes(url));
        continue;
      }
    }
    names << (file.startsWith('/') ? file : CurrentFolder() + '/' + file);
  }
  return names;
}

}  // namespace mediaconv::wizard
