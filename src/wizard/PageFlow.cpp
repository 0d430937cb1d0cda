/*
 * Decides what the wizard does for each button or hand-over event. A fixed table maps a page, an
 * event and a condition on the edition or the mode choice to a list of steps, and PageFlow returns
 * the steps of the first row that fits. Rows are searched from the top, so their order is part of
 * the rules: the handed-over rows for Step3, Step4, Step6 and Step7 come before the row for every
 * page. The caller carries out the returned steps in order; this file only chooses them.
 */
#include "wizard/PageFlow.h"

#include <algorithm>

#include "wizard/WizardTexts.h"

namespace mediaconv::wizard {
namespace {

// When a row applies beyond its page and event.
enum TWhen { whAlways, whDownloadEdition, whConvertEdition, whDownloadChosen, whConvertChosen };

// One rule of the table; a row fits only when its page (or the wildcard), its event and its
// condition all match.
struct TFlowRow {
  TWizardPage page;  // kPageCount: every page not named in an earlier row
  TFlowEvent event;
  TWhen when;
  std::vector<TFlowStep> steps;
};

// The step builders fill unused fields with kPageCount and fcNone, the same defaults TFlowStep
// declares, so steps built here compare equal to steps built by hand.
constexpr TFlowStep Ask(std::string_view question) { return {faAsk, kPageCount, fcNone, question}; }
constexpr TFlowStep Check(TFlowCheck check, std::string_view notice) {
  return {faCheck, kPageCount, check, notice};
}
constexpr TFlowStep Show(TWizardPage page) { return {faShowPage, page, fcNone, {}}; }
constexpr TFlowStep Do(TFlowAction action) { return {action, kPageCount, fcNone, {}}; }

// The first row that matches decides; a page and event without a row do nothing.
// clang-format off
const std::vector<TFlowRow> kFlow{
    {wpMode, feNext, whDownloadChosen, {Show(wpStep5), Do(faLoadLinkPage), Do(faSetUpPage)}},
    {wpMode, feNext, whConvertChosen, {Show(wpStep1)}},
    {wpStep1, feNext, whAlways, {Check(fcHasFiles, kAddFilesNotice), Show(wpStep2), Do(faLoadOutputPage)}},
    {wpStep2, feNext, whAlways, {Do(faSaveOutputPage), Check(fcOutputFolderAbsolute, kRelativeFolderNotice),
                                 Check(fcOutputFolderReady, kFolderNotice), Show(wpStep3),
                                 Do(faLoadCompletionOptions), Do(faStartConversion)}},
    {wpStep4, feNext, whAlways, {Do(faClearFiles), Do(faClearProgressList), Do(faGoToStartPage),
                                 Do(faAddHandedFiles)}},
    {wpStep5, feNext, whAlways, {Do(faSaveLinkPage), Check(fcHasLinks, kAddLinksNotice),
                                 Check(fcDownloadFolderAbsolute, kRelativeFolderNotice),
                                 Check(fcDownloadFolderReady, kFolderNotice), Show(wpStep6),
                                 Do(faClearDownloadedFiles), Do(faStartDownload)}},
    {wpStep7, feNext, whAlways, {Do(faClearLinks), Do(faClearDownloadList), Do(faGoToStartPage),
                                 Do(faAddHandedFiles)}},

    {wpStep1, feBack, whAlways, {Ask(kCancelAndBackQuestion), Do(faClearFiles), Do(faGoToStartPage)}},
    {wpStep2, feBack, whAlways, {Show(wpStep1)}},
    {wpStep5, feBack, whAlways, {Ask(kCancelAndBackQuestion), Do(faClearLinks), Do(faGoToStartPage)}},

    {wpStep1, feExit, whDownloadEdition, {Ask(kCancelQuestion), Do(faClearFiles), Do(faGoToStartPage)}},
    {wpStep1, feExit, whConvertEdition, {Ask(kQuitQuestion), Do(faCloseWindow)}},
    {wpStep2, feExit, whAlways, {Ask(kCancelQuestion), Do(faClearFiles), Do(faGoToStartPage)}},
    {wpStep3, feExit, whAlways, {Ask(kCancelConversionQuestion), Do(faStopConversion), Do(faSetUpPage)}},
    {wpStep5, feExit, whAlways, {Ask(kCancelQuestion), Do(faClearLinks), Do(faGoToStartPage)}},
    {wpStep6, feExit, whAlways, {Ask(kCancelDownloadQuestion), Do(faAbortDownload)}},
    {wpMode, feExit, whAlways, {Ask(kQuitQuestion), Do(faCloseWindow)}},
    {wpStep4, feExit, whAlways, {Ask(kQuitQuestion), Do(faCloseWindow)}},
    {wpStep7, feExit, whAlways, {Ask(kQuitQuestion), Do(faCloseWindow)}},

    {wpStep7, feConvertDownloaded, whAlways, {Check(fcHasDownloadedFiles, kNoDownloadNotice), Show(wpStep1),
                                              Do(faAddDownloadedFiles)}},

    // Files from a second start: a run finishes first; a summary is left as
    // Finish leaves it; elsewhere they join the file list at once.
    {wpStep3, feFilesHandedOver, whAlways, {Do(faKeepHandedFiles)}},
    {wpStep6, feFilesHandedOver, whAlways, {Do(faKeepHandedFiles)}},
    {wpStep4, feFilesHandedOver, whAlways, {Do(faClearFiles), Do(faClearProgressList), Do(faChooseConvert),
                                            Show(wpStep1), Do(faAddHandedFiles)}},
    {wpStep7, feFilesHandedOver, whAlways, {Do(faClearLinks), Do(faClearDownloadList), Do(faChooseConvert),
                                            Show(wpStep1), Do(faAddHandedFiles)}},
    {kPageCount, feFilesHandedOver, whAlways, {Do(faChooseConvert), Show(wpStep1), Do(faAddHandedFiles)}},
};
// clang-format on

bool Applies(TWhen when, const TFlowContext& context) {
  // Edition conditions read Download and choice conditions read Choice. With Download true and
  // Choice mcConvert, whDownloadEdition and whConvertChosen hold, while whConvertEdition and
  // whDownloadChosen do not.
  switch (when) {
    case whAlways:
      return true;
    case whDownloadEdition:
      return context.Download;
    case whConvertEdition:
      return !context.Download;
    case whDownloadChosen:
      return context.Choice == mcDownload;
    case whConvertChosen:
      return context.Choice == mcConvert;
  }
  // Reached only by a value outside the enum; such a row never fits.
  return false;
}

}  // namespace

// Worked cases: Step3 with feFilesHandedOver meets its own row first and gets faKeepHandedFiles
// alone. Step2 with the same event has no row of its own, so it falls to the last row, which
// chooses convert and shows Step1. Step3 with feNext fits no row and gets an empty list.
std::vector<TFlowStep> PageFlow(TWizardPage page, TFlowEvent event, const TFlowContext& context) {
  const auto row = std::find_if(kFlow.begin(), kFlow.end(), [&](const TFlowRow& r) {
    // A kPageCount page fits any page, which is why that row has to stay below every row that
    // names a page for the same event.
    return (r.page == page || r.page == kPageCount) && r.event == event && Applies(r.when, context);
  });
  if (row == kFlow.end()) return {};
  // The steps are returned by value, so the caller may change them without touching the table.
  return row->steps;
}

}  // namespace mediaconv::wizard
