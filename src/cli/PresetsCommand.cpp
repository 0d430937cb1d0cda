/*
 * Lists the presets of every format, optionally narrowed by --class and --format, and marks with *
 * the preset a conversion would use. Both filters are checked before the log file opens, and a
 * format outside the named class is a usage error. Formats print in AllFormats order with a blank
 * line between them, each headed by its class, name, extension and preset count.
 */
#include <cstdio>

#include "cli/Commands.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/SelectionState.h"

namespace mediaconv::cli {

int RunPresets(const TArguments& args, TCliContext& context) {
  using namespace profiles;
  const TClassInfo* onlyClass = nullptr;
  if (args.Has("--class")) {
    onlyClass = FindClassByName(args.Value("--class"));
    if (!onlyClass) return UsageError(context, "unknown class '" + args.Value("--class") + "'", "presets");
  }
  const TFormatInfo* onlyFormat = nullptr;
  if (args.Has("--format")) {
    onlyFormat = FindFormatByName(args.Value("--format"));
    if (!onlyFormat) return UsageError(context, "unknown format '" + args.Value("--format") + "'", "presets");
    // With both filters given, the format must belong to the class, or nothing could be listed.
    if (onlyClass && onlyFormat->ClassId != onlyClass->ClassId)
      return UsageError(
          context,
          "format " + std::string(onlyFormat->Name) + " is not of class " + std::string(onlyClass->Name),
          "presets");
  }

  if (const int status = OpenLogFile(context, {}, "presets"); status != kExitOk) return status;
  TSelectionState selection(context.Defaults.Settings);
  bool first = true;
  for (const TFormatInfo& format : AllFormats()) {
    if (onlyClass && format.ClassId != onlyClass->ClassId) continue;
    // This compares pointers, so only the one catalogue entry that FindFormatByName returned
    // passes.
    if (onlyFormat && &format != onlyFormat) continue;
    if (!first) context.Console.Out("");
    first = false;
    const TClassInfo& formatClass = *FindClass(format.ClassId);
    context.Console.Out(std::string(formatClass.Name) + " " + std::string(format.Name) + " (" +
                        std::string(format.Extension) + "), " + std::to_string(format.Captions.size()) +
                        " presets");
    // What convert uses: an index beyond the list falls back to the default.
    const int32_t current = PresetInUse(format, selection.PresetIndex(format));
    for (size_t index = 0; index < format.Captions.size(); ++index) {
      char prefix[32];
      // The prefix is the marker, the index right-aligned in three columns, then two spaces: the
      // preset in use at index 3 gives "*  3  " before its caption.
      std::snprintf(prefix, sizeof prefix, "%s%3zu  ", static_cast<int32_t>(index) == current ? "*" : " ",
                    index);
      context.Console.Out(prefix + std::string(format.Captions[index]));
    }
  }
  return kExitOk;
}

}  // namespace mediaconv::cli
