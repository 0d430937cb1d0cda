/*
 * Checks the command line parser against a table of argument lists: for each one, the action
 * chosen, the files kept, and that an error message is present exactly when the action is caError.
 * Separate tests cover InformationRequest, which only looks for help or version before "--", and
 * the help and version texts.
 */
#include <gtest/gtest.h>

#include "wizard/CommandLine.h"

using namespace mediaconv::wizard;

namespace {

struct TLineCase {
  std::vector<std::string> arguments;
  TCommandAction action;
  std::vector<std::string> files;
};

// Makes gtest name a failing case by its command line, with each argument quoted. {"b c.mp4"}
// prints as mediaconv 'b c.mp4', which keeps a space inside a name visible.
void PrintTo(const TLineCase& c, std::ostream* out) {
  *out << "mediaconv";
  for (const std::string& argument : c.arguments) *out << " '" << argument << "'";
}

class CommandLineTable : public testing::TestWithParam<TLineCase> {};

TEST_P(CommandLineTable, ActionAndFiles) {
  const TLineCase& c = GetParam();
  const TCommandLine line = ParseCommandLine(c.arguments);
  EXPECT_EQ(line.Action, c.action);
  EXPECT_EQ(line.Files, c.files);
  // Error text is required for caError and forbidden for every other action.
  EXPECT_EQ(line.Action == caError, !line.Error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTable,
    testing::Values(TLineCase{{}, caRun, {}}, TLineCase{{"a.avi", "b c.mp4"}, caRun, {"a.avi", "b c.mp4"}},
                    TLineCase{{"--help"}, caHelp, {}}, TLineCase{{"-h"}, caHelp, {}},
                    TLineCase{{"--version"}, caVersion, {}},
                    // Help asked with files: the files are not opened.
                    TLineCase{{"a.avi", "--help"}, caHelp, {}}, TLineCase{{"--version", "-h"}, caVersion, {}},
                    // After "--" every name is a file, even one that looks like an option.
                    TLineCase{{"--", "--help", "-h"}, caRun, {"--help", "-h"}},
                    TLineCase{{"a.avi", "--", "--", "-x"}, caRun, {"a.avi", "--", "-x"}},
                    TLineCase{{"-"}, caRun, {"-"}}, TLineCase{{"--frobnicate", "a.avi"}, caError, {}},
                    TLineCase{{"-x"}, caError, {}}, TLineCase{{"--help=1"}, caError, {}}));

// Only help or version change the result, and only before "--". Unlike ParseCommandLine, an option
// it does not know, such as -platform, is not an error here and gives caRun.
TEST(CommandLine, InformationIsFoundBeforeTheEndOfOptionsOnly) {
  EXPECT_EQ(InformationRequest({"a.avi", "--help"}), caHelp);
  EXPECT_EQ(InformationRequest({"--version"}), caVersion);
  EXPECT_EQ(InformationRequest({"--", "--help"}), caRun);
  EXPECT_EQ(InformationRequest({"-platform", "offscreen", "a.avi"}), caRun);
}

TEST(CommandLine, TextsNameTheOptionsAndTheEdition) {
  const std::string help = HelpText("mediaconv");
  // rfind with position 0 only matches at the start, so this is a starts-with test.
  EXPECT_EQ(help.rfind("Usage: mediaconv [OPTION]... [FILE]...\n", 0), 0u);
  for (const char* option : {"-h, --help", "--version", "--  "})
    EXPECT_NE(help.find(option), std::string::npos);
  EXPECT_EQ(VersionText("0.1.0", "Pelmora", "2.4.1"), "mediaconv 0.1.0\nPelmora 2.4.1\n");
  // With an empty edition name and version, the second line is left out entirely.
  EXPECT_EQ(VersionText("0.1.0", "", ""), "mediaconv 0.1.0\n");
}

}  // namespace
