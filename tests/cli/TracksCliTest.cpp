// Every sound and subtitle track the output format holds is kept with its
// language; what it cannot hold is named in the log, on the terminal and in
// --json's "ended" event. Outputs are read back with ffprobe.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>

#include "CliTestSupport.h"
#include "support/JsonLines.h"

namespace mediaconv::cli::test {
namespace {

namespace fs = std::filesystem;

// Streams 0 video, 1 sound "eng", 2 sound "deu", 3 SRT subtitle "eng".
std::string TracksFilm() {
  // The cue file must exist before MediaFixture runs ffmpeg on it; its single cue, 0.1 s to 0.8 s,
  // lies inside the one-second clip.
  const std::string folder = TempFolder("tracks-cues");
  std::ofstream(folder + "/eng.srt") << "1\n00:00:00,100 --> 00:00:00,800\nHello\n";
  // The -map options fix the stream order the tests name by index, and -metadata:s sets each
  // output stream's language.
  return MediaFixture("tracks_mpeg4_2pcm_1srt.mkv",
                      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                      "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 -i " +
                          ShellQuote(folder + "/eng.srt") +
                          " -map 0:v -map 1:a -map 2:a -map 3:s -ac 2 -c:v mpeg4 -c:a pcm_s16le -c:s subrip "
                          "-metadata:s:a:0 language=eng -metadata:s:a:1 language=deu "
                          "-metadata:s:s:0 language=eng");
}

// One stream as an entry of the "kept" or "leftOut" array describes it; the defaulted == lets
// EXPECT_EQ compare whole lists, and operator<< prints them on failure.
struct TStreamRef {
  std::string Kind;
  // An entry without an integer "index" reads as -1, through toInt(-1) in Refs.
  int Index = -1;
  std::string Language;
  bool operator==(const TStreamRef&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TStreamRef& s) {
  return os << s.Kind << " " << s.Index << " (" << s.Language << ")";
}

// A missing "kind" or "language" reads as an empty string, so a video without a language compares
// equal to {"video", 0, ""}.
std::vector<TStreamRef> Refs(const QJsonArray& streams) {
  std::vector<TStreamRef> refs;
  for (const QJsonValue& value : streams) {
    const QJsonObject stream = value.toObject();
    refs.push_back({stream["kind"].toString().toStdString(), stream["index"].toInt(-1),
                    stream["language"].toString().toStdString()});
  }
  return refs;
}

// Each stream of the file as ffprobe reads it: its type and language.
std::vector<std::pair<std::string, std::string>> OutputTracks(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> tracks;
  // ProbeCsv gives one row per stream; a row with no language field gets "", so an untagged stream
  // compares as {"audio", ""}.
  for (const auto& fields : ProbeCsv(path, "-show_entries stream=codec_type:stream_tags=language"))
    if (!fields.empty()) tracks.emplace_back(fields[0], fields.size() > 1 ? fields[1] : "");
  return tracks;
}

// SetUp makes fresh folders and the four-stream fixture; its ASSERT ends the test before any
// Convert if the fixture could not be made.
class TracksCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = TempFolder("tracks-config");
    out_ = TempFolder("tracks-out");
    input_ = TracksFilm();
    ASSERT_FALSE(input_.empty());
  }
  // Converts with --json; the "ended" event of the file.
  QJsonObject Convert(const std::string& arguments) {
    // Standard error goes to /dev/null so that result.output holds only JSON lines; the log path
    // comes from Log, inside the output folder.
    const TCommandResult result =
        RunCli("convert --json " + arguments + " --out " + ShellQuote(out_) + " --log " + ShellQuote(Log()) +
                   " " + ShellQuote(input_) + " 2>/dev/null",
               config_);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Without an "ended" event the test fails and an empty object is returned, whose fields then
    // read as empty.
    for (const QJsonObject& event : ParseJsonLines(result.output))
      if (event["event"].toString() == "ended") return event;
    ADD_FAILURE() << "no ended event in " << result.output;
    return {};
  }
  std::string Log() const { return out_ + "/run.log"; }
  std::string LogText() const {
    std::ifstream in(Log());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string config_, out_, input_;
};

TEST_F(TracksCliTest, MP3KeepsTheFirstSoundAndNamesTheSecondAndTheSubtitleLeftOut) {
  // MP3 holds a single sound track and no subtitles, so the second sound and the subtitle must be
  // reported as left out.
  const QJsonObject ended = Convert("--format MP3");
  const std::string output = ended["output"].toString().toStdString();
  ASSERT_TRUE(fs::exists(output)) << output;
  // The MP3's one stream carries no language tag, hence the empty language.
  EXPECT_EQ(OutputTracks(output), (std::vector<std::pair<std::string, std::string>>{{"audio", ""}}));
  EXPECT_TRUE(PlaysCleanly(output));

  const QJsonArray kept = ended["kept"].toArray();
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(Refs(kept).front(), (TStreamRef{"audio", 1, "eng"}));
  // "codec" is the source's codec, pcm_s16le, while "action" says that stream was encoded.
  EXPECT_EQ(kept[0].toObject()["codec"].toString(), "pcm_s16le");
  EXPECT_EQ(kept[0].toObject()["action"].toString(), "encode");

  const QJsonArray leftOut = ended["leftOut"].toArray();
  std::vector<TStreamRef> refs = Refs(leftOut);
  // A picture the format cannot show may be named too; the tracks are what matters here.
  std::erase_if(refs, [](const TStreamRef& ref) { return ref.Kind == "video"; });
  // The left-out tracks come in input order: the "deu" sound (index 2), then the subtitle (index
  // 3).
  EXPECT_EQ(refs, (std::vector<TStreamRef>{{"audio", 2, "deu"}, {"subtitle", 3, "eng"}}));
  std::string subtitleReason;
  for (const QJsonValue& value : leftOut) {
    const QJsonObject stream = value.toObject();
    // Every left-out entry, video included, must give a non-empty reason.
    EXPECT_FALSE(stream["reason"].toString().isEmpty());
    if (stream["index"].toInt() == 3) {
      EXPECT_EQ(stream["codec"].toString(), "subrip");
      subtitleReason = stream["reason"].toString().toStdString();
    }
  }

  // One log line each, after the file was added.
  const std::string log = LogText();
  const size_t added = log.find("File has been added to convert list.");
  // The log line names kind, index, codec and language, then the same reason as the JSON, and ends
  // the line there.
  const size_t line = log.find("subtitle 3 (subrip, eng) left out: " + subtitleReason + "\n");
  ASSERT_NE(added, std::string::npos) << log;
  ASSERT_NE(line, std::string::npos) << log;
  // The left-out lines come after the line that adds the file.
  EXPECT_LT(added, line);
  EXPECT_NE(log.find("audio 2 (pcm_s16le, deu) left out: "), std::string::npos) << log;
}

TEST_F(TracksCliTest, MKVKeepsEverySoundAndSubtitleTrackWithItsLanguage) {
  // MKV preset 0 can hold every track of the fixture, so nothing should be left out.
  const QJsonObject ended = Convert("--format MKV --preset 0");
  const std::string output = ended["output"].toString().toStdString();
  ASSERT_TRUE(fs::exists(output)) << output;
  EXPECT_EQ(OutputTracks(output),
            (std::vector<std::pair<std::string, std::string>>{
                {"video", ""}, {"audio", "eng"}, {"audio", "deu"}, {"subtitle", "eng"}}));
  EXPECT_EQ(ProbeStream(output, "s:0").at("codec_name"), "subrip");
  EXPECT_TRUE(PlaysCleanly(output));
  EXPECT_EQ(Refs(ended["kept"].toArray()),
            (std::vector<TStreamRef>{
                {"video", 0, ""}, {"audio", 1, "eng"}, {"audio", 2, "deu"}, {"subtitle", 3, "eng"}}));
  // The SRT subtitle, fourth in "kept", is copied as it is rather than encoded.
  EXPECT_EQ(ended["kept"].toArray()[3].toObject()["action"].toString(), "copy");
  EXPECT_TRUE(ended["leftOut"].toArray().isEmpty());
  // Not a single " left out: " line reaches the log.
  EXPECT_EQ(LogText().find(" left out: "), std::string::npos) << LogText();
}

TEST_F(TracksCliTest, TracksFirstKeepsOneSoundAndNoSubtitlesAndSaysSo) {
  // --tracks first keeps only the first sound beside the video, even in a container that could
  // hold all of them, and still reports the rest in "leftOut".
  const QJsonObject ended = Convert("--format MKV --preset 0 --tracks first");
  const std::string output = ended["output"].toString().toStdString();
  ASSERT_TRUE(fs::exists(output)) << output;
  EXPECT_EQ(OutputTracks(output),
            (std::vector<std::pair<std::string, std::string>>{{"video", ""}, {"audio", "eng"}}));
  EXPECT_EQ(Refs(ended["leftOut"].toArray()),
            (std::vector<TStreamRef>{{"audio", 2, "deu"}, {"subtitle", 3, "eng"}}));
}

// Without --json the terminal prints the lines of what was left out under the file's line.
TEST_F(TracksCliTest, TheTerminalNamesWhatWasLeftOut) {
  // Without --json the command prints its terminal lines, which are searched here as text.
  const TCommandResult result =
      RunCli("convert --format MP3 --out " + ShellQuote(out_) + " " + ShellQuote(input_), config_);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const size_t finished = result.output.find(": Finish. -> ");
  // Each left-out line is indented by two spaces on a line of its own, and must come after the
  // file's "Finish." line.
  const size_t line = result.output.find("\n  subtitle 3 (subrip, eng) left out: ");
  ASSERT_NE(finished, std::string::npos) << result.output;
  ASSERT_NE(line, std::string::npos) << result.output;
  EXPECT_LT(finished, line);
  EXPECT_NE(result.output.find("\n  audio 2 (pcm_s16le, deu) left out: "), std::string::npos)
      << result.output;
}

// A joined output carries the first file's tags.
TEST_F(TracksCliTest, AJoinKeepsTheFirstFilesTags) {
  std::vector<std::string> parts;
  // The two parts differ only in title; both carry the same artist, so only the title shows which
  // part's tags were kept.
  for (const char* title : {"First", "Second"})
    parts.push_back(MediaFixture(std::string("tracks_join_") + title + ".mkv",
                                 "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                                 "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 "
                                 "-c:v mpeg4 -c:a pcm_s16le -metadata title=" +
                                     std::string(title) + " -metadata artist=Band"));
  // --join merges the inputs into one file, which the test expects at Output_Merge.mkv in the
  // output folder.
  const TCommandResult result = RunCli("convert --join --format MKV --preset 0 --out " + ShellQuote(out_) +
                                           " " + ShellQuote(parts[0]) + " " + ShellQuote(parts[1]),
                                       config_);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string output = out_ + "/Output_Merge.mkv";
  ASSERT_TRUE(fs::exists(output)) << result.output;
  const auto tags = ProbeCsv(output, "-show_entries format_tags=title,artist");
  ASSERT_EQ(tags.size(), 1u);
  // The single row of format tags must hold the first part's title and the shared artist.
  EXPECT_EQ(tags[0], (std::vector<std::string>{"First", "Band"}));
}

}  // namespace
}  // namespace mediaconv::cli::test
