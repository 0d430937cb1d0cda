#pragma once
#include <QLocalServer>
#include <QObject>
#include <QByteArrayList>
#include <QStringList>

namespace mediaconv::wizard {

// One window per user and edition. The first start listens on a local socket
// named from the edition and the user; a later start hands its files to it
// and ends, so "Open With" adds to the window that is already open.
class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(const QString& editionName, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // The socket's path: in $XDG_RUNTIME_DIR (private to the user) when there
  // is one, else in the temporary folder with the user's id in the name.
  static QString SocketName(const QString& editionName);
  const QString& Name() const { return name_; }

  // Hands the files (absolute names) to a running window; true when one was
  // there to take them.
  bool HandOver(const QByteArrayList& files);
  // Becomes the running window. A socket left by a window that is gone is
  // taken over; false when another window answers (hand over to it then) or
  // the socket cannot be made.
  bool Listen();
  bool Listening() const { return server_.isListening(); }

 signals:
  // A later start's files (none: it only asks for the window).
  void FilesHandedOver(const QByteArrayList& files);

 private:
  void Accept();

  QString name_;
  QLocalServer server_;
};

// File names as a later start hands them over: absolute, URLs of local
// files as paths. Names stay the file system's bytes: a name that is not
// UTF-8 would not survive a QString.
QByteArrayList AbsoluteFileNames(const QByteArrayList& files);

}  // namespace mediaconv::wizard
