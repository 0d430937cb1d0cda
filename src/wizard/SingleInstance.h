#pragma once
#include <QByteArrayList>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include "wizard/SingleInstanceFolder.h"

namespace mediaconv::wizard {

// One window per user and edition. The first start takes a lock and listens
// on a local socket, both in a folder only the user can enter; a later start
// hands its files to it and ends, so "Open With" adds to the window that is
// already open. Both ends check that the other is the same user.
class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  enum THandOver { hoTaken, hoNoWindow, hoRefused };
  enum TRole { irWindow, irHandedOver, irAlone };
  // How long a start waits for a window that holds the lock but does not
  // answer yet (starting, or busy under many starts at once).
  static constexpr int kPatienceMs = 60000;

  explicit TSingleInstance(const QString& editionName,
                           const TInstancePlace& place = TInstancePlace::FromEnvironment(),
                           QObject* parent = nullptr);
  ~TSingleInstance() override;

  // The socket's path in the user's private folder; empty when there is none.
  static QString SocketName(const QString& editionName,
                            const TInstancePlace& place = TInstancePlace::FromEnvironment());
  const QString& Name() const { return name_; }
  // Why this start stands alone (irAlone).
  const QString& Problem() const { return problem_; }

  // Hands the files to the window or becomes it: waits for a window that is
  // there but slow, takes over when none is, and stands alone (a window that
  // neither listens nor hands over) when the socket's owner is another user,
  // there is no private folder, or the window never answers.
  TRole Settle(const QByteArrayList& files, int patienceMs = kPatienceMs);

  // One hand-over: the files (absolute names) to a running window, waiting
  // up to waitMs for it to take the call and answer.
  THandOver HandOver(const QByteArrayList& files, int waitMs = 3000);
  // Becomes the running window when no other holds the lock; a socket left
  // by a window that is gone is replaced.
  bool Listen();
  bool Listening() const { return server_.isListening(); }

 signals:
  // A later start's files (none: it only asks for the window).
  void FilesHandedOver(const QByteArrayList& files);

 private:
  TInstanceLock::TResult TakeLock();
  void Accept();

  TInstancePlace place_;
  QString name_;
  QString problem_;
  TInstanceLock lock_;
  QLocalServer server_;
};

// File names as a later start hands them over: absolute, URLs of local
// files as paths. Names stay the file system's bytes: a name that is not
// UTF-8 would not survive a QString.
QByteArrayList AbsoluteFileNames(const QByteArrayList& files);

}  // namespace mediaconv::wizard
