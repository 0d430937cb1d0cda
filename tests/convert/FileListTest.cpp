/*
 * Tests the media file list, which probes files into rows of display cells, and its helpers.
 * Covered are the list's observer notifications and selection rules, the filters for dropped files
 * and the add-dialog follow-up, shortened names and cell texts, the background adder, and the file
 * stamps that tell whether a listed file changed. Fixtures are media files built by MediaFixture
 * from the encoder arguments it is given. TRecordingView collects log lines and each showing of
 * the failed window so tests can count them. The adder tests drive a queue main thread and wait on
 * deadlines so that the rows the worker posts are listed before the assertions run.
 */
#include "convert/FileList.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "RunTestSupport.h"
#include "app/QueueMainThread.h"
#include "convert/FileAdder.h"
#include "engine/prober/FFDecoder.h"

namespace mediaconv::convert::test {
namespace {

using namespace std::chrono_literals;

// A two-second stereo tone at 44100 Hz and 128 kbps; the "128 Kbps" and "44100 Hz" cells in the
// first test come straight from these arguments.
std::string Mp3Tone() {
  return MediaFixture(
      "list_tone.mp3",
      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a libmp3lame -b:a 128k");
}
// A two-second 320x240 clip at 25 fps with a stereo track; its size, rate and length give the
// video row's expected cells, e.g. 2 s gives a RealDuration of 2000000 and 320/240 gives an aspect
// of 1.333333.
std::string Mp4Clip() {
  return MediaFixture("list_clip.mp4",
                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 "
                      "-c:v mpeg4 -b:v 400k -c:a aac -b:a 96k");
}
// An elementary stream: no container, so no duration.
std::string RawVideo() {
  // One second of 160x120 video written as a bare m4v stream.
  return MediaFixture("list_raw.m4v",
                      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4 -f m4v");
}

// Each test gets a fresh prober, view and list; list_ is declared last, so it is built after the
// two members it is handed.
class FileListTest : public ::testing::Test {
 protected:
  engine::TFFDecoder prober_;
  TRecordingView view_;
  TFileList list_{prober_, view_};
};

TEST_F(FileListTest, AudioFileShowsAudioCellsAndAVideoAfterItShowsVideoCells) {
  const std::string mp3 = Mp3Tone(), mp4 = Mp4Clip();
  // Both files are probed within this one call, and the rows keep the order of the names given.
  list_.AddFiles({mp3, mp4});
  ASSERT_EQ(list_.Count(), 2);

  const TFileListRow& audio = list_.Rows()[0];
  EXPECT_TRUE(audio.AudioOnly);
  // An audio-only row gets a picture of its own size, 118 x 78, not the size of a video frame's
  // thumbnail.
  EXPECT_EQ(audio.Thumbnail->Width, 118);
  EXPECT_EQ(audio.Thumbnail->Height, 78);
  EXPECT_EQ(audio.Cells[fcBitrate], "Audio Bit rate: 128 Kbps");
  // For an audio-only row the dimension cell carries the audio encoder text instead of a size;
  // rfind(..., 0) == 0 is a prefix test, since more detail may follow the encoder name.
  EXPECT_EQ(audio.Cells[fcDimension].rfind("Audio Encoder: mp3", 0), 0u) << audio.Cells[fcDimension];
  EXPECT_EQ(audio.Cells[fcAudioEncoder].rfind("Audio encoder: mp3", 0), 0u);
  EXPECT_EQ(audio.Cells[fcAudioChannels], "Channels: 2");
  EXPECT_EQ(audio.Cells[fcAudioSampleRate], "Sample rate: 44100 Hz");
  // The video cells of an audio row hold placeholder values: an empty encoder, a width of -1 and a
  // rate of 0.00.
  EXPECT_EQ(audio.Cells[fcVideoEncoder], "Video encoder: ");
  EXPECT_EQ(audio.Cells[fcWidth], "-1");
  EXPECT_EQ(audio.Cells[fcFrameRate], "Frame rate: 0.00");

  const TFileListRow& video = list_.Rows()[1];
  EXPECT_FALSE(video.AudioOnly);
  // The row keeps the 320 x 240 frame only as its 128 x 88 thumbnail.
  EXPECT_EQ(video.Thumbnail->Width, 117);
  EXPECT_EQ(video.Thumbnail->Height, 88);
  EXPECT_FALSE(video.Thumbnail->Bits.empty());
  EXPECT_EQ(video.Cells[fcFileMinName], mp4);
  EXPECT_EQ(video.Cells[fcFileFullName], mp4);
  EXPECT_EQ(video.Cells[fcDuration], "Duration: 00:00:02.000");
  // The RealDuration cell is in microseconds: 2 s gives 2000000.
  EXPECT_EQ(video.Cells[fcRealDuration], "2000000");
  EXPECT_EQ(video.Cells[fcBitrate].rfind("Bit rate: ", 0), 0u);
  // The exact bit rate depends on the encoder, so only the prefix and the unit are checked.
  EXPECT_NE(video.Cells[fcBitrate].find(" Kbps"), std::string::npos) << video.Cells[fcBitrate];
  EXPECT_EQ(video.Cells[fcDimension], "Dimension: 320 x 240");
  EXPECT_EQ(video.Cells[fcVideoEncoder].rfind("Video encoder: mpeg4", 0), 0u);
  EXPECT_EQ(video.Cells[fcFrameRate], "Frame rate: 25.00");
  EXPECT_EQ(video.Cells[fcWidth], "320");
  EXPECT_EQ(video.Cells[fcHeight], "240");
  // 320 / 240 = 1.3333…; only the leading digits are pinned, not how many follow.
  EXPECT_EQ(video.Cells[fcAspectRatio].rfind("1.333333", 0), 0u) << video.Cells[fcAspectRatio];
  // An add where every file probes writes no log line and shows no failed window.
  EXPECT_TRUE(view_.Log.empty());
  EXPECT_TRUE(view_.FailedShown.empty());
}

// With no container duration, the text cell falls back to the not-present text and both numeric
// forms are zero.
TEST_F(FileListTest, FileWithoutDurationShowsTheNotPresetedText) {
  list_.AddFiles({RawVideo()});
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.Rows()[0].Cells[fcDuration], "Duration: Duration is not preseted");
  EXPECT_EQ(list_.Rows()[0].Cells[fcRealDuration], "0");
  EXPECT_EQ(list_.Rows()[0].RealDuration(), 0);
}

// junk has a media extension but text content, and missing is never created, so both fail to
// probe.
TEST_F(FileListTest, FiveFilesWithTwoUnreadableListThreeAndReportTwo) {
  const std::string folder = TempFolder("list");
  const std::string junk = folder + "/junk.avi";
  std::ofstream(junk) << "not a media file";
  const std::string missing = folder + "/missing.mp4";
  const std::string mp3 = Mp3Tone(), mp4 = Mp4Clip();
  // mp4 is passed twice, and duplicates are not merged.
  list_.AddFiles({mp4, junk, mp3, missing, mp4});

  EXPECT_EQ(list_.Count(), 3);  // the same file twice is listed twice
  // One log line for each failing file, in input order: junk before missing.
  ASSERT_EQ(view_.Log.size(), 2u);
  EXPECT_EQ(view_.Log[0].rfind("File load error: " + junk, 0), 0u) << view_.Log[0];
  EXPECT_EQ(view_.Log[1].rfind("File load error: " + missing, 0), 0u) << view_.Log[1];
  // The whole add shows a single failed window, which holds both names.
  ASSERT_EQ(view_.FailedShown.size(), 1u);
  ASSERT_EQ(view_.FailedShown[0].size(), 2u);
  EXPECT_EQ(view_.FailedShown[0][0].rfind(junk, 0), 0u);

  // The failed list belongs to one add.
  list_.AddFiles({mp3});
  EXPECT_TRUE(list_.FailedList().empty());
  EXPECT_EQ(view_.FailedShown.size(), 1u);
}

// Writes each notification as a word, so a test reads their order.
class TRecordingObserver : public TFileListObserver {
 public:
  void AddBegun() override { Add("add{"); }
  void AddEnded() override { Add("}add"); }
  void RowsAboutToBeInserted(int first, int last) override { Add("insert?", first, last); }
  void RowsInserted(int first, int last) override { Add("insert", first, last); }
  void RowsAboutToBeRemoved(int first, int last) override { Add("remove?", first, last); }
  void RowsRemoved(int first, int last) override { Add("remove", first, last); }
  void RowAboutToBeMoved(int from, int to) override { Add("move?", from, to); }
  void RowMoved(int from, int to) override { Add("move", from, to); }
  void AboutToBeReset() override { Add("reset?"); }
  void ResetDone() override { Add("reset"); }
  void SelectionChanged(int selected) override { Add("select", selected); }

  // One word per notification, e.g. "move? 1 2".
  std::vector<std::string> Events;
  // Row counts seen before and after each change, for the begin/end pairs.
  const TFileList* List = nullptr;
  std::vector<int> Counts;

 private:
  // -2 marks an absent argument because -1 is a real value here: SelectionChanged(-1) means
  // nothing is selected.
  void Add(std::string word, int a = -2, int b = -2) {
    if (a != -2) word += " " + std::to_string(a);
    if (b != -2) word += " " + std::to_string(b);
    Events.push_back(word);
    // Sampling the count inside each notification shows whether a "?" event came before the count
    // changed and its partner came after.
    if (List) Counts.push_back(List->Count());
  }
};

TEST(FileListNotifications, EveryChangeIsAnnouncedBeforeAndReportedAfter) {
  engine::TFFDecoder prober;
  TRecordingView view;
  TFileList list(prober, view);
  TRecordingObserver observer;
  observer.List = &list;
  list.SetObserver(&observer);

  list.AppendRow(RowFor("a"));
  list.AppendRow(RowFor("b"));
  list.AppendRow(RowFor("c"));
  // Three appends give the pairs (0,1), (1,2) and (2,3): each insert? sees the old count and each
  // insert sees the new one.
  EXPECT_EQ(observer.Counts, (std::vector<int>{0, 1, 1, 2, 2, 3}));
  observer.Events.clear();

  list.Select(1);
  // Row 1 moves to 2 and the selection follows it, so "select 2" comes after the move pair.
  list.MoveDown();
  list.Move(2, 0);  // dragged: the moved row is selected
  list.Select(2);
  // Deleting index 2 of three gives remove? 2 2, remove 2 2, then select 1.
  list.DeleteSelected();  // the last row: the new last is selected
  list.Select(0);
  list.DeleteSelected();  // the row below takes index 0 and stays selected
  // Removing the last remaining row reports select -1.
  list.DeleteSelected();  // the only row: nothing selected
  list.AppendRow(RowFor("d"));
  // Clear is announced as a reset pair followed by select -1, not as remove events.
  list.Clear();
  EXPECT_EQ(observer.Events,
            (std::vector<std::string>{"select 1",    "move? 1 2",  "move 1 2",    "select 2",    "move? 2 0",
                                      "move 2 0",    "select 0",   "select 2",    "remove? 2 2", "remove 2 2",
                                      "select 1",    "select 0",   "remove? 0 0", "remove 0 0",  "select 0",
                                      "remove? 0 0", "remove 0 0", "select -1",   "insert? 0 0", "insert 0 0",
                                      "reset?",      "reset",      "select -1"}));
  // A deselected list does nothing on the row operations and says nothing.
  observer.Events.clear();
  // With Selected() at -1 and an empty list, none of these calls emits anything.
  list.DeleteSelected();
  list.MoveUp();
  list.MoveDown();
  list.Move(0, 0);
  EXPECT_TRUE(observer.Events.empty());
}

TEST_F(FileListTest, AddingIsBracketedAndTheFailedWindowComesAfter) {
  TRecordingObserver observer;
  list_.SetObserver(&observer);
  const std::string mp3 = Mp3Tone();
  // The missing middle name yields no insert pair, so the two good rows land at 0 and 1 inside one
  // add{ … }add bracket.
  list_.AddFiles({mp3, TempFolder("list") + "/none.mp3", mp3});
  EXPECT_EQ(observer.Events, (std::vector<std::string>{"add{", "insert? 0 0", "insert 0 0", "insert? 1 1",
                                                       "insert 1 1", "}add"}));
  // The missing file leads to one failed window for the add.
  EXPECT_EQ(view_.FailedShown.size(), 1u);
  // Nothing to add: not even the brackets.
  observer.Events.clear();
  // An empty name list emits no brackets at all.
  list_.AddFiles({});
  EXPECT_TRUE(observer.Events.empty());
}

TEST(FileListRows, DeleteMoveAndActionStates) {
  engine::TFFDecoder prober;
  TRecordingView view;
  TFileList list(prober, view);
  for (const char* name : {"a", "b", "c"}) list.AppendRow(RowFor(name));
  // Concatenates each row's FullName so that the order reads as a string such as "abc".
  const auto names = [&] {
    std::string text;
    for (const TFileListRow& row : list.Rows()) text += row.FullName();
    return text;
  };

  // Appending selects nothing, so deleting is not available yet.
  EXPECT_FALSE(list.CanDelete());
  list.Select(2);
  // The last row cannot move down.
  EXPECT_FALSE(list.CanMoveDown());
  list.DeleteSelected();  // the last of three: the new last is selected
  EXPECT_EQ(names(), "ab");
  EXPECT_EQ(list.Selected(), 1);
  list.MoveUp();
  EXPECT_EQ(names(), "ba");
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_FALSE(list.CanMoveUp());
  list.MoveUp();  // nothing above the first
  EXPECT_EQ(names(), "ba");
  list.MoveDown();
  EXPECT_EQ(names(), "ab");
  list.Move(1, 0);
  EXPECT_EQ(names(), "ba");
  // An out-of-range index leaves nothing selected.
  list.Select(5);
  EXPECT_EQ(list.Selected(), -1);
  list.Clear();
  list.AppendRow(RowFor("only"));
  list.Select(0);
  list.DeleteSelected();  // the only row: nothing is selected
  EXPECT_EQ(list.Selected(), -1);
  // Deleting the only row empties the list, so Clear is no longer available.
  EXPECT_FALSE(list.CanClear());
}

TEST(DroppedFiles, OnlyFilesWithAListedExtension) {
  EXPECT_TRUE(AcceptsDroppedFile("/m/a.avi", false));
  // The extension match ignores case.
  EXPECT_TRUE(AcceptsDroppedFile("/m/B.MP3", false));
  EXPECT_TRUE(AcceptsDroppedFile("/m/c.rmvb", false));
  // The directory flag rejects the entry even when its name has a media extension.
  EXPECT_FALSE(AcceptsDroppedFile("/m/folder.avi", true));
  // The add dialog offers .mpeg, so a drop takes it too.
  EXPECT_TRUE(AcceptsDroppedFile("/m/clip.mpeg", false));
  EXPECT_FALSE(AcceptsDroppedFile("/m/notes.txt", false));
  // Only the last path component's extension counts, so a dot in a folder name does not make a
  // match.
  EXPECT_FALSE(AcceptsDroppedFile("/m.avi/readme", false));
}

TEST(DroppedFiles, AFolderWithTwoClipsAddsTheTwoClipsInOrder) {
  // Accepted entries keep their input order; the directory and the .txt entry are left out.
  EXPECT_EQ(DroppedFiles({{"/m/b.avi", false}, {"/m/dir", true}, {"/m/x.txt", false}, {"/m/a.AVI", false}}),
            (std::vector<std::string>{"/m/b.avi", "/m/a.AVI"}));
}

TEST(AddDialogFollowUp, FolderOfTheFirstChosenFileAndTheNameForgottenForMany) {
  // LastOpenDir is the first file's folder, with its trailing slash.
  const TAddDialogFollowUp one = AddDialogFollowUp({"/v/clips/a.avi"}, "/old/");
  EXPECT_EQ(one.LastOpenDir, "/v/clips/");
  EXPECT_FALSE(one.ClearFileName);
  // With many files it is still the first file's folder ("/w/"), and the name field is cleared.
  const TAddDialogFollowUp many = AddDialogFollowUp({"/w/b.mp4", "/v/a.avi"}, "/old/");
  EXPECT_EQ(many.LastOpenDir, "/w/");
  EXPECT_TRUE(many.ClearFileName);
  // With nothing chosen, the previous folder stays.
  const TAddDialogFollowUp none = AddDialogFollowUp({}, "/old/");
  EXPECT_EQ(none.LastOpenDir, "/old/");
  EXPECT_FALSE(none.ClearFileName);
}

TEST(FileMinName, LeadingFoldersGiveWayToAnEllipsis) {
  // Width here is the character count. The 24-character path fits 30. At 20,
  // "/.../videos/clip.avi" is exactly 20. At 14, ".../clip.avi" is 12. At 5, even the bare file
  // name is too wide, yet it is returned whole.
  const auto width = [](const std::string& text) { return static_cast<int>(text.size()); };
  EXPECT_EQ(FileMinName("/home/me/videos/clip.avi", 30, width), "/home/me/videos/clip.avi");
  EXPECT_EQ(FileMinName("/home/me/videos/clip.avi", 20, width), "/.../videos/clip.avi");
  EXPECT_EQ(FileMinName("/home/me/videos/clip.avi", 14, width), ".../clip.avi");
  EXPECT_EQ(FileMinName("/home/me/videos/clip.avi", 5, width), "clip.avi");
}

TEST(CellTexts, NumbersAndTheirMissingValues) {
  // 30000 / 1001 = 29.97.
  EXPECT_EQ(FrameRateValueText(30000, 1001), "29.97");
  // A negative rate falls back to 0.00.
  EXPECT_EQ(FrameRateValueText(-1, -1), "0.00");
  EXPECT_EQ(BitRateText(128000), "128 Kbps");
  // 999 bps truncates to 0 Kbps, which differs from 0, which means no bit rate at all.
  EXPECT_EQ(BitRateText(999), "0 Kbps");
  EXPECT_EQ(BitRateText(0), "Bit rate is not preseted");
  EXPECT_EQ(DurationText(-1), "Duration is not preseted");
  // 2,400,000,000 µs is 2400 s, which is 40 minutes.
  EXPECT_EQ(DurationText(2'400'000'000), "00:40:00.000");
}

struct TTracksCase {
  std::vector<std::pair<engine::TStreamKind, const char*>> Streams;  // kind, language
  const char* Expected;
};

TEST(CellTexts, TracksNameEachKindWithItsCountAndLanguages) {
  using enum engine::TStreamKind;
  // Audio gets "track" or "tracks" by count, subtitles only a count, and groups are joined by " ·
  // ".
  const TTracksCase cases[] = {
      {{{kVideo, ""}, {kAudio, "eng"}, {kAudio, "deu"}, {kSubtitle, "eng"}, {kSubtitle, "fre"}},
       "Audio: 2 tracks (eng, deu) \u00b7 Subtitles: 2 (eng, fre)"},
      {{{kAudio, "eng"}}, "Audio: 1 track (eng)"},
      // No language at all: only the count; a missing one beside others: "und".
      {{{kAudio, ""}, {kAudio, ""}}, "Audio: 2 tracks"},
      {{{kAudio, "und"}}, "Audio: 1 track"},
      {{{kAudio, "jpn"}, {kAudio, ""}}, "Audio: 2 tracks (jpn, und)"},
      // A cover, data and attachments are no tracks; the order is the file's.
      {{{kCover, ""}, {kSubtitle, "fre"}, {kData, ""}, {kAttachment, ""}, {kAudio, "ita"}},
       "Audio: 1 track (ita) \u00b7 Subtitles: 1 (fre)"},
      {{{kSubtitle, "eng"}}, "Subtitles: 1 (eng)"},
      {{{kVideo, ""}}, ""},
      {{}, ""},
  };
  for (const TTracksCase& c : cases) {
    engine::TMediaLayout layout;
    for (const auto& [kind, language] : c.Streams) {
      engine::TStreamEntry stream;
      // Each stream's Index is its position in the layout.
      stream.Index = static_cast<int32_t>(layout.Streams.size());
      stream.Kind = kind;
      stream.Language = language;
      layout.Streams.push_back(stream);
    }
    EXPECT_EQ(TracksText(layout), c.Expected);
  }
}

}  // namespace
// The worker's add: the main thread only appends what comes, in order.
TEST_F(FileListTest, TheWorkersAddListsInOrderShowsTheFailuresOnceAndThumbnailsFollow) {
  const std::string folder = TempFolder("adder");
  const std::string missing = folder + "/missing.mp4";
  const std::string mp3 = Mp3Tone(), mp4 = Mp4Clip();
  app::TQueueMainThread mainThread;
  TFileAdder adder(list_, mainThread);
  std::vector<TFileAdder::TProgress> reports;
  adder.SetProgressHandler([&](const TFileAdder::TProgress& progress) { reports.push_back(progress); });
  // The second Add arrives while the first batch is running and joins it, which raises the total
  // from 3 to 4.
  adder.Add({mp4, missing, mp3});
  adder.Add({mp4});  // joins the batch
  // Add returns before anything is listed; rows appear only once the worker's results reach the
  // main thread during the wait.
  EXPECT_EQ(list_.Count(), 0);
  ASSERT_TRUE(adder.WaitUntilIdle(std::chrono::steady_clock::now() + 60s));
  ASSERT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.Rows()[0].FullName(), mp4);
  EXPECT_EQ(list_.Rows()[1].FullName(), mp3);
  EXPECT_EQ(list_.Rows()[2].FullName(), mp4);
  // Rows listed by the worker carry a known file stamp.
  EXPECT_TRUE(list_.Rows()[0].Stamp.Known());
  // Thumbnails came after the rows, scaled to the box; the audio file has its picture.
  ASSERT_TRUE(list_.Rows()[0].Thumbnail);
  EXPECT_EQ(list_.Rows()[0].Thumbnail->Width, 117);
  // The audio row's picture has AudioPicture's width.
  EXPECT_EQ(list_.Rows()[1].Thumbnail->Width, AudioPicture().Width);
  ASSERT_EQ(view_.FailedShown.size(), 1u);
  ASSERT_EQ(view_.FailedShown[0].size(), 1u);
  EXPECT_EQ(view_.FailedShown[0][0].rfind(missing, 0), 0u);
  ASSERT_FALSE(reports.empty());
  // The first report counts the three names, the one before last counts four after the join, and
  // the last says the adder is idle.
  EXPECT_EQ(reports.front().Total, 3);
  EXPECT_EQ(reports.back().Active, false);
  EXPECT_EQ(reports[reports.size() - 2].Total, 4);
}

TEST_F(FileListTest, ACancelledAddListsNothingMoreAndAStoppedAdderTakesNoNames) {
  const std::string mp4 = Mp4Clip();
  app::TQueueMainThread mainThread;
  TFileAdder adder(list_, mainThread);
  adder.Add({mp4, mp4, mp4});
  // After Cancel(true), Adding() is false at once.
  adder.Cancel(true);
  EXPECT_FALSE(adder.Adding());
  ASSERT_TRUE(adder.WaitUntilIdle(std::chrono::steady_clock::now() + 60s));
  // Serving the queue briefly lets anything already posted run; still no row is listed and no
  // failed window is shown.
  mainThread.WaitAndServe(50ms);
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_TRUE(view_.FailedShown.empty());
  // After Stop, a new Add is not taken.
  adder.Stop();
  adder.Add({mp4});
  EXPECT_FALSE(adder.Adding());
  mainThread.WaitAndServe(50ms);
  EXPECT_EQ(list_.Count(), 0);
}

// Each add's failed window lists that add's failures, not those of an
// add before it, whether the worker or the list itself probes.
TEST_F(FileListTest, ALaterAddsFailedWindowShowsOnlyItsOwnFailures) {
  const std::string folder = TempFolder("failed");
  app::TQueueMainThread mainThread;
  TFileAdder adder(list_, mainThread);
  adder.Add({folder + "/first.mp4"});
  // WaitUntilListed waits for the rows, not the thumbnails, so each add finishes before the next
  // begins.
  ASSERT_TRUE(adder.WaitUntilListed(std::chrono::steady_clock::now() + 60s));
  adder.Add({Mp3Tone()});
  ASSERT_TRUE(adder.WaitUntilListed(std::chrono::steady_clock::now() + 60s));
  adder.Add({folder + "/second.mp4", Mp3Tone()});
  ASSERT_TRUE(adder.WaitUntilListed(std::chrono::steady_clock::now() + 60s));
  // The list's own AddFiles counts as a separate add, with its own failed window.
  list_.AddFiles({folder + "/third.mp4"});
  ASSERT_EQ(view_.FailedShown.size(), 3u);
  for (const auto& [shown, name] : {std::pair{0, "/first.mp4"}, {1, "/second.mp4"}, {2, "/third.mp4"}}) {
    ASSERT_EQ(view_.FailedShown[shown].size(), 1u) << name;
    EXPECT_NE(view_.FailedShown[shown][0].find(folder + name), std::string::npos)
        << view_.FailedShown[shown][0];
  }
}

// The rows a view shows ask for their pictures; those come before the rows
// listed ahead of them, but for the few already in hand.
TEST_F(FileListTest, TheRowsInViewGetTheirThumbnailsFirst) {
  constexpr int kRows = 40;
  constexpr int kInView = 4;
  const std::string clip = Mp4Clip();
  const std::string folder = TempFolder("view");
  std::vector<std::string> names;
  for (int index = 0; index < kRows; ++index) {
    names.push_back(folder + "/clip" + std::to_string(index) + ".mp4");
    // Symlinks to one clip give 40 distinct names that all probe the same.
    std::filesystem::create_symlink(clip, names.back());
  }
  struct TPictureOrder : TFileListObserver {
    std::vector<int> Rows;
    // RowChanged fires when a row's thumbnail arrives, so Rows records the order in which pictures
    // arrived.
    void RowChanged(int index) override { Rows.push_back(index); }
  } order;
  list_.SetObserver(&order);
  app::TQueueMainThread mainThread;
  TFileAdder adder(list_, mainThread);
  adder.Add(names);
  ASSERT_TRUE(adder.WaitUntilListed(std::chrono::steady_clock::now() + 60s));
  ASSERT_EQ(list_.Count(), kRows);
  // Rows 36 to 39, the farthest from the front, are the ones asked for first.
  for (int row = kRows - kInView; row < kRows; ++row) adder.WantThumbnail(list_.Rows()[size_t(row)].Id);
  ASSERT_TRUE(adder.WaitUntilIdle(std::chrono::steady_clock::now() + 60s));
  // Each row changes exactly once.
  ASSERT_EQ(order.Rows.size(), size_t(kRows));
  const auto position = [&](int row) {
    // The index of the row in arrival order; a row never seen would give the size.
    return std::find(order.Rows.begin(), order.Rows.end(), row) - order.Rows.begin();
  };
  // Half the list may have been decoded while the view asked.
  for (int row = kRows - kInView; row < kRows; ++row) EXPECT_LT(position(row), kRows / 2) << "row " << row;
}

void WriteText(const std::string& file, const std::string& text) {
  // "first text" and "other text" are both 10 bytes, so a rewrite keeps the size, and trunc drops
  // the old bytes.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct TStampCase {
  const char* name;
  // Gets the stamp taken before, so a case can put the old time back.
  std::function<void(const std::string& file, const TFileStamp& before)> change;
  // Whether the stamp must differ after the change.
  bool noticed;
};

// Lets gtest print a case by its name.
void PrintTo(const TStampCase& c, std::ostream* out) { *out << c.name; }

void SetModified(const std::string& file, int64_t modifiedNs) {
  // UTIME_OMIT leaves the access time alone; the time splits into seconds and nanoseconds, e.g.
  // 1500000000 gives {1, 500000000}.
  const timespec times[2] = {{0, UTIME_OMIT}, {modifiedNs / 1000000000, modifiedNs % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class FileStampTable : public ::testing::TestWithParam<TStampCase> {};

// A file that changed since it was listed is opened again before its
// conversion; one that looks the same is trusted as the add described it.
TEST_P(FileStampTable, ARewriteOfTheSameSizeAndTimeIsNoticed) {
  const std::string file = TempFolder("stamp") + "/clip.mp4";
  WriteText(file, "first text");
  const TFileStamp before = StampOf(file);
  ASSERT_TRUE(before.Known());
  // A tick of the file system's clock: the change is what differs, not the time.
  std::this_thread::sleep_for(20ms);
  GetParam().change(file, before);
  // The stamp differs exactly when the case expects the change to be noticed.
  EXPECT_EQ(StampOf(file) != before, GetParam().noticed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileStampTable,
    testing::Values(TStampCase{"Untouched",
                               [](const std::string& file, const TFileStamp&) {
                                 EXPECT_EQ(ReadText(file), "first text");
                               },
                               false},
                    TStampCase{"RewrittenInPlaceWithItsTimeKept",
                               [](const std::string& file, const TFileStamp& before) {
                                 WriteText(file, "other text");
                                 // Putting the old time back makes size and time match, so the
                                 // stamp must catch the rewrite by something else.
                                 SetModified(file, before.ModifiedNs);
                               },
                               true},
                    TStampCase{"ReplacedByAFileOfTheSameSizeAndTime",
                               [](const std::string& file, const TFileStamp& before) {
                                 WriteText(file + ".new", "other text");
                                 SetModified(file + ".new", before.ModifiedNs);
                                 // rename puts a different file at the same path.
                                 ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
                               },
                               true},
                    TStampCase{"TouchedWithinTheSameSecond",
                               [](const std::string& file, const TFileStamp& before) {
                                 // Keeps the second and changes only the nanosecond part by one,
                                 // wrapping within the second: 5999999999 gives 5000000000.
                                 SetModified(file, before.ModifiedNs / 1000000000 * 1000000000 +
                                                       (before.ModifiedNs + 1) % 1000000000);
                               },
                               true}),
    [](const testing::TestParamInfo<TStampCase>& info) { return std::string(info.param.name); });

}  // namespace mediaconv::convert::test
