// The window as the picture and timing programs run it: an edition and
// settings of their own in a temporary folder, and no sound, power-off or
// notification.
#pragma once
#include <QDir>
#include <QFile>
#include <QString>

#include "wizard/FormMain.h"
#include "wizard/desktop/SessionServices.h"

namespace mediaconv::test {

class TQuietSession : public wizard::TSessionServices {
 public:
  void PlaySound(const QString&) override {}
  bool PowerOff() override { return false; }
  void InhibitSleep(const QString&) override {}
  void ReleaseSleep() override {}
  void Notify(const QString&, const QString&) override {}
};

// Start-up paths in folder: the edition file holds editionKeys (one
// "KEY=value" a line, without the section) and the settings live beside it.
// Empty paths when the edition file cannot be written.
inline wizard::TStartUpPaths QuietStartUpPaths(const QString& folder, const QString& editionKeys) {
  qputenv("XDG_CONFIG_HOME", (folder + "/config").toUtf8());
  wizard::TStartUpPaths paths = wizard::DefaultStartUpPaths();
  paths.EditionFile = folder + "/edition.ini";
  paths.AppDataFolder = folder + "/config/";
  QDir().mkpath(paths.AppDataFolder);
  QFile edition(paths.EditionFile);
  if (!edition.open(QIODevice::WriteOnly) || edition.write("[SYSTEM]\n" + editionKeys.toUtf8()) < 0) return {};
  return paths;
}

}  // namespace mediaconv::test
