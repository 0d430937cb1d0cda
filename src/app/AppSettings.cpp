/*
 * Seeds, loads and saves AppSettings through one table, kSystemKeys, which pairs each INI key of
 * the settings section with a member pointer, a default source and a literal default. Each
 * function walks the table in order and uses std::visit on the member-pointer variant to choose
 * the default, reader or writer by field type, so a new setting needs only a new row. LoadSettings
 * falls back to the current value for each key, so SeedDefaults must run first for keys absent
 * from the file to get their defaults. If the file is missing, LoadSettings saves the current
 * settings to create it.
 */
#include "app/AppSettings.h"

#include <sys/stat.h>

#include <array>
#include <string_view>
#include <variant>

#include "app/IniFile.h"

namespace mediaconv::app {
namespace {

// Where a key's default comes from: the literal in the table, the documents folder, an empty
// string, or one of the edition profile's default class or format numbers.
enum TDefaultSource {
  dsValue,
  dsDocuments,
  dsEmpty,
  dsDefaultClass,
  dsDefaultAudio,
  dsDefaultVideo,
  dsDefaultDevice
};

using TField = std::variant<std::string AppSettings::*, uint8_t AppSettings::*, int32_t AppSettings::*,
                            bool AppSettings::*>;

// field picks the member and, through its variant alternative, how the value is read, written and
// defaulted.
struct TSettingKey {
  std::string_view key;
  TField field;
  TDefaultSource source;
  int32_t value;  // the default when source is dsValue
};

// Section "System" in the order the file is read and written.
const std::array kSystemKeys = std::to_array<TSettingKey>({
    {"LastOpenDir", &AppSettings::LastOpenDir, dsDocuments, 0},
    {"OutputFileDir", &AppSettings::OutputFileDir, dsDocuments, 0},
    {"OutputURLDir", &AppSettings::OutputURLDir, dsDocuments, 0},
    {"OutputFormatClass", &AppSettings::OutputFormatClass, dsDefaultClass, 0},
    {"OutputAudioFormat", &AppSettings::OutputAudioFormat, dsDefaultAudio, 0},
    {"OutputVideoFormat", &AppSettings::OutputVideoFormat, dsDefaultVideo, 0},
    {"OutputDeviceFormat", &AppSettings::OutputDeviceFormat, dsDefaultDevice, 0},
    {"OutputWAVPreset", &AppSettings::OutputWAVPreset, dsValue, 3},
    {"OutputMP3Preset", &AppSettings::OutputMP3Preset, dsValue, 2},
    {"OutputWMAPreset", &AppSettings::OutputWMAPreset, dsValue, 1},
    {"OutputOGGPreset", &AppSettings::OutputOGGPreset, dsValue, 3},
    {"OutputM4APreset", &AppSettings::OutputM4APreset, dsValue, 0},
    {"OutputAACPreset", &AppSettings::OutputAACPreset, dsValue, 3},
    {"OutputFLACPreset", &AppSettings::OutputFLACPreset, dsValue, 5},
    {"OutputMP2Preset", &AppSettings::OutputMP2Preset, dsValue, 0},
    {"OutputAVIPreset", &AppSettings::OutputAVIPreset, dsValue, 3},
    {"OutputMP4Preset", &AppSettings::OutputMP4Preset, dsValue, 3},
    {"OutputFLVPreset", &AppSettings::OutputFLVPreset, dsValue, 1},
    {"OutputSWFPreset", &AppSettings::OutputSWFPreset, dsValue, 1},
    {"OutputMPEGPreset", &AppSettings::OutputMPEGPreset, dsValue, 5},
    {"OutputRMPreset", &AppSettings::OutputRMPreset, dsValue, 1},
    {"OutputWMVPreset", &AppSettings::OutputWMVPreset, dsValue, 16},
    {"OutputMOVPreset", &AppSettings::OutputMOVPreset, dsValue, 7},
    {"Output3GPPreset", &AppSettings::Output3GPPreset, dsValue, 2},
    {"OutputiPodPreset", &AppSettings::OutputiPodPreset, dsValue, 5},
    {"OutputiPhonePreset", &AppSettings::OutputiPhonePreset, dsValue, 1},
    {"OutputAppleTVPreset", &AppSettings::OutputAppleTVPreset, dsValue, 1},
    {"OutputPSPPreset", &AppSettings::OutputPSPPreset, dsValue, 1},
    {"OutputBlackBerryPreset", &AppSettings::OutputBlackBerryPreset, dsValue, 1},
    {"OutputMobilePhonePreset", &AppSettings::OutputMobilePhonePreset, dsValue, 1},
    {"OutputiPadPreset", &AppSettings::OutputiPadPreset, dsValue, 0},
    {"PlayASoundWhenFinished", &AppSettings::PlayASoundWhenFinished, dsValue, 0},
    {"ShutDownWhenFinished", &AppSettings::ShutDownWhenFinished, dsValue, 0},
    {"PreferYouTubeQuality", &AppSettings::PreferYouTubeQuality, dsValue, 1},
    {"PreferYouTube1", &AppSettings::PreferYouTube1, dsValue, 1},
    {"PreferYouTube2", &AppSettings::PreferYouTube2, dsValue, 2},
    {"PreferYouTube3", &AppSettings::PreferYouTube3, dsValue, 3},
    {"PreferYouTube4", &AppSettings::PreferYouTube4, dsValue, 0},
    {"PreferYouTube5", &AppSettings::PreferYouTube5, dsValue, 4},
    {"PreferYouTube6", &AppSettings::PreferYouTube6, dsValue, 5},
    {"PreferYouTube7", &AppSettings::PreferYouTube7, dsValue, 6},
    {"PreferYouTube18", &AppSettings::PreferYouTube18, dsValue, 7},
    {"YtDlpProgram", &AppSettings::YtDlpProgram, dsEmpty, 0},
    {"KeepFittingStreams", &AppSettings::KeepFittingStreams, dsValue, 1},
    // Formats added later keep their keys after the older ones.
    {"OutputMKVPreset", &AppSettings::OutputMKVPreset, dsValue, 0},
    {"OutputWebMPreset", &AppSettings::OutputWebMPreset, dsValue, 0},
    {"OutputAndroidPreset", &AppSettings::OutputAndroidPreset, dsValue, 0},
    {"OutputOpusPreset", &AppSettings::OutputOpusPreset, dsValue, 2},
    {"LiveRecordLimit", &AppSettings::LiveRecordLimit, dsValue, kDefaultLiveRecordLimit},
    {"KeepAllTracks", &AppSettings::KeepAllTracks, dsValue, 1},
    {"SubtitleLanguages", &AppSettings::SubtitleLanguages, dsEmpty, 0},
    {"PlaylistLimit", &AppSettings::PlaylistLimit, dsValue, kDefaultPlaylistLimit},
    {"SkipDownloaded", &AppSettings::SkipDownloaded, dsValue, 1},
    {"DownloadAudioOnly", &AppSettings::DownloadAudioOnly, dsValue, 0},
});

// The four edition sources return the edition's number and ignore the literal; every other source
// returns the literal, which is 0 in the table rows for documents and empty strings.
int32_t DefaultNumber(const TSettingKey& entry, const EditionProfile& edition) {
  switch (entry.source) {
    case dsDefaultClass:
      return edition.DefaultClass;
    case dsDefaultAudio:
      return edition.DefaultAudio;
    case dsDefaultVideo:
      return edition.DefaultVideo;
    case dsDefaultDevice:
      return edition.DefaultDevice;
    case dsValue:
    case dsDocuments:
    case dsEmpty:
      break;
  }
  return entry.value;
}

// Lets std::visit tell the field types apart.
template <class... Ts>
struct TOverloaded : Ts... {
  using Ts::operator()...;
};
// Clang before 17 deduces no aggregate template arguments by itself.
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

}  // namespace

// String fields take only the documents folder or an empty string; the literal and the edition are
// used only by number and bool fields.
void SeedDefaults(AppSettings& settings, const EditionProfile& edition, const std::string& documentsFolder) {
  for (const auto& entry : kSystemKeys) {
    std::visit(TOverloaded{
                   [&](std::string AppSettings::*field) {
                     settings.*field = entry.source == dsDocuments ? documentsFolder : std::string();
                   },
                   [&](uint8_t AppSettings::*field) {
                     // The cast keeps the low 8 bits, so a default of 300 would become 44.
                     settings.*field = static_cast<uint8_t>(DefaultNumber(entry, edition));
                   },
                   [&](int32_t AppSettings::*field) { settings.*field = DefaultNumber(entry, edition); },
                   [&](bool AppSettings::*field) { settings.*field = DefaultNumber(entry, edition) != 0; },
               },
               entry.field);
  }
}

bool LoadSettings(AppSettings& settings, const std::string& settingsFile) {
  struct stat info {};
  // lstat does not follow links, so a dangling symlink counts as present; any other failure, a
  // missing file included, writes the current (seeded) settings out and reports false.
  if (::lstat(settingsFile.c_str(), &info) != 0) {
    SaveSettings(settings, settingsFile);
    return false;
  }
  const TIniFile ini(settingsFile);
  for (const auto& entry : kSystemKeys) {
    const std::string key(entry.key);
    std::visit(TOverloaded{
                   [&](std::string AppSettings::*field) {
                     // The current value is the fallback, so a key absent from the file keeps its
                     // seeded default.
                     settings.*field = ini.ReadString(kSettingsSection, key, settings.*field);
                   },
                   [&](uint8_t AppSettings::*field) {
                     // A number in the file above 255 wraps on the cast, as 256 does to 0.
                     settings.*field =
                         static_cast<uint8_t>(ini.ReadInteger(kSettingsSection, key, settings.*field));
                   },
                   [&](int32_t AppSettings::*field) {
                     settings.*field = ini.ReadInteger(kSettingsSection, key, settings.*field);
                   },
                   [&](bool AppSettings::*field) {
                     settings.*field = ini.ReadBool(kSettingsSection, key, settings.*field);
                   },
               },
               entry.field);
  }
  // True as soon as the file could be opened, even if some or all keys were missing from it.
  return true;
}

void SaveSettings(const AppSettings& settings, const std::string& settingsFile) {
  TIniFile ini(settingsFile);
  for (const auto& entry : kSystemKeys) {
    const std::string key(entry.key);
    std::visit(
        TOverloaded{
            [&](std::string AppSettings::*field) { ini.WriteString(kSettingsSection, key, settings.*field); },
            [&](uint8_t AppSettings::*field) { ini.WriteInteger(kSettingsSection, key, settings.*field); },
            [&](int32_t AppSettings::*field) { ini.WriteInteger(kSettingsSection, key, settings.*field); },
            [&](bool AppSettings::*field) { ini.WriteBool(kSettingsSection, key, settings.*field); },
        },
        entry.field);
  }
  // The file is updated only after every key is set, in table order.
  ini.UpdateFile();
}

}  // namespace mediaconv::app
