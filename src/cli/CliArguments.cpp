/*
 * Holds the command line's tables of commands and options and parses argument lists against them.
 * ParseArguments walks the words once: the first plain word must name a command, later plain words
 * become operands, and each option is looked up among the rows of that command or the rows marked
 * "*" that every command takes. The same tables feed UsageText and CommandHelpText, so a row added
 * to kOptions is both accepted and listed in the help.
 */
#include "cli/CliArguments.h"

#include <array>

namespace mediaconv::cli {
namespace {

// Rows are searched in order and filtered by their command, so a name such as --format or --json
// can appear once per command with its own argument and help; an empty argument marks a flag that
// takes no value.
constexpr std::array<TOptionSpec, 24> kOptions = {{
    {"*", "--log", "FILE", "write every log line of the engine and of the run to FILE"},
    {"*", "--help", "", "show the help of the command"},
    {"*", "--version", "", "show the version and the media libraries loaded, with their files"},
    {"presets", "--class", "CLASS", "only the formats of CLASS: video, device or audio"},
    {"presets", "--format", "NAME", "only the presets of format NAME"},
    {"probe", "--json", "", "print a JSON array, one object per file"},
    {"convert", "--format", "NAME", "output format (fixes the class); default: the one of the settings"},
    {"convert", "--preset", "N", "preset index of the format; default: the one of the settings"},
    {"convert", "--out", "DIR", "output folder; default: the settings' OutputFileDir"},
    {"convert", "--join", "", "join every file into one output, Output_Merge"},
    {"convert", "--jobs", "N", "convert N files at once (default 1; 0: one per processor core)"},
    {"convert", "--json", "",
     "print one JSON object per line for each event; other lines go to standard error"},
    {"convert", "--quiet", "", "print no progress and no summary; errors still go to standard error"},
    {"convert", "--copy", "WHEN",
     "auto: keep the streams that already fit the preset; never: encode every stream (default: the "
     "settings')"},
    {"convert", "--tracks", "WHICH",
     "all: keep every sound and subtitle track the format holds; first: the default sound alone, no "
     "subtitles (default: the settings')"},
    {"download", "--out", "DIR", "download folder; default: the settings' OutputURLDir"},
    {"download", "--prefer", "",
     "try the ranked high-quality formats of the settings, falling back in order"},
    {"download", "--no-prefer", "", "take the service's default quality (.flv)"},
    {"download", "--json", "",
     "print one JSON object per line for each event; other lines go to standard error"},
    {"download", "--quiet", "", "print no progress and no summary; errors still go to standard error"},
    {"download", "--live-limit", "DURATION",
     "record a live stream for at most DURATION (4:00:00, 90m, 2h; 0: until Ctrl+C); default: the "
     "settings' LiveRecordLimit"},
    {"download", "--playlist-limit", "N",
     "take at most the first N videos of a page or playlist (0: all); default: the settings' "
     "PlaylistLimit (200)"},
    {"download", "--audio-only", "",
     "keep the sound alone, copied as it is (never encoded) into its codec's own file: .m4a, .opus, "
     ".mp3, .ogg, .flac"},
    {"download", "--no-skip-downloaded", "",
     "download again what the record of stored links names (by default such links are skipped)"},
}};

// NeedsOperands and the operand text drive the checks at the end of ParseArguments; the part
// before "..." names the operand in its error, as "FILE" in "convert needs at least one FILE".
constexpr std::array<TCommandSpec, 4> kCommands = {{
    {"presets", "", false, "list the output formats and their presets",
     "Each format is printed with its class and extension, then one line per\n"
     "preset: its index and caption. \"*\" marks the preset that convert uses\n"
     "without --preset (from the settings, else the format's default).\n"},
    {"probe", "FILE...", true, "show what the file list shows about each file",
     "Prints the duration, bit rates, picture size, frame rate, codecs, channels\n"
     "and sample rate of each file. A file that cannot be read is reported with\n"
     "its error, and the exit status is then 1.\n"},
    {"convert", "FILE...", true, "convert files with a format's preset",
     "Converts each file in turn, or N at once with --jobs N (or joins them all\n"
     "with --join) into the output folder, with a live progress line on a\n"
     "terminal, then prints the summary.\n"
     "Format names: AVI MP4 FLV SWF MPEG RM WMV MOV 3GP MKV WebM (video), iPod\n"
     "iPhone AppleTV PSP BlackBerry MobilePhone iPad Android (device), WAV MP3 WMA\n"
     "OGG AAC M4A FLAC MP2 Opus (audio); any letter case. Ctrl+C stops the run;\n"
     "finished parts are kept. Exit status: 0 every file converted, 1 a file\n"
     "failed or was skipped, 2 usage error, 3 the media libraries cannot be\n"
     "loaded.\n"},
    {"download", "URL...", true, "download videos from their pages or from media links",
     "Takes any http(s) link. Fetches each page, works out its media address and\n"
     "downloads the file into the download folder under the video's title; a link\n"
     "whose answer is a media file is stored under the file's own name. A live\n"
     "progress line shows on a terminal, then the summary. A lost connection or a\n"
     "5xx answer is tried again up to 3 times (after 1, 2, 4 s), resumed where the\n"
     "server allows it. With the high-quality preference (the\n"
     "settings' PreferYouTubeQuality, or --prefer) the eight ranked formats are\n"
     "tried in order until one downloads. A file appears only when it is\n"
     "complete. Ctrl+C stops the run; what came is kept hidden when the server\n"
     "allows a resume, and the next run of the same link continues it. Pages\n"
     "without the service's address are read by yt-dlp; HLS and DASH playlists\n"
     "are saved as one MP4; a live stream is recorded until Ctrl+C or the\n"
     "--live-limit, and what was recorded is stored.\n"
     "Exit status: 0 every link stored, 1 a link failed, was refused or the run\n"
     "was stopped, 2 usage error.\n"},
}};

// Until a command has been read the command is empty, so only the "*" rows can match.
const TOptionSpec* FindOption(std::string_view command, std::string_view name) {
  for (const TOptionSpec& option : kOptions)
    if (option.Name == name && (option.Command == "*" || option.Command == command)) return &option;
  return nullptr;
}

// Lists only the rows whose command equals the given one exactly; passing "*" gives the options
// shared by all commands.
std::string OptionLines(std::string_view command) {
  std::string text;
  for (const TOptionSpec& option : kOptions) {
    if (option.Command != command) continue;
    std::string left = "  " + std::string(option.Name);
    if (!option.Argument.empty()) left += " " + std::string(option.Argument);
    // Pads name and argument to 18 columns so the help texts line up: "  --log FILE" (12
    // characters) gets six spaces, while a longer one such as "  --playlist-limit N" keeps its
    // length and gets only the single space.
    if (left.size() < 18) left.resize(18, ' ');
    text += left + " " + std::string(option.Help) + "\n";
  }
  return text;
}

}  // namespace

std::span<const TOptionSpec> OptionTable() { return kOptions; }
std::span<const TCommandSpec> CommandTable() { return kCommands; }

// The match is exact, so command names are case-sensitive.
const TCommandSpec* FindCommand(std::string_view name) {
  for (const TCommandSpec& command : kCommands)
    if (command.Name == name) return &command;
  return nullptr;
}

std::string TArguments::Value(std::string_view name) const {
  const auto found = Values.find(std::string(name));
  // An option that was not given reads as empty; flags are stored with an empty value too, so this
  // cannot tell a flag from an absent option.
  return found == Values.end() ? std::string() : found->second;
}

// Returns nullopt with the error set at the first problem. On success Help or Version may be set
// with no command, so callers check them before using Command.
std::optional<TArguments> ParseArguments(std::span<const std::string> args, std::string& error) {
  TArguments parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a plain word, as does every word after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      // The first plain word must be a known command even after "--": in "mediaconv-cli -- convert
      // a", convert is still read as the command.
      if (parsed.Command.empty()) {
        if (!FindCommand(arg)) {
          error = "unknown command '" + arg + "'";
          return std::nullopt;
        }
        parsed.Command = arg;
      } else {
        parsed.Operands.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "-h" is matched before the table lookup, so it works before the command as well.
    if (arg == "-h") {
      parsed.Help = true;
      continue;
    }
    // "--out=DIR" splits at the first "=", so a value may itself contain "=".
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const TOptionSpec* option = FindOption(parsed.Command, name);
    if (!option) {
      // With no command yet, an option that no "*" row knows is reported with the hint that
      // options follow the command.
      error = parsed.Command.empty() && name != "--log" && name != "--help"
                  ? "unknown option '" + name + "' (options follow the command)"
                  : "unknown option '" + name + "'" +
                        (parsed.Command.empty() ? std::string() : " for " + parsed.Command);
      return std::nullopt;
    }
    if (option->Name == "--help") {
      parsed.Help = true;
      continue;
    }
    if (option->Name == "--version") {
      parsed.Version = true;
      continue;
    }
    std::string value;
    if (option->Argument.empty()) {
      if (equals != std::string::npos) {
        error = "option '" + name + "' takes no value";
        return std::nullopt;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken as the value even when it starts with "-": "--out -x" sets the
      // output folder to "-x".
      value = args[++i];
    } else {
      error = "option '" + name + "' needs " + std::string(option->Argument);
      return std::nullopt;
    }
    // An empty value, as from "--out=" or an empty next word, counts as missing.
    if (!option->Argument.empty() && value.empty()) {
      error = "option '" + name + "' needs " + std::string(option->Argument);
      return std::nullopt;
    }
    // A repeated option keeps its last value.
    parsed.Values[name] = value;
  }
  // Help and version requests skip the command and operand checks, so "mediaconv-cli --help" works
  // on its own.
  if (parsed.Help || parsed.Version) return parsed;
  if (parsed.Command.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  // Cannot be null: the command was checked against the table when it was stored.
  const TCommandSpec* command = FindCommand(parsed.Command);
  if (command->NeedsOperands && parsed.Operands.empty()) {
    std::string_view operand = command->Operands;
    operand = operand.substr(0, operand.find("..."));
    error = parsed.Command + " needs at least one " + std::string(operand);
    return std::nullopt;
  }
  // "presets x" fails with "presets takes no operand: 'x'".
  if (!command->NeedsOperands && !parsed.Operands.empty()) {
    error = parsed.Command + " takes no operand: '" + parsed.Operands.front() + "'";
    return std::nullopt;
  }
  return parsed;
}

std::string UsageText() {
  std::string text =
      "usage: mediaconv-cli <command> [options] [FILE...]\n"
      "\n"
      "commands:\n";
  for (const TCommandSpec& command : kCommands) {
    std::string name = "  " + std::string(command.Name);
    // Command names are padded to 12 columns before their summaries.
    name.resize(12, ' ');
    text += name + std::string(command.Summary) + "\n";
  }
  text +=
      "\n"
      "options of every command:\n" +
      OptionLines("*") +
      "\n"
      "mediaconv-cli <command> --help shows the options of a command.\n";
  return text;
}

std::string CommandHelpText(const TCommandSpec& command) {
  std::string text = "usage: mediaconv-cli " + std::string(command.Name) + " [options]";
  if (!command.Operands.empty()) text += " " + std::string(command.Operands);
  // The command's own options are listed before the ones every command takes.
  text += "\n\n" + std::string(command.Summary) + ".\n\n" + std::string(command.Details) + "\noptions:\n" +
          OptionLines(command.Name) + OptionLines("*");
  return text;
}

}  // namespace mediaconv::cli
