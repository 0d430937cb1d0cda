/*
 * Carries out the session requests over D-Bus and Qt Multimedia. Each call builds a fresh
 * interface to logind on the system bus or to the notification service on the session bus. When a
 * service cannot be reached, the call gives up quietly. The sleep inhibitor is a descriptor kept
 * in sleepLock_ until ReleaseSleep or the destructor.
 */
#include "wizard/desktop/SessionServices.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSoundEffect>
#include <QUrl>
#include <QVariantMap>

namespace mediaconv::wizard {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

}  // namespace

TDesktopSession::TDesktopSession(QString applicationName) : applicationName_(std::move(applicationName)) {}

TDesktopSession::~TDesktopSession() { ReleaseSleep(); }

void TDesktopSession::PlaySound(const QString& path) {
  // Created on first use: without a sound there is no need for a device.
  if (!sound_) sound_ = std::make_unique<QSoundEffect>();
  // Stopping first ends a sound still playing before the source changes.
  sound_->stop();
  sound_->setSource(QUrl::fromLocalFile(path));
  sound_->play();
}

bool TDesktopSession::PowerOff() {
  QDBusInterface logind(kLogindService, kLogindPath, kLogindManager, QDBusConnection::systemBus());
  if (!logind.isValid()) return false;
  const QDBusReply<QString> can = logind.call(QStringLiteral("CanPowerOff"));
  // Example: "yes" or "challenge" goes on to PowerOff; "no", "na" or a failed call gives false
  // without asking.
  if (!can.isValid() || can.value() == QLatin1String("no") || can.value() == QLatin1String("na"))
    return false;
  // Not interactive: the countdown was the user's chance to say no.
  const QDBusMessage reply = logind.call(QStringLiteral("PowerOff"), false);
  // True only means the call returned no error, not that the system is already going down.
  return reply.type() != QDBusMessage::ErrorMessage;
}

void TDesktopSession::InhibitSleep(const QString& why) {
  // A second call while an inhibitor is held does nothing.
  if (sleepLock_.isValid()) return;
  QDBusInterface logind(kLogindService, kLogindPath, kLogindManager, QDBusConnection::systemBus());
  if (!logind.isValid()) return;
  const QDBusReply<QDBusUnixFileDescriptor> reply = logind.call(
      QStringLiteral("Inhibit"), QStringLiteral("sleep"), applicationName_, why, QStringLiteral("block"));
  // On failure sleepLock_ stays empty, so a later call tries again.
  if (reply.isValid()) sleepLock_ = reply.value();
}

// Swapping in an empty descriptor gives up the held one; with nothing held it has no effect.
void TDesktopSession::ReleaseSleep() { sleepLock_ = QDBusUnixFileDescriptor(); }

void TDesktopSession::Notify(const QString& summary, const QString& body) {
  QDBusInterface notifications(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QDBusConnection::sessionBus());
  if (!notifications.isValid()) return;
  // Replace id 0 asks for a new notification, -1 leaves the timeout to the server, and asyncCall
  // does not wait for an answer.
  notifications.asyncCall(QStringLiteral("Notify"), applicationName_, 0u, QString(), summary, body,
                          QStringList(), QVariantMap(), -1);
}

}  // namespace mediaconv::wizard
