#pragma once
#include <string>
#include <vector>

namespace mediaconv::wizard {

// What the window's command line asks for.
enum TCommandAction { caRun, caHelp, caVersion, caError };

struct TCommandLine {
  TCommandAction Action = caRun;
  std::vector<std::string> Files;
  std::string Error;  // caError: what was wrong
};

// The arguments after the program's name, once the toolkit has taken its own
// options. "--" ends the options; a name after it is a file even when it
// begins with "-". A lone "-" is a file name too.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Whether the arguments ask for help or the version: answered before a
// window system is needed.
TCommandAction InformationRequest(const std::vector<std::string>& arguments);

std::string HelpText(const std::string& program);
// "mediaconv 0.1.0", and the edition with its version when there is one.
std::string VersionText(const std::string& programVersion, const std::string& edition,
                        const std::string& editionVersion);

}  // namespace mediaconv::wizard
