/*
 * Tests PageFlow, which turns a page, an event and a context into an ordered list of steps.
 * Outcome folds those steps into what a user would see if every question were answered Yes and
 * every check passed. The table compares that view case by case. ForEveryEvent then runs every
 * page, event and context through rules that hold in every case: a question comes before any
 * change, a check comes before any change other than saving the page, and a run starts only after
 * its page is shown. It also checks that handed files only get kept while a run is going.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "wizard/PageFlow.h"
#include "wizard/WizardTexts.h"

using namespace mediaconv::wizard;

namespace {

// What a user sees of an event's steps when every question is answered Yes
// and every check holds.
struct TOutcome {
  std::string question;              // empty: none asked
  std::vector<std::string> notices;  // the checks' notices, in order
  std::optional<TWizardPage> page;   // where it lands; none: stays
  bool startPage = false;
  std::set<TFlowAction> done;  // every other action
};

// If several steps ask or show a page, the last one wins. Notices keep their order; the set of
// other actions loses order and duplicates.
TOutcome Outcome(const std::vector<TFlowStep>& steps) {
  TOutcome outcome;
  for (const TFlowStep& step : steps) {
    if (step.Action == faAsk)
      outcome.question = std::string(step.Text);
    else if (step.Action == faCheck)
      outcome.notices.emplace_back(step.Text);
    else if (step.Action == faShowPage)
      outcome.page = step.Page;
    else if (step.Action == faGoToStartPage)
      outcome.startPage = true;
    else
      outcome.done.insert(step.Action);
  }
  return outcome;
}

// Inputs first (page, event, context), then the expected fields of TOutcome in the same order.
// `name` becomes the gtest case name, so it may hold only letters, digits and underscores.
struct TFlowCase {
  const char* name;
  TWizardPage page;
  TFlowEvent event;
  TFlowContext context;
  std::string question;
  std::vector<std::string> notices;
  std::optional<TWizardPage> landsOn;
  bool startPage;
  std::set<TFlowAction> done;
};

void PrintTo(const TFlowCase& c, std::ostream* out) { *out << c.name; }

// The first field says whether the download mode exists; both contexts have no mode chosen yet.
const TFlowContext kDownload{true, mcNone};
const TFlowContext kConvertOnly{false, mcNone};

class PageFlowTable : public testing::TestWithParam<TFlowCase> {};

TEST_P(PageFlowTable, AsksChecksLandsAndClears) {
  const TFlowCase& c = GetParam();
  const TOutcome outcome = Outcome(PageFlow(c.page, c.event, c.context));
  EXPECT_EQ(outcome.question, c.question);
  EXPECT_EQ(outcome.notices, c.notices);
  EXPECT_EQ(outcome.page, c.landsOn);
  EXPECT_EQ(outcome.startPage, c.startPage);
  EXPECT_EQ(outcome.done, c.done);
}

const std::string kNone;

// Each case reads as: name, page, event, context, question, notices, landing page, whether it goes
// to the start page, and the other actions. For example, FilesBack asks kCancelAndBackQuestion,
// then clears the files and goes to the start page. OutputBack returns to the files page without
// asking or clearing anything.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageFlowTable,
    testing::Values(
        TFlowCase{"ModeNextToLinks",
                  wpMode,
                  feNext,
                  {true, mcDownload},
                  kNone,
                  {},
                  wpStep5,
                  false,
                  {faLoadLinkPage, faSetUpPage}},
        TFlowCase{"ModeNextToFiles", wpMode, feNext, {true, mcConvert}, kNone, {}, wpStep1, false, {}},
        TFlowCase{"ModeNextWithoutChoice", wpMode, feNext, {true, mcNone}, kNone, {}, {}, false, {}},
        TFlowCase{"FilesNext",
                  wpStep1,
                  feNext,
                  kDownload,
                  kNone,
                  {kAddFilesNotice},
                  wpStep2,
                  false,
                  {faLoadOutputPage}},
        TFlowCase{"OutputNext",
                  wpStep2,
                  feNext,
                  kDownload,
                  kNone,
                  {kRelativeFolderNotice, kFolderNotice},
                  wpStep3,
                  false,
                  {faSaveOutputPage, faLoadCompletionOptions, faStartConversion}},
        TFlowCase{"ProgressNext", wpStep3, feNext, kDownload, kNone, {}, {}, false, {}},
        TFlowCase{"SummaryFinish",
                  wpStep4,
                  feNext,
                  kDownload,
                  kNone,
                  {},
                  {},
                  true,
                  {faClearFiles, faClearProgressList, faAddHandedFiles}},
        TFlowCase{"LinksDownload",
                  wpStep5,
                  feNext,
                  kDownload,
                  kNone,
                  {kAddLinksNotice, kRelativeFolderNotice, kFolderNotice},
                  wpStep6,
                  false,
                  {faSaveLinkPage, faClearDownloadedFiles, faStartDownload}},
        TFlowCase{"DownloadingNext", wpStep6, feNext, kDownload, kNone, {}, {}, false, {}},
        TFlowCase{"DownloadSummaryFinish",
                  wpStep7,
                  feNext,
                  kDownload,
                  kNone,
                  {},
                  {},
                  true,
                  {faClearLinks, faClearDownloadList, faAddHandedFiles}},

        TFlowCase{
            "FilesBack", wpStep1, feBack, kDownload, kCancelAndBackQuestion, {}, {}, true, {faClearFiles}},
        TFlowCase{"OutputBackKeepsTheChoices", wpStep2, feBack, kDownload, kNone, {}, wpStep1, false, {}},
        TFlowCase{
            "LinksBack", wpStep5, feBack, kDownload, kCancelAndBackQuestion, {}, {}, true, {faClearLinks}},
        TFlowCase{"ModeBack", wpMode, feBack, kDownload, kNone, {}, {}, false, {}},
        TFlowCase{"ProgressBack", wpStep3, feBack, kDownload, kNone, {}, {}, false, {}},
        TFlowCase{"SummaryBack", wpStep4, feBack, kDownload, kNone, {}, {}, false, {}},

        TFlowCase{"FilesCancel", wpStep1, feExit, kDownload, kCancelQuestion, {}, {}, true, {faClearFiles}},
        TFlowCase{"FilesExitWithoutDownload",
                  wpStep1,
                  feExit,
                  kConvertOnly,
                  kQuitQuestion,
                  {},
                  {},
                  false,
                  {faCloseWindow}},
        TFlowCase{"OutputCancel", wpStep2, feExit, kDownload, kCancelQuestion, {}, {}, true, {faClearFiles}},
        TFlowCase{"ProgressCancel",
                  wpStep3,
                  feExit,
                  kDownload,
                  kCancelConversionQuestion,
                  {},
                  {},
                  false,
                  {faStopConversion, faSetUpPage}},
        TFlowCase{"LinksCancel", wpStep5, feExit, kDownload, kCancelQuestion, {}, {}, true, {faClearLinks}},
        TFlowCase{"DownloadingCancel",
                  wpStep6,
                  feExit,
                  kDownload,
                  kCancelDownloadQuestion,
                  {},
                  {},
                  false,
                  {faAbortDownload}},
        TFlowCase{"ModeExit", wpMode, feExit, kDownload, kQuitQuestion, {}, {}, false, {faCloseWindow}},
        TFlowCase{"SummaryExit", wpStep4, feExit, kDownload, kQuitQuestion, {}, {}, false, {faCloseWindow}},
        TFlowCase{
            "DownloadSummaryExit", wpStep7, feExit, kDownload, kQuitQuestion, {}, {}, false, {faCloseWindow}},

        TFlowCase{"ConvertDownloaded",
                  wpStep7,
                  feConvertDownloaded,
                  kDownload,
                  kNone,
                  {kNoDownloadNotice},
                  wpStep1,
                  false,
                  {faAddDownloadedFiles}},
        TFlowCase{
            "ConvertDownloadedElsewhere", wpStep4, feConvertDownloaded, kDownload, kNone, {}, {}, false, {}},

        TFlowCase{"HandedOverDuringConversion",
                  wpStep3,
                  feFilesHandedOver,
                  kDownload,
                  kNone,
                  {},
                  {},
                  false,
                  {faKeepHandedFiles}},
        TFlowCase{"HandedOverDuringDownload",
                  wpStep6,
                  feFilesHandedOver,
                  kDownload,
                  kNone,
                  {},
                  {},
                  false,
                  {faKeepHandedFiles}},
        TFlowCase{"HandedOverOnMode",
                  wpMode,
                  feFilesHandedOver,
                  kDownload,
                  kNone,
                  {},
                  wpStep1,
                  false,
                  {faChooseConvert, faAddHandedFiles}},
        TFlowCase{"HandedOverOnOutput",
                  wpStep2,
                  feFilesHandedOver,
                  kDownload,
                  kNone,
                  {},
                  wpStep1,
                  false,
                  {faChooseConvert, faAddHandedFiles}},
        TFlowCase{"HandedOverOnSummary",
                  wpStep4,
                  feFilesHandedOver,
                  kDownload,
                  kNone,
                  {},
                  wpStep1,
                  false,
                  {faClearFiles, faClearProgressList, faChooseConvert, faAddHandedFiles}},
        TFlowCase{"HandedOverOnDownloadSummary",
                  wpStep7,
                  feFilesHandedOver,
                  kDownload,
                  kNone,
                  {},
                  wpStep1,
                  false,
                  {faClearLinks, faClearDownloadList, faChooseConvert, faAddHandedFiles}}),
    [](const testing::TestParamInfo<TFlowCase>& info) { return std::string(info.param.name); });

// Every page, event and context the window can meet.
template <typename F>
void ForEveryEvent(F check) {
  // Thirty calls per page: five events, with and without download, and three mode choices.
  for (int page = wpMode; page < kPageCount; ++page)
    for (TFlowEvent event : {feBack, feNext, feExit, feConvertDownloaded, feFilesHandedOver})
      for (bool download : {false, true})
        for (TModeChoice choice : {mcNone, mcDownload, mcConvert})
          check(TWizardPage(page), event, PageFlow(TWizardPage(page), event, {download, choice}));
}

// Only asking and checking leave things untouched; every other action, showing a page included,
// counts as a change.
bool ChangesSomething(TFlowAction action) { return action != faAsk && action != faCheck; }

// Once any change step has appeared, a later faAsk fails the test. This ensures that answering No
// can never leave a half-done change behind.
TEST(PageFlow, AQuestionComesBeforeAnyChange) {
  ForEveryEvent([](TWizardPage page, TFlowEvent event, const std::vector<TFlowStep>& steps) {
    bool changed = false;
    for (const TFlowStep& step : steps) {
      if (step.Action == faAsk) {
        EXPECT_FALSE(changed) << "page " << page << " event " << event;
      }
      changed = changed || ChangesSomething(step.Action);
    }
  });
}

// Saving the page's own fields is not counted as a change. This allows OutputNext to save with
// faSaveOutputPage and still check after it. Every check must carry notice text.
TEST(PageFlow, AFailedCheckLeavesThePageAsItWas) {
  // Only the page's own choices are saved before they are checked.
  ForEveryEvent([](TWizardPage page, TFlowEvent event, const std::vector<TFlowStep>& steps) {
    bool changed = false;
    for (const TFlowStep& step : steps) {
      if (step.Action == faCheck) {
        EXPECT_FALSE(changed) << "page " << page << " event " << event;
        EXPECT_FALSE(step.Text.empty());
      }
      const bool saves = step.Action == faSaveOutputPage || step.Action == faSaveLinkPage;
      changed = changed || (ChangesSomething(step.Action) && !saves);
    }
  });
}

// `shown` tracks the last page shown, and a run start must follow its own page. When an event
// lands on the conversion or download page, Next and Back there must produce no steps at all.
TEST(PageFlow, ARunStartsOnlyAfterItsPageIsShown) {
  // The page changes first, so that a second press of Next finds the run's
  // page, where Next does nothing.
  ForEveryEvent([](TWizardPage page, TFlowEvent event, const std::vector<TFlowStep>& steps) {
    std::optional<TWizardPage> shown;
    for (const TFlowStep& step : steps) {
      if (step.Action == faShowPage) shown = step.Page;
      if (step.Action == faStartConversion) {
        EXPECT_EQ(shown, wpStep3) << "page " << page;
      }
      if (step.Action == faStartDownload) {
        EXPECT_EQ(shown, wpStep6) << "page " << page;
      }
    }
    if (shown != wpStep3 && shown != wpStep6) return;
    for (TFlowEvent again : {feNext, feBack}) {
      EXPECT_TRUE(PageFlow(*shown, again, {true, mcNone}).empty()) << "event " << event;
    }
  });
}

// Every step must be faKeepHandedFiles; a page that returned no steps would also pass.
TEST(PageFlow, HandedFilesNeverInterruptARun) {
  for (TWizardPage page : {wpStep3, wpStep6})
    for (const TFlowStep& step : PageFlow(page, feFilesHandedOver, kDownload))
      EXPECT_EQ(step.Action, faKeepHandedFiles);
}

}  // namespace
