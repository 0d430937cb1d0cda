/*
 * Reads the program's arguments and writes its help and version texts. ParseCommandLine returns
 * one action plus the files to open. InformationRequest scans only for help or version, even past
 * an unknown option.
 */
#include "wizard/CommandLine.h"

namespace mediaconv::wizard {
namespace {

TCommandAction OptionAction(const std::string& argument) {
  if (argument == "-h" || argument == "--help") return caHelp;
  if (argument == "--version") return caVersion;
  return caError;
}

// A lone "-" is not an option, so it is kept as a file name.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  TCommandLine line;
  // After "--", every argument is a file, even one that starts with '-'.
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && IsOption(argument)) {
      const TCommandAction action = OptionAction(argument);
      // An unknown option ends the whole parse with an error and no files.
      if (action == caError) return {caError, {}, "unknown option '" + argument + "'"};
      // The first request wins; files named with it are not opened.
      if (line.Action == caRun) line.Action = action;
    } else {
      line.Files.push_back(argument);
    }
  }
  // A help or version request opens nothing.
  if (line.Action != caRun) line.Files.clear();
  return line;
}

// Unlike ParseCommandLine, an unknown option does not stop the scan: "--bogus --help" gives
// caHelp.
TCommandAction InformationRequest(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    const TCommandAction action = IsOption(argument) ? OptionAction(argument) : caRun;
    if (action == caHelp || action == caVersion) return action;
  }
  return caRun;
}

std::string HelpText(const std::string& program) {
  return "Usage: " + program +
         " [OPTION]... [FILE]...\n"
         "Convert audio and video files, or download videos, step by step in a window.\n"
         "The files named are put on the list of files to convert; when a window of the\n"
         "same edition is already open for this user, they are added there instead.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --         end of the options: every name after it is a file\n";
}

std::string VersionText(const std::string& programVersion, const std::string& edition,
                        const std::string& editionVersion) {
  std::string text = "mediaconv " + programVersion + "\n";
  // The edition line only appears when an edition is named; its version follows after a space when
  // given.
  if (!edition.empty()) text += edition + (editionVersion.empty() ? "" : " " + editionVersion) + "\n";
  return text;
}

}  // namespace mediaconv::wizard
