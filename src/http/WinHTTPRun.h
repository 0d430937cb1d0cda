#pragma once
// One run of the transfer component: a copy of the properties taken at its
// start and the run state. The worker owns it while it works; the main
// thread reads it in the handlers (while the worker waits) and after the
// worker let go.
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/CurlHandles.h"
#include "http/CustomWinHTTP.h"
#include "http/HttpUrl.h"

namespace mediaconv::http {

// A Content-Range value: bytes First..Last of Total (0: not named, "*").
struct TContentRange {
  uint64_t First = 0;
  uint64_t Last = 0;
  uint64_t Total = 0;
};
// "bytes 100-199/200"; nothing when the value is not such a range.
std::optional<TContentRange> ParseContentRange(std::string_view text);

// Raised on the worker at an abort check that finds a stop requested.
struct TRunAborted {};

class TWinHTTPRun {
 public:
  TWinHTTPRun(TCustomWinHTTP& owner, const TWinHTTPProperties& settings, const TWinHTTPEvents& events);

  // The work, on the worker; raises TRunAborted when a stop was requested.
  void Work(TEventWinThread& thread);
  // Any thread: the run stops at once, even in a name lookup or a connect;
  // it then ends as aborted.
  void Interrupt();
  TCustomWinHTTP& Owner() const { return owner_; }
  // Closes the network handles.
  void CloseHandles();
  // Sets failure (and, where it has none yet, lastError) from how the run
  // ended, before the end-of-run report.
  void Classify();

  TWinHTTPProperties settings;
  // Set when the run started: which main-thread events are bound.
  bool hasProgress = false;
  bool hasHeaderInfo = false;
  bool hasPasswordRequest = false;
  bool hasProxyAuthentication = false;
  // The worker-side events, copied because they run off the main thread.
  TWinHTTPBeforeSendRequestEvent onBeforeSendRequest;
  TWinHTTPRedirectedEvent onRedirected;
  TWinHTTPStatusEvent onStatus;

  int status = kHttpNoResponse;
  uint64_t dataSize = 0;
  uint64_t bytesRead = 0;
  std::string contentType;
  std::chrono::steady_clock::time_point startTick;
  int64_t elapsedTime = 0;
  int64_t estimatedTimeLeft = 0;
  uint8_t percentsDone = 0;
  float transferRate = -1;

  std::unique_ptr<TStream> stream;
  TWinHTTPFileStream* file = nullptr;  // the stream when it is the output file
  std::string outputFileName;          // of the opened output file
  bool fileOpened = false;
  bool noStream = false;  // the output file could not be created
  bool continueDownload = true;
  bool tryAgain = false;
  bool readFailed = false;
  bool aborted = false;  // the abort was performed; no end-of-run report
  std::atomic<bool> deleteOnAbort{false};
  std::string lastError;
  TTransferFailure failure = tfNone;
  std::string finalHeaders;  // of the answer whose body was read
  std::string validator;     // of that answer: a strong ETag, else Last-Modified

  bool Succeeded() const;
  void ComputeStatistics();

 private:
  void CheckAbort();
  // Raises an event that runs on the worker itself, unless the run was
  // stopped from outside.
  template <typename TRaise>
  void RaiseOnWorker(TRaise&& raise) {
    std::scoped_lock lock(workerEventMutex_);
    if (!interrupted_) raise();
  }
  bool StopWanted() const;
  void Fail(TTransferFailure kind, std::string text);
  void Status(int code);
  bool LocalFile(const TUrlParts& parts);
  bool SetUpRequest(const TUrlParts& parts);
  void AddRequestHeaders();
  void Send();
  // One transfer on the private multi handle, woken by Interrupt.
  CURLcode Perform();
  void TimedOut();
  bool StoreBlocks(const char* data, size_t size);
  bool StoreBlock(const char* data, size_t size);
  bool FlushBlock();
  // After the headers of the final response: the steps up to the body.
  // False stops the transfer.
  bool HeadersDone();
  bool AskCredentials();
  void ChooseOutput();
  // A header of the latest response; empty when absent.
  std::string Header(const char* name) const;
  // Whether a 206 answer is the range asked, whole: it starts where asked,
  // ends at the file's end (or the end asked), names the total and its
  // length matches; when not, fails the run with the reason.
  bool PartialAnswerFits();
  bool FollowsRedirect(std::string& newUrl);
  // Whether this block raises OnProgress (the first one always does).
  bool ProgressDue();
  bool CheckStall(curl_off_t downloaded, curl_off_t uploaded);
  bool TooLarge(uint64_t size);

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* context);
  static size_t OnBody(char* data, size_t size, size_t count, void* context);
  static int OnTransferInfo(void* context, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                            curl_off_t ulNow);
  static curl_socket_t OnOpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address);
  static int OnPrerequest(void* context, char* primaryIp, char* localIp, int primaryPort, int localPort);
  size_t HeaderLine(const char* data, size_t size);
  size_t Body(const char* data, size_t size);

  TCustomWinHTTP& owner_;
  TEventWinThread* thread_ = nullptr;
  TCurlEasy curl_;
  TCurlMulti multi_;  // guarded by multiMutex_ against Interrupt
  std::mutex multiMutex_;
  std::atomic<bool> interrupted_{false};
  std::mutex workerEventMutex_;
  TCurlSlist headers_;
  std::vector<char> errorBuffer_;
  std::exception_ptr callbackError_;
  bool stopSeen_ = false;  // a callback saw the stop request
  size_t blockSize_ = 4096;
  std::vector<char> block_;  // the part of a block received so far

  std::string rawHeaders_;
  int responseCode_ = kHttpNoResponse;
  bool headersProcessed_ = false;
  bool responseStarted_ = false;
  int redirects_ = 0;
  // Why the last redirect was not followed: the scheme it led to, or too many.
  std::string refusedScheme_;
  bool tooManyRedirects_ = false;

  std::chrono::steady_clock::time_point lastActivity_;
  std::chrono::steady_clock::time_point lastProgress_{};
  curl_off_t lastDownloaded_ = 0;
  curl_off_t lastUploaded_ = 0;
  bool timedOut_ = false;  // a receive or send time-out of Timeouts
};

}  // namespace mediaconv::http
