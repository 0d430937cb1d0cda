/*
 * Tests settings loading and saving, the choice of the settings and documents folders, and the
 * clamping and storing of window positions. AppSettingsTest seeds the defaults from an edition
 * profile whose values match kFirstRunFile, then runs LoadSettings and SaveSettings on system.dat
 * inside a fresh temporary folder. The SettingsFolders tests call the functions that take the
 * environment's values as arguments, and build real folders, links and user-dirs.dirs files under
 * temporary folders. The WindowPosition tests use a 1920x1080 screen.
 */
#include "app/AppSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "TestFiles.h"
#include "app/IniFile.h"
#include "app/SettingsFolders.h"
#include "app/WindowPosition.h"
#include "support/Fixtures.h"

namespace mediaconv::app {
namespace {

using test::ReadFile;
using test::WriteFile;

// Section "System" as a first run writes it for an audio edition whose
// documents folder is /docs/.
constexpr const char* kFirstRunFile =
    "[System]\n"
    "LastOpenDir=/docs/\n"
    "OutputFileDir=/docs/\n"
    "OutputURLDir=/docs/\n"
    "OutputFormatClass=2\n"
    "OutputAudioFormat=1\n"
    "OutputVideoFormat=6\n"
    "OutputDeviceFormat=3\n"
    "OutputWAVPreset=3\n"
    "OutputMP3Preset=2\n"
    "OutputWMAPreset=1\n"
    "OutputOGGPreset=3\n"
    "OutputM4APreset=0\n"
    "OutputAACPreset=3\n"
    "OutputFLACPreset=5\n"
    "OutputMP2Preset=0\n"
    "OutputAVIPreset=3\n"
    "OutputMP4Preset=3\n"
    "OutputFLVPreset=1\n"
    "OutputSWFPreset=1\n"
    "OutputMPEGPreset=5\n"
    "OutputRMPreset=1\n"
    "OutputWMVPreset=16\n"
    "OutputMOVPreset=7\n"
    "Output3GPPreset=2\n"
    "OutputiPodPreset=5\n"
    "OutputiPhonePreset=1\n"
    "OutputAppleTVPreset=1\n"
    "OutputPSPPreset=1\n"
    "OutputBlackBerryPreset=1\n"
    "OutputMobilePhonePreset=1\n"
    "OutputiPadPreset=0\n"
    "PlayASoundWhenFinished=0\n"
    "ShutDownWhenFinished=0\n"
    "PreferYouTubeQuality=1\n"
    "PreferYouTube1=1\n"
    "PreferYouTube2=2\n"
    "PreferYouTube3=3\n"
    "PreferYouTube4=0\n"
    "PreferYouTube5=4\n"
    "PreferYouTube6=5\n"
    "PreferYouTube7=6\n"
    "PreferYouTube18=7\n"
    "YtDlpProgram=\n"
    "KeepFittingStreams=1\n"
    "OutputMKVPreset=0\n"
    "OutputWebMPreset=0\n"
    "OutputAndroidPreset=0\n"
    "OutputOpusPreset=2\n"
    "LiveRecordLimit=14400\n"
    "KeepAllTracks=1\n"
    "SubtitleLanguages=\n"
    "PlaylistLimit=200\n"
    "SkipDownloaded=1\n"
    "DownloadAudioOnly=0\n";

// The edition defaults 2, 1, 6 and 3 are the values kFirstRunFile holds for OutputFormatClass and
// the audio, video and device format keys.
class AppSettingsTest : public ::testing::Test {
 protected:
  AppSettingsTest() {
    edition_.DefaultClass = 2;
    edition_.DefaultAudio = 1;
    edition_.DefaultVideo = 6;
    edition_.DefaultDevice = 3;
  }
  // Seeds the defaults as if the documents folder were /docs/, which is why every folder key in
  // the expected text reads /docs/.
  AppSettings Seeded() const {
    AppSettings settings;
    SeedDefaults(settings, edition_, "/docs/");
    return settings;
  }

  EditionProfile edition_;
  // The settings file inside the temporary folder does not exist yet, so a test's first
  // LoadSettings finds no file.
  std::string folder_ = test::TempFolder("settings");
  std::string file_ = folder_ + "/system.dat";
};

TEST_F(AppSettingsTest, FirstRunWritesEveryKeyWithItsDefaultInOrder) {
  AppSettings settings = Seeded();
  // A missing file makes LoadSettings return false, and it also writes every key with its default
  // in a fixed order.
  EXPECT_FALSE(LoadSettings(settings, file_));
  EXPECT_EQ(ReadFile(file_), kFirstRunFile);
  EXPECT_EQ(settings.OutputFormatClass, 2);
  EXPECT_EQ(settings.OutputAudioFormat, 1);
  EXPECT_EQ(settings.OutputWMVPreset, 16);
  EXPECT_TRUE(settings.PreferYouTubeQuality);
  EXPECT_EQ(settings.PreferYouTube18, 7);
  EXPECT_EQ(settings.LastOpenDir, "/docs/");
  // The second start finds the file.
  AppSettings again = Seeded();
  EXPECT_TRUE(LoadSettings(again, file_));
}

TEST_F(AppSettingsTest, ReadsValuesOverTheDefaults) {
  // The section and key names are written in lower case here and are still read, so matching
  // ignores case.
  WriteFile(file_,
            "[system]\n"
            "lastopendir=/home/u/in/\n"
            "OutputFormatClass=0\n"
            "OutputWMVPreset=4\n"
            "PlayASoundWhenFinished=1\n"
            "PreferYouTubeQuality=0\n"
            "PreferYouTube18=2\n");
  AppSettings settings = Seeded();
  EXPECT_TRUE(LoadSettings(settings, file_));
  EXPECT_EQ(settings.LastOpenDir, "/home/u/in/");
  // A key absent from the file keeps its seeded default.
  EXPECT_EQ(settings.OutputFileDir, "/docs/");
  // The edition's default class has no effect once the file holds one.
  EXPECT_EQ(settings.OutputFormatClass, 0);
  EXPECT_EQ(settings.OutputAudioFormat, 1);
  EXPECT_EQ(settings.OutputWMVPreset, 4);
  EXPECT_TRUE(settings.PlayASoundWhenFinished);
  EXPECT_FALSE(settings.PreferYouTubeQuality);
  EXPECT_EQ(settings.PreferYouTube18, 2);
}

TEST_F(AppSettingsTest, AnEditionDefaultClassOutsideTheClassesSeedsVideo) {
  const std::string editionFolder = test::TempFolder("edition");
  // The upper-case section name is still read by ReadEditionProfile. A DefaultClass of 5 lies
  // outside the classes, so seeding falls back to class 0, and the first save writes 0.
  WriteFile(EditionFilePath(editionFolder), "[SYSTEM]\nDefaultClass=5\n");
  edition_ = ReadEditionProfile(EditionFilePath(editionFolder));
  AppSettings settings = Seeded();
  EXPECT_FALSE(LoadSettings(settings, file_));
  EXPECT_EQ(settings.OutputFormatClass, 0);
  EXPECT_NE(ReadFile(file_).find("\nOutputFormatClass=0\n"), std::string::npos);
}

TEST_F(AppSettingsTest, QuotedFoldersAreReadWithoutTheirQuotes) {
  // Surrounding quotes are stripped from both text values and numbers.
  WriteFile(file_, "[System]\nOutputFileDir=\"/home/u/My Films/\"\nOutputFormatClass=\"1\"\n");
  AppSettings settings = Seeded();
  EXPECT_TRUE(LoadSettings(settings, file_));
  EXPECT_EQ(settings.OutputFileDir, "/home/u/My Films/");
  EXPECT_EQ(settings.OutputFormatClass, 1);
}

struct TEightBitCase {
  const char* stored;
  int expected;
};

// A stored number is cut to its low byte: 258 = 256 + 2 gives 2, 256 gives 0, and -1 gives 255.
// Text, an empty value and 9999999999, which is beyond the int range, all leave the default 2 in
// place.
TEST_F(AppSettingsTest, EightBitValuesKeepTheirLowByteAndBadNumbersTheDefault) {
  const TEightBitCase cases[] = {{"258", 2}, {"256", 0}, {"-1", 255},      {"2", 2},
                                 {"two", 2}, {"", 2},    {"9999999999", 2}};
  for (const auto& c : cases) {
    WriteFile(file_,
              std::string("[System]\nOutputFormatClass=") + c.stored + "\nPreferYouTube3=" + c.stored + "\n");
    AppSettings settings = Seeded();
    // The first-run default of PreferYouTube3 is 3; setting it to 2 gives both keys the same
    // default, so one expected value serves both.
    settings.PreferYouTube3 = 2;
    LoadSettings(settings, file_);
    EXPECT_EQ(settings.OutputFormatClass, c.expected) << c.stored;
    EXPECT_EQ(settings.PreferYouTube3, c.expected) << c.stored;
  }
}

TEST_F(AppSettingsTest, DeletedKeyComesBackWithItsDefaultAtTheNextSave) {
  WriteFile(file_, kFirstRunFile);
  std::string text = ReadFile(file_);
  // 18 is the length of "OutputMP3Preset=2\n", and 17 is the length of "OutputWAVPreset=3", so
  // exactly one key is removed and one value changed.
  text.erase(text.find("OutputMP3Preset=2\n"), 18);
  text.replace(text.find("OutputWAVPreset=3"), 17, "OutputWAVPreset=4");
  WriteFile(file_, text);

  AppSettings settings = Seeded();
  ASSERT_TRUE(LoadSettings(settings, file_));
  // The deleted key reads as its seeded default 2, and the edited key reads 4.
  EXPECT_EQ(settings.OutputMP3Preset, 2);
  EXPECT_EQ(settings.OutputWAVPreset, 4);
  SaveSettings(settings, file_);
  EXPECT_EQ(TIniFile(file_).ReadString("System", "OutputMP3Preset", ""), "2");
}

TEST_F(AppSettingsTest, SaveKeepsOtherSectionsAndForeignLines) {
  // The file starts with a comment line, another section and an unknown key inside System.
  WriteFile(file_, "; mine\n[Form]\nx=10\n[System]\nOutputWAVPreset=1\nMyKey=kept\n");
  AppSettings settings = Seeded();
  settings.OutputWAVPreset = 4;
  settings.OutputFileDir = "/out/";
  SaveSettings(settings, file_);
  const std::string text = ReadFile(file_);
  // Saving rewrites the known keys in place, keeps the foreign line, and appends the missing keys
  // after it, starting with LastOpenDir.
  EXPECT_TRUE(
      text.starts_with("; mine\n[Form]\nx=10\n[System]\nOutputWAVPreset=4\nMyKey=kept\nLastOpenDir=/docs/\n"))
      << text;
  AppSettings reread = Seeded();
  LoadSettings(reread, file_);
  EXPECT_EQ(reread.OutputFileDir, "/out/");
  EXPECT_EQ(reread.OutputWAVPreset, 4);
}

// A file from before the key keeps every track; a stored "off" is read and
// written back as it is.
TEST_F(AppSettingsTest, KeepAllTracksIsOnWithoutTheKeyAndKeepsItsOff) {
  WriteFile(file_, "[System]\nKeepFittingStreams=0\n");
  AppSettings settings = Seeded();
  ASSERT_TRUE(LoadSettings(settings, file_));
  EXPECT_TRUE(settings.KeepAllTracks);
  EXPECT_FALSE(settings.KeepFittingStreams);
  settings.KeepAllTracks = false;
  SaveSettings(settings, file_);
  // KeepAllTracks is written at its own position, right after LiveRecordLimit, as 0.
  EXPECT_NE(ReadFile(file_).find("LiveRecordLimit=14400\nKeepAllTracks=0\n"), std::string::npos)
      << ReadFile(file_);
  AppSettings reread = Seeded();
  LoadSettings(reread, file_);
  EXPECT_FALSE(reread.KeepAllTracks);
}

// Every uploaded language without the key; a list is kept as written.
TEST_F(AppSettingsTest, SubtitleLanguagesAreEveryOneWithoutTheKeyAndKeepTheirList) {
  WriteFile(file_, "[System]\nKeepAllTracks=1\n");
  AppSettings settings = Seeded();
  ASSERT_TRUE(LoadSettings(settings, file_));
  EXPECT_EQ(settings.SubtitleLanguages, "");
  settings.SubtitleLanguages = "en, de";
  SaveSettings(settings, file_);
  // The list is written back exactly as given, including the space after the comma.
  EXPECT_NE(ReadFile(file_).find("\nSubtitleLanguages=en, de\n"), std::string::npos) << ReadFile(file_);
  AppSettings reread = Seeded();
  LoadSettings(reread, file_);
  EXPECT_EQ(reread.SubtitleLanguages, "en, de");
}

// Older files take every entry up to the default limit, skip what is
// stored and keep the picture; a stored value is read back as it is.
TEST_F(AppSettingsTest, DownloadKeysHaveTheirDefaultsWithoutTheKeys) {
  WriteFile(file_, "[System]\nKeepAllTracks=0\n");
  AppSettings settings = Seeded();
  ASSERT_TRUE(LoadSettings(settings, file_));
  EXPECT_EQ(settings.PlaylistLimit, 200);
  EXPECT_TRUE(settings.SkipDownloaded);
  EXPECT_FALSE(settings.DownloadAudioOnly);
  settings.PlaylistLimit = 0;
  settings.SkipDownloaded = false;
  settings.DownloadAudioOnly = true;
  SaveSettings(settings, file_);
  // The three download keys end the file in this order, written with their new values.
  EXPECT_TRUE(ReadFile(file_).ends_with("PlaylistLimit=0\nSkipDownloaded=0\nDownloadAudioOnly=1\n"))
      << ReadFile(file_);
  AppSettings reread = Seeded();
  LoadSettings(reread, file_);
  EXPECT_EQ(reread.PlaylistLimit, 0);
  EXPECT_FALSE(reread.SkipDownloaded);
  EXPECT_TRUE(reread.DownloadAudioOnly);
}

TEST_F(AppSettingsTest, SaveFailureThrows) {
  // LoadSettings writes the file when it is absent, so a folder that does not exist makes loading
  // throw just as saving does.
  EXPECT_THROW(SaveSettings(Seeded(), folder_ + "/missing/system.dat"), std::runtime_error);
  AppSettings settings = Seeded();
  EXPECT_THROW(LoadSettings(settings, folder_ + "/missing/system.dat"), std::runtime_error);
}

TEST(SettingsFolders, AppDataFolderFollowsXdgConfigHome) {
  // An absolute XDG value is used, with a trailing separator added if needed. A relative or empty
  // value falls back to home + "/.config/", and an empty home gives "/".
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/"},
      {"/x/cfg/", "/home/u", "/x/cfg/"},
      {"relative/cfg", "/home/u", "/home/u/.config/"},
      {"", "/home/u/", "/home/u/.config/"},
      {"", "", "/"},
  };
  for (const auto& [xdg, home, expected] : cases) EXPECT_EQ(AppDataFolderFor(xdg, home), expected) << xdg;
}

TEST(SettingsFolders, AppDataFolderReadsTheEnvironment) {
  const std::string config = test::TempFolder("xdg");
  // The variable's previous value is saved and put back afterwards, so later tests see the
  // original environment.
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(AppDataFolder(), config + "/");
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsFolders, DocumentsFolderFromUserDirsThenDocumentsThenHome) {
  const std::string home = test::TempFolder("home");
  const std::string config = home + "/.config/";
  std::filesystem::create_directories(config);
  // No documents folder anywhere: home itself.
  EXPECT_EQ(DocumentsFolderFor(config, home, ""), home + "/");
  std::filesystem::create_directory(home + "/Documents");
  EXPECT_EQ(DocumentsFolderFor(config, home, ""), home + "/Documents/");
  // The environment counts when user-dirs.dirs does not say.
  std::filesystem::create_directory(home + "/FromEnv");
  EXPECT_EQ(DocumentsFolderFor(config, home, home + "/FromEnv"), home + "/FromEnv/");
  std::filesystem::create_directory(home + "/Dokumente");
  // $HOME in the value is expanded to the home folder given as an argument.
  WriteFile(config + "user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(DocumentsFolderFor(config, home, home + "/FromEnv"), home + "/Dokumente/");
  // A folder that does not exist, or home itself, does not count.
  WriteFile(config + "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
  EXPECT_EQ(DocumentsFolderFor(config, home, ""), home + "/Documents/");
  WriteFile(config + "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  EXPECT_EQ(DocumentsFolderFor(config, home, ""), home + "/Documents/");
  // Absolute paths and escapes.
  std::filesystem::create_directory(home + "/My \"Docs\"");
  // Escaped quotes inside the quoted value come back as plain quotes.
  WriteFile(config + "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + home + "/My \\\"Docs\\\"\"\n");
  EXPECT_EQ(DocumentsFolderFor(config, home, ""), home + "/My \"Docs\"/");
}

TEST(SettingsFolders, UnreadableHomeGivesTheRoot) {
  // No usable folder is no folder, never the root.
  EXPECT_EQ(DocumentsFolderFor("/nonexistent/.config/", "/nonexistent", ""), "");
  EXPECT_EQ(DocumentsFolderFor("/", "", ""), "");
  EXPECT_EQ(DocumentsFolderFor("/.config/", "/", ""), "");
}

TEST(SettingsFolders, EditionNameNamesTheFolderWithSlashesAsSpaces) {
  const std::string appData = test::TempFolder("appdata") + "/";
  // Slashes in the edition name become spaces, the folder is created, and the result ends with a
  // separator.
  const std::string folder = SettingsFolder(appData, "AC/DC Converter/2");
  EXPECT_EQ(folder, appData + "AC DC Converter 2/");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(SettingsFileName(folder), appData + "AC DC Converter 2/system.dat");
  // An existing folder is used as it is.
  EXPECT_EQ(SettingsFolder(appData, "AC/DC Converter/2"), folder);
}

// Settings kept on another disk or in a synced folder: the edition's folder
// is a link to a folder, and the settings go where it leads.
TEST(SettingsFolders, AFolderThatIsALinkToAFolderIsUsed) {
  const std::string appData = test::TempFolder("appdata") + "/";
  const std::string elsewhere = test::TempFolder("elsewhere");
  // Linked is a link to another folder; settings written through it land in that folder, and the
  // link itself stays a link.
  std::filesystem::create_directory_symlink(elsewhere, appData + "Linked");
  const std::string folder = SettingsFolder(appData, "Linked");
  EXPECT_EQ(folder, appData + "Linked/");
  TIniFile settings(SettingsFileName(folder));
  settings.WriteString("System", "LastOpenDir", "/clips/");
  settings.UpdateFile();
  EXPECT_TRUE(std::filesystem::is_symlink(appData + "Linked"));
  EXPECT_NE(ReadFile(elsewhere + "/system.dat").find("LastOpenDir=/clips/"), std::string::npos);
  // A link that leads nowhere, or to a file, is no folder.
  std::filesystem::create_symlink(appData + "missing", appData + "Dangling");
  // A dangling link, or a link to a file, makes SettingsFolder return the application-data folder
  // itself.
  EXPECT_EQ(SettingsFolder(appData, "Dangling"), appData);
  WriteFile(elsewhere + "/file", "");
  std::filesystem::create_symlink(elsewhere + "/file", appData + "ToAFile");
  EXPECT_EQ(SettingsFolder(appData, "ToAFile"), appData);
}

TEST(SettingsFolders, FolderThatCannotBeCreatedFallsBackToAppData) {
  const std::string appData = test::TempFolder("appdata");
  // A file standing where the folder should be blocks its creation, so the result is the
  // application-data folder with a trailing separator.
  WriteFile(appData + "/Blocked", "a file in the way");
  EXPECT_EQ(SettingsFolder(appData, "Blocked"), appData + "/");
  // Names that would leave the application-data folder or not name a folder.
  for (const char* name : {"", ".", ".."}) EXPECT_EQ(SettingsFolder(appData, name), appData + "/") << name;
  // "../x" becomes the single folder ".. x" inside the application-data folder, because its slash
  // turns into a space.
  EXPECT_EQ(SettingsFolder(appData, "../x"), appData + "/.. x/");
}

TEST(SettingsFolders, TwoFirstStartsAtOnceBothUseTheEditionsFolder) {
  // Both look, find no folder and make it: the one that comes second must
  // not fall back to the configuration home, where its settings would be
  // written and never read again.
  const std::string root = test::TempFolder("race");
  // Each round uses a fresh application-data folder, so both threads find the edition's folder
  // absent; the barrier then releases them at the same moment to race on creating it.
  for (int round = 0; round < 300; ++round) {
    const std::string appData = root + "/" + std::to_string(round) + "/";
    std::filesystem::create_directories(appData);
    std::barrier start(2);
    std::string first, second;
    std::thread other([&] {
      start.arrive_and_wait();
      second = SettingsFolder(appData, "Pelmora");
    });
    start.arrive_and_wait();
    first = SettingsFolder(appData, "Pelmora");
    other.join();
    ASSERT_EQ(first, appData + "Pelmora/") << "round " << round;
    ASSERT_EQ(second, appData + "Pelmora/") << "round " << round;
  }
}

TEST(SettingsFolders, MissingConfigHomeIsCreated) {
  // Missing parent folders of the application-data path are created as well.
  const std::string appData = test::TempFolder("appdata") + "/deeper/config";
  EXPECT_EQ(SettingsFolder(appData, "Pelmora"), appData + "/Pelmora/");
  EXPECT_TRUE(std::filesystem::is_directory(appData + "/Pelmora"));
}

struct TClampCase {
  TWindowGeometry stored;
  int left;
  int top;
};

TEST(WindowPosition, ClampingKeepsTheWindowOnTheScreen) {
  // Worked values on the 1920x1080 screen: x 5000 with width 772 becomes 1920 - 772 = 1148; y 900
  // with height 547 becomes 1080 - 547 = 533; negative positions become 0. A window larger than
  // the screen goes to 0,0, a negative width keeps 1900,10, and both int extremes give 0,0. The
  // maximized flag passes through unchanged.
  const TClampCase cases[] = {
      {{5000, 0, 772, 547, false}, 1148, 0},
      {{100, 200, 772, 547, false}, 100, 200},
      {{-40, -10, 772, 547, false}, 0, 0},
      {{1500, 900, 772, 547, false}, 1148, 533},
      {{300, 300, 4000, 3000, false}, 0, 0},  // larger than the screen
      {{1900, 10, -500, 547, false}, 1900, 10},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX, true}, 0, 0},
      {{INT_MIN, INT_MIN, INT_MIN, INT_MIN, false}, 0, 0},
  };
  for (const auto& c : cases) {
    const TWindowPlacement placed = ClampWindowPosition(c.stored, 1920, 1080);
    EXPECT_EQ(placed.left, c.left) << c.stored.x << "," << c.stored.y << " " << c.stored.width;
    EXPECT_EQ(placed.top, c.top) << c.stored.x << "," << c.stored.y << " " << c.stored.width;
    EXPECT_EQ(placed.maximized, c.stored.maximized);
  }
}

TEST(WindowPosition, SectionsRoundTripAndMissingValuesKeepTheCurrentOnes) {
  const std::string file = test::TempFolder("geometry") + "/system.dat";
  WriteFile(file, "[System]\nOutputWAVPreset=4\n");
  // Each window section is appended after System, with its keys in the order x, y, height, width,
  // maximized.
  SaveWindowPosition("Form", {5000, 20, 772, 547, false}, file);
  SaveWindowPosition("FormLog", {10, 20, 300, 200, true}, file);
  EXPECT_EQ(ReadFile(file),
            "[System]\nOutputWAVPreset=4\n"
            "[Form]\nx=5000\ny=20\nheight=547\nwidth=772\nmaximized=0\n"
            "[FormLog]\nx=10\ny=20\nheight=200\nwidth=300\nmaximized=1\n");

  const TWindowGeometry current{1, 2, 772, 547, false};
  // Section names match regardless of case, and the stored x of 5000 is clamped to 1148.
  const TWindowPlacement form = RestoreWindowPosition("form", current, 1920, 1080, file);
  EXPECT_EQ(form.left, 1148);
  EXPECT_EQ(form.top, 20);
  EXPECT_FALSE(form.maximized);
  EXPECT_TRUE(RestoreWindowPosition("FORMLOG", current, 1920, 1080, file).maximized);

  // A missing section returns the current geometry unchanged.
  const TWindowGeometry none = ReadWindowGeometry("Missing", current, file);
  EXPECT_EQ(std::tuple(none.x, none.y, none.width, none.height, none.maximized),
            std::tuple(1, 2, 772, 547, false));
  // The unparsable x keeps the current value 1, the absent width keeps 772, and y reads as 30.
  WriteFile(file, "[Form]\nx=abc\ny=30\n");
  const TWindowGeometry partial = ReadWindowGeometry("Form", current, file);
  EXPECT_EQ(std::tuple(partial.x, partial.y, partial.width), std::tuple(1, 30, 772));
}

}  // namespace
}  // namespace mediaconv::app
