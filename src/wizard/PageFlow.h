#pragma once
#include <string_view>
#include <vector>

#include "wizard/PageSetUp.h"

namespace mediaconv::wizard {

// What the user did: one of the bottom buttons (or its key), the summary's
// convert link, or files handed over by a second start of the program.
enum TFlowEvent { feBack, feNext, feExit, feConvertDownloaded, feFilesHandedOver };

// The mode page's choice when Next is pressed.
enum TModeChoice { mcNone, mcDownload, mcConvert };

// What the window carries out, in order. An ask whose answer is No and a
// check that does not hold end the steps.
enum TFlowAction {
  faAsk,    // Text: a question with Yes and No
  faCheck,  // Check must hold, else the notice Text
  faShowPage,
  faGoToStartPage,
  faSetUpPage,
  faChooseConvert,  // the mode page's convert choice
  faLoadOutputPage,
  faSaveOutputPage,
  faLoadLinkPage,
  faSaveLinkPage,
  faLoadCompletionOptions,
  faClearFiles,
  faClearProgressList,
  faClearLinks,
  faClearDownloadList,
  faClearDownloadedFiles,
  faStartConversion,  // queued: Step3 is drawn before the run begins
  faStopConversion,
  faStartDownload,
  faAbortDownload,
  faAddDownloadedFiles,
  faAddHandedFiles,   // the files handed over (none: nothing)
  faKeepHandedFiles,  // a run is going: they wait for its end
  faCloseWindow,
};

// What a check asks of the window.
enum TFlowCheck {
  fcNone,
  fcHasFiles,
  fcOutputFolderAbsolute,
  fcOutputFolderReady,  // exists or could be created
  fcHasLinks,
  fcDownloadFolderAbsolute,
  fcDownloadFolderReady,
  fcHasDownloadedFiles,
};

struct TFlowStep {
  TFlowAction Action;
  TWizardPage Page = kPageCount;  // faShowPage
  TFlowCheck Check = fcNone;      // faCheck
  std::string_view Text;          // faAsk, faCheck

  bool operator==(const TFlowStep&) const = default;
};

// What the flow needs to know beyond the page.
struct TFlowContext {
  bool Download = false;  // the edition offers download mode (its start page is Mode)
  TModeChoice Choice = mcNone;
};

// The steps of an event on a page; none when the event does nothing there.
std::vector<TFlowStep> PageFlow(TWizardPage page, TFlowEvent event, const TFlowContext& context);

// The notice of a typed folder that is not a full path.
inline constexpr const char* kRelativeFolderNotice =
    "Please type the full path of the folder, beginning with \"/\" or \"~\".";

}  // namespace mediaconv::wizard
