#include "wizard/SingleInstance.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QUrl>

#include "ui/Text.h"

namespace mediaconv::wizard {
namespace {

constexpr quint32 kMagic = 0x6D634632;  // "mcF2": a hand-over of file names as bytes
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;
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

bool CanConnect(const QString& name) {
  QLocalSocket socket;
  socket.connectToServer(name);
  return socket.waitForConnected(kConnectMs);
}

// The working folder's bytes; QDir::currentPath would decode them.
QByteArray CurrentFolder() {
  std::vector<char> buffer(PATH_MAX);
  if (!::getcwd(buffer.data(), buffer.size())) return QFile::encodeName(QDir::currentPath());
  return QByteArray(buffer.data());
}

// $XDG_RUNTIME_DIR when it names a folder; empty otherwise.
QString RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return runtime.startsWith('/') && QFileInfo(runtime).isDir() ? runtime : QString();
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& editionName, QObject* parent)
    : QObject(parent), name_(SocketName(editionName)) {
  // The runtime folder is the user's own. Elsewhere the socket is made
  // private to the user; Qt then moves it into place, which would replace a
  // running window's socket, so Listen looks for one first.
  if (RuntimeFolder().isEmpty()) server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
}

TSingleInstance::~TSingleInstance() { server_.close(); }

QString TSingleInstance::SocketName(const QString& editionName) {
  const QString runtime = RuntimeFolder();
  return (runtime.isEmpty() ? QDir::tempPath() : runtime) +
         QString("/mediaconv-%1-%2").arg(::getuid()).arg(Slug(editionName));
}

bool TSingleInstance::HandOver(const QByteArrayList& files) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectMs)) return false;
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kMagic << files;
  socket.write(message);
  if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  // The files are in the socket now; a window busy for a moment reads them
  // later, so a late answer is no reason to open a second window.
  socket.waitForReadyRead(kAnswerMs);
  return true;
}

bool TSingleInstance::Listen() {
  if (server_.socketOptions() != QLocalServer::NoOptions && CanConnect(name_)) return false;
  if (server_.listen(name_)) return true;
  if (server_.serverError() != QAbstractSocket::AddressInUseError || CanConnect(name_)) return false;
  QLocalServer::removeServer(name_);
  return server_.listen(name_);
}

void TSingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto read = [this, socket] {
      QDataStream in(socket);
      in.setVersion(QDataStream::Qt_6_0);
      in.startTransaction();
      quint32 magic = 0;
      QByteArrayList files;
      in >> magic >> files;
      if (!in.commitTransaction()) return;  // the rest is on its way
      socket->write(&kAnswer, 1);
      socket->disconnectFromServer();
      if (magic == kMagic) emit FilesHandedOver(files);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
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
