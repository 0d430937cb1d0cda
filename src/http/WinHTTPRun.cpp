/*
 * Runs one download on a worker thread and turns its outcome into a status, byte counts and one
 * failure kind. file: links are read straight from disk. Web links get a libcurl easy handle
 * driven through a private multi handle, so Interrupt can wake it from another thread. Work calls
 * SetUpRequest, AddRequestHeaders and Send in that order, and Send repeats the transfer while a
 * credential handler asks to try again. libcurl's callbacks feed HeaderLine, HeadersDone and
 * StoreBlocks on the worker; any exception they raise is parked in callbackError_ and rethrown by
 * Send once Perform has returned. A stop, whether from Interrupt or from thread termination,
 * surfaces as TRunAborted, and Classify later maps the recorded state to a TTransferFailure.
 */
#include "http/WinHTTPRun.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "http/FileAttributes.h"

namespace mediaconv::http {

namespace {

// A body announced larger than this is not reserved in advance when no cap
// bounds it: a lying length must not claim the memory.
constexpr uint64_t kMaxPresize = uint64_t(1) << 30;
// Used both as CURLOPT_MAXREDIRS and as FollowsRedirect's own count, so that the case reaches Send
// under its own name rather than only as a libcurl error.
constexpr long kMaxRedirects = 20;
// Lower bound for libcurl's receive buffer; the transfer block size raises it, up to
// CURL_MAX_READ_SIZE.
constexpr size_t kReadSize = 64 * 1024;
// How long the worker sleeps in the multi handle at most: a stop asked
// without Interrupt is seen within this.
constexpr int kPollMs = 100;

// Strips whitespace at both ends, including the CRLF that libcurl leaves on header lines. The cast
// to unsigned char keeps isspace defined for bytes above 127.
std::string TrimLine(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return std::string(text);
}

// Only these two codes count as an answer whose body is wanted; every other 2xx is treated like an
// error status.
bool IsOk(int status) { return status == kHttpOk || status == kHttpPartialContent; }

// libcurl follows any 3xx answer that names a Location.
bool IsRedirect(int status) { return status >= kHttpMultipleChoices && status < kHttpBadRequest; }

// "16 MiB", "1 KiB", "1000 bytes".
std::string SizeText(uint64_t bytes) {
  // Picks the largest unit that divides evenly: 16777216 gives "16 MiB", 2048 gives "2 KiB", 1536
  // gives "1536 bytes". Zero falls through to "0 bytes".
  if (bytes != 0 && bytes % (uint64_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// The function-local static makes curl_global_init run once, even across threads. Its result is
// kept but not retried.
void EnsureCurlGlobal() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

// For progress, header info, password and proxy authentication, only whether a handler exists is
// recorded; those are later called through owner_. The before-send, redirected and status handlers
// are copied and called from the copies.
TWinHTTPRun::TWinHTTPRun(TCustomWinHTTP& owner, const TWinHTTPProperties& properties,
                         const TWinHTTPEvents& events)
    : settings(properties), owner_(owner) {
  hasProgress = bool(events.OnProgress);
  hasHeaderInfo = bool(events.OnHeaderInfo);
  hasPasswordRequest = bool(events.OnPasswordRequest);
  hasProxyAuthentication = bool(events.OnProxyAuthenticationRequest);
  onBeforeSendRequest = events.OnBeforeSendRequest;
  onRedirected = events.OnRedirected;
  onStatus = events.OnStatus;
}

// Needs an OK status and no read failure. When a length is known and a stream exists, exactly that
// many bytes must have arrived: a dataSize of 1000 with 600 read fails, while a dataSize of 0
// (unknown) passes whatever was read.
bool TWinHTTPRun::Succeeded() const {
  if (!IsOk(status) || readFailed) return false;
  return dataSize == 0 || !stream || bytesRead == dataSize;
}

void TWinHTTPRun::Fail(TTransferFailure kind, std::string text) {
  failure = kind;
  lastError = std::move(text);
}

// The checks run in priority order: a deliberate end, a missing output stream, success, a cause
// already named, then a guess from the status. For example, kHttpNoResponse gives
// tfHostUnreachable, and a 200 that stopped at 600 of 1000 bytes gives tfConnLost with that count
// in the text.
void TWinHTTPRun::Classify() {
  if (!continueDownload) return;  // ended on purpose, not failed
  if (noStream) {
    failure = tfLocalWrite;
    return;
  }
  if (Succeeded()) {
    failure = tfNone;
    return;
  }
  if (failure != tfNone) return;  // the cause was named where it happened
  if (status == kHttpNoResponse)
    failure = tfHostUnreachable;
  else if (IsOk(status))
    failure = tfConnLost;
  else
    failure = tfHTTPStatus;
  // Default text is written only when no earlier step wrote one. tfHostUnreachable gets none here,
  // so it keeps whatever Work or Send left.
  if (lastError.empty()) {
    if (failure == tfHTTPStatus)
      lastError = "HTTP " + std::to_string(status);
    else if (failure == tfConnLost)
      lastError = "the connection was lost after " + std::to_string(bytesRead) + " of " +
                  std::to_string(dataSize) + " bytes";
  }
}

// Example: dataSize 1000, bytesRead 250, elapsedTime 4 s gives 25 percent. The estimate is
// round(1000/250*4) - 4 = 12 s left, and the rate is 250/1024/4, about 0.061 KiB/s.
void TWinHTTPRun::ComputeStatistics() {
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTick)
          .count();
  // Whole seconds only, so during the first second the rate below is not divided and equals the
  // total KiB read.
  elapsedTime = elapsedMs / 1000;
  percentsDone = 0;
  estimatedTimeLeft = 0;
  if (dataSize != 0) {
    const double percents = std::nearbyint(double(bytesRead) * 100.0 / double(dataSize));
    // The clamp covers a body that runs past its announced length.
    percentsDone = uint8_t(std::clamp(percents, 0.0, 100.0));
    if (bytesRead != 0)
      estimatedTimeLeft = std::max<int64_t>(
          0,
          int64_t(std::nearbyint(double(dataSize) / double(bytesRead) * double(elapsedTime))) - elapsedTime);
  }
  transferRate = float(double(bytesRead) / 1024.0);
  if (elapsedTime != 0) transferRate /= float(elapsedTime);
}

// Read from libcurl callbacks as well as from the worker's own steps.
bool TWinHTTPRun::StopWanted() const { return interrupted_ || thread_->Terminated(); }

// The throw unwinds out of Work. Only when no stop is wanted does the thread's suspend check run.
void TWinHTTPRun::CheckAbort() {
  if (StopWanted()) throw TRunAborted{};
  thread_->CheckSuspended();
}

// Nothing is raised unless a status handler was given; each code goes out together with its
// StatusText.
void TWinHTTPRun::Status(int code) {
  if (onStatus) RaiseOnWorker([&] { onStatus(owner_, code, StatusText(code)); });
}

// Called from another thread. The wakeup lets Perform see the stop at once rather than after up to
// kPollMs. multi_ is checked under the same lock that SetUpRequest and CloseHandles hold while
// replacing it, so a freed handle is never woken.
void TWinHTTPRun::Interrupt() {
  {
    // Once this returns, no worker-side event runs or starts: the component
    // may be gone right after.
    std::scoped_lock events(workerEventMutex_);
    interrupted_ = true;
  }
  std::scoped_lock lock(multiMutex_);
  if (multi_) curl_multi_wakeup(multi_.get());
}

// Returns early when no easy handle was made. The easy handle is released before the multi handle,
// which is reset under multiMutex_ for Interrupt's sake.
void TWinHTTPRun::CloseHandles() {
  if (!curl_) return;
  Status(70);
  curl_.reset();
  std::scoped_lock lock(multiMutex_);
  multi_.reset();
}

// Resets the per-run fields, then checks the scheme, host, URL split and offline mode before any
// handle is made; each early return leaves its reason in lastError or failure for Classify.
void TWinHTTPRun::Work(TEventWinThread& thread) {
  thread_ = &thread;
  status = kHttpNoResponse;
  contentType.clear();
  // At least one byte, so that StoreBlocks always advances.
  blockSize_ = size_t(std::max(1, settings.TransferBufferSize));
  block_.reserve(blockSize_);
  startTick = std::chrono::steady_clock::now();
  continueDownload = true;

  const std::string url = WithScheme(settings.URL);
  const std::string scheme = SchemeOf(url);
  const bool web = scheme == "http" || scheme == "https";
  if (!web && (settings.Limits.HttpOnly || scheme != "file")) {
    Fail(tfSchemeRefused, scheme + ": links are refused");
    return;
  }
  // No failure kind is set here. status is still kHttpNoResponse, so Classify names it
  // tfHostUnreachable and keeps this text.
  if (web && !NamesHost(url)) {
    lastError = kNoHostText;
    return;
  }
  TUrlParts parts;
  const bool split = CrackUrl(url, parts);
  // Credentials written in the URL win; the settings supply them only when the URL has neither a
  // name nor a password.
  if (parts.UserName.empty() && parts.Password.empty()) {
    parts.UserName = settings.Username;
    parts.Password = settings.Password;
  }
  CheckAbort();
  // A file link is served only once the URL has split; an unsplit one falls through to the error
  // below.
  if (split && scheme == "file") {
    LocalFile(parts);
    return;
  }
  const std::string requestUrl = split ? RequestUrl(parts) : std::string();
  if (requestUrl.empty()) {
    lastError = "Cannot split the address \"" + settings.URL + "\".";
    return;
  }
  if (settings.WorkOffline) {
    // Offline means from the cache only, and there is none.
    lastError = "Working offline.";
    return;
  }
  if (!SetUpRequest(parts)) return;
  curl_easy_setopt(curl_.get(), CURLOPT_URL, requestUrl.c_str());
  CheckAbort();
  // The handler gets the raw handle and can set more options. AddRequestHeaders runs afterwards,
  // so its header list and range replace any the handler set.
  if (onBeforeSendRequest) RaiseOnWorker([&] { onBeforeSendRequest(owner_, curl_.get()); });
  AddRequestHeaders();
  Send();
  CloseHandles();
}

// A missing path or a directory becomes a 404 with zero length; otherwise the status is 200 and
// the file size stands in for Content-Length. The output is then chosen exactly as for a network
// answer.
bool TWinHTTPRun::LocalFile(const TUrlParts& parts) {
  const int fd = ::open(parts.UrlPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    status = kHttpNotFound;
    dataSize = 0;
  } else {
    status = kHttpOk;
    dataSize = uint64_t(info.st_size);
  }
  // Owns the descriptor only when it was kept open; on the failure path it is already closed, so
  // the guard holds -1.
  struct TFd {
    int fd;
    ~TFd() {
      if (fd >= 0) ::close(fd);
    }
  } const guard{status == kHttpOk ? fd : -1};
  CheckAbort();
  ChooseOutput();
  // A 404 still gets a memory stream from ChooseOutput, but nothing is read into it.
  if (!stream || status != kHttpOk) return true;
  // ChooseOutput sets tfTooLarge when the file size exceeds the memory cap.
  if (failure == tfTooLarge) {
    readFailed = true;
    return true;
  }
  std::vector<char> buffer(blockSize_);
  for (;;) {
    CheckAbort();
    const ssize_t got = ::read(guard.fd, buffer.data(), buffer.size());
    // A read error marks the run failed. End of file (0) ends cleanly, and Succeeded then compares
    // bytesRead with st_size.
    if (got < 0) readFailed = true;
    if (got <= 0) break;
    if (!StoreBlock(buffer.data(), size_t(got))) break;
    CheckAbort();
  }
  return true;
}

// Makes fresh easy and multi handles and maps the settings onto libcurl options. Each callback is
// registered with this as its context so the static trampolines reach the run. Returns false only
// when a handle cannot be made.
bool TWinHTTPRun::SetUpRequest(const TUrlParts& parts) {
  EnsureCurlGlobal();
  curl_.reset(curl_easy_init());
  {
    std::scoped_lock lock(multiMutex_);
    multi_.reset(curl_multi_init());
  }
  if (!curl_ || !multi_) {
    lastError = "Cannot open the HTTP service.";
    return false;
  }
  Status(60);
  CURL* curl = curl_.get();
  // Zeroed and sized to CURL_ERROR_SIZE, so that errorBuffer_[0] tells Send whether libcurl wrote
  // any text. The buffer must not be reallocated while the handle lives.
  errorBuffer_.assign(CURL_ERROR_SIZE, '\0');
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer_.data());
  // Keeps libcurl from using signals for its timeouts, which is required when it runs off the main
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A stop during a name lookup leaves the lookup thread to finish by
  // itself instead of waiting for it.
  curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);

  const std::string scheme = SchemeOf(parts.Scheme);
  // The first request may use only http or https.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure start never falls back to plain HTTP unless asked to.
  const bool toHttp = scheme == "http" || settings.InternetOptions.Has(ioIgnoreRedirectToHTTP);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, toHttp ? "http,https" : "https");
  // With ioNoAutoRedirect, libcurl returns the 3xx itself as the answer, and FollowsRedirect
  // declines as well.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, settings.InternetOptions.Has(ioNoAutoRedirect) ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.Agent.c_str());
  if (!settings.Referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, settings.Referer.c_str());
  // Credentials go to libcurl only when authentication is not switched off and the URL or settings
  // supplied a name or a password.
  if (!settings.InternetOptions.Has(ioNoAuthentication) &&
      (!parts.UserName.empty() || !parts.Password.empty())) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, parts.UserName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, parts.Password.c_str());
  }

  const TWinHTTPProxy& proxy = settings.Proxy;
  if (proxy.AccessType == atDirect) {
    // An empty proxy string makes libcurl ignore proxy environment variables too.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  } else if (proxy.AccessType == atUseProxy) {
    const std::string server = proxy.ProxyServer + ":" + std::to_string(proxy.ProxyPort);
    curl_easy_setopt(curl, CURLOPT_PROXY, server.c_str());
    std::string bypass = proxy.ProxyBypass;
    // Semicolons and spaces become commas, the separator that CURLOPT_NOPROXY takes:
    // "a.local;b.local" becomes "a.local,b.local".
    std::replace(bypass.begin(), bypass.end(), ';', ',');
    std::replace(bypass.begin(), bypass.end(), ' ', ',');
    if (!bypass.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, bypass.c_str());
  }
  // atPreconfig leaves the proxy to the environment (http_proxy, no_proxy).
  if (proxy.AccessType != atDirect && !proxy.ProxyUsername.empty() && !proxy.ProxyPassword.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.ProxyUsername.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.ProxyPassword.c_str());
  }
  // The proxy's own reply to CONNECT stays out of the header callback, so HeaderLine sees only the
  // server's responses.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Verified unless the caller waives a check: the chain covers the
  // authority and the dates, the host name its own option.
  const TInternetOptions& options = settings.InternetOptions;
  // libcurl has one switch for the chain and the dates, so waiving either check turns off peer
  // verification.
  const bool peer =
      !options.Has(ioIgnoreUnknownCertificateAuthority) && !options.Has(ioIgnoreCertificateDateInvalid);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, peer ? 1L : 0L);
  // Value 2 is libcurl's host name check; 0 turns it off.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.Has(ioIgnoreCertificateInvalid) ? 0L : 2L);
  // An empty cookie file turns on libcurl's cookie engine without reading any file; cookies then
  // live only as long as this handle.
  if (!options.Has(ioNoCookies)) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  if (!options.Has(ioKeepConnection)) curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);

  // Zero leaves libcurl's default connect timeout in place.
  if (settings.Timeouts.ConnectTimeout != 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings.Timeouts.ConnectTimeout));
  const TWinHTTPLimits& limits = settings.Limits;
  // Example: LowSpeedLimit 1024 and LowSpeedTime 30 abort a transfer that stays under 1 KiB/s for
  // 30 s. libcurl reports CURLE_OPERATION_TIMEDOUT, which TimedOut names as a stall.
  if (limits.LowSpeedTime != 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(limits.LowSpeedLimit));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(limits.LowSpeedTime));
  }
  // Blocks are cut from what the network gives; reading it in larger pieces
  // saves system calls.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE,
                   long(std::clamp<size_t>(blockSize_, kReadSize, CURL_MAX_READ_SIZE)));

  // Each callback is a static trampoline that casts its data pointer back to this run.
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TWinHTTPRun::OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TWinHTTPRun::OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  // Progress must be switched on for XFERINFOFUNCTION to be called. That callback is where stops
  // and send or receive stalls are detected.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TWinHTTPRun::OnTransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &TWinHTTPRun::OnOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &TWinHTTPRun::OnPrerequest);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);

  // The same rule is repeated in AddRequestHeaders; the two must change together.
  const bool post = settings.RequestMethod == rmPOST ||
                    (settings.RequestMethod == rmAutoDetect && !settings.POSTData.empty());
  if (post) {
    // The explicit size sends the data whole. libcurl does not copy POSTFIELDS, so
    // settings.POSTData must stay unchanged until the run ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(settings.POSTData.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, settings.POSTData.c_str());
  }
  return true;
}

void TWinHTTPRun::AddRequestHeaders() {
  const bool post = settings.RequestMethod == rmPOST ||
                    (settings.RequestMethod == rmAutoDetect && !settings.POSTData.empty());
  if (!settings.AcceptTypes.empty()) headers_.Append("Accept: " + settings.AcceptTypes);
  if (post) headers_.Append("Content-Type: application/x-www-form-urlencoded");
  if (settings.CacheOptions.Has(coPragmaNoCache)) headers_.Append("Pragma: no-cache");
  // Each line is one header: a line break inside a line starts another.
  for (const std::string& text : settings.AddHeaders) {
    size_t start = 0;
    // The `<=` lets the text after the last break be read as well. For example, "A: 1\r\nB: 2"
    // yields "A: 1", an empty piece between \r and \n that is dropped, and "B: 2"; start then
    // passes the end and the loop stops.
    while (start <= text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = TrimLine(std::string_view(text).substr(start, end - start));
      if (!line.empty()) headers_.Append(line);
      start = end + 1;
    }
  }
  // libcurl keeps only the pointer, so headers_ is a member that outlives the transfer and any
  // retries.
  curl_easy_setopt(curl_.get(), CURLOPT_HTTPHEADER, headers_.Get());
  const TWinHTTPRange& range = settings.Range;
  // Start 100 with End 0 gives "100-", to the end; Start 0 with End 499 gives "0-499". With both
  // zero, no range is sent.
  if (range.StartRange != 0 || range.EndRange != 0) {
    std::string bytes = std::to_string(range.StartRange) + "-";
    if (range.EndRange != 0) bytes += std::to_string(range.EndRange);
    curl_easy_setopt(curl_.get(), CURLOPT_RANGE, bytes.c_str());
  }
}

// Drives the single easy handle through the multi handle so that Interrupt can wake the wait.
// Returns the transfer's code, or CURLE_FAILED_INIT when a multi call fails. The handle is removed
// on every exit, so a retry can add it again.
CURLcode TWinHTTPRun::Perform() {
  CURL* easy = curl_.get();
  CURLM* multi = multi_.get();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    // If nothing is running and no done message came, result stays CURLE_OK.
    if (done || running == 0 || callbackError_) break;
    if (StopWanted()) {
      stopSeen_ = true;
      break;
    }
    // Returns on socket activity, on curl_multi_wakeup, or after kPollMs.
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// Names a libcurl time-out as a stall or as the whole-run limit. A connect time-out matches
// neither, so no failure kind is set and Classify decides from the status.
void TWinHTTPRun::TimedOut() {
  const TWinHTTPLimits& limits = settings.Limits;
  // libcurl's own words tell its limits apart: "Operation too slow" for the
  // low-speed one, "Operation timed out" for the whole run's (its clock may
  // fire a hair before ours); a connect time-out says otherwise.
  const auto saysSo = [this](std::string_view words) {
    return std::string_view(errorBuffer_.data()).starts_with(words);
  };
  if (limits.LowSpeedTime != 0 && saysSo("Operation too slow")) {
    Fail(tfStalled, "stalled: under " + SizeText(limits.LowSpeedLimit) + "/s for " +
                        std::to_string(limits.LowSpeedTime) + " s");
    return;
  }
  // Our own clock covers the case where libcurl's text differs but the whole-run budget is spent
  // anyway.
  const auto elapsed = std::chrono::steady_clock::now() - startTick;
  if (limits.TotalTimeout != 0 &&
      (saysSo("Operation timed out") || elapsed >= std::chrono::milliseconds(limits.TotalTimeout)))
    Fail(tfTimedOut, "timed out: the run took longer than " + std::to_string(limits.TotalTimeout) + " ms");
}

// Each pass resets the per-response state before running the transfer. The loop repeats only when
// a credential handler set tryAgain, and it ends with the remaining block written out and errors
// named.
void TWinHTTPRun::Send() {
  CURL* curl = curl_.get();
  do {
    CheckAbort();
    tryAgain = false;
    block_.clear();
    rawHeaders_.clear();
    responseCode_ = kHttpNoResponse;
    headersProcessed_ = false;
    responseStarted_ = false;
    readFailed = false;
    refusedScheme_.clear();
    tooManyRedirects_ = false;
    lastActivity_ = std::chrono::steady_clock::now();
    if (settings.Limits.TotalTimeout != 0) {
      // What is left of the whole run's time, handlers and retries included.
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTick)
              .count();
      // Example: a TotalTimeout of 30000 with 12000 ms spent leaves 18000. The floor of 1 matters
      // because a value of 0 would mean no timeout to libcurl.
      const long left = std::max<long>(1, long(settings.Limits.TotalTimeout) - long(spent));
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left);
    }
    Status(10);
    const CURLcode result = Perform();
    // Exceptions from callbacks are raised here, on the worker's stack and outside libcurl's C
    // frames.
    if (callbackError_) std::rethrow_exception(callbackError_);
    CheckAbort();
    // stopSeen_ is set by the callbacks or by Perform when they noticed a stop.
    if (stopSeen_) throw TRunAborted{};
    if (tryAgain) continue;
    if (!headersProcessed_ && responseCode_ > 0 && continueDownload && !noStream) {
      // A response whose headers never ended in a body (none, or cut short).
      if (!HeadersDone()) {
        if (callbackError_) std::rethrow_exception(callbackError_);
        if (tryAgain) continue;
      }
    }
    // Writes the partial block still held in block_; a failure there counts as a read failure.
    if (stream && !FlushBlock()) readFailed = true;
    if (tooManyRedirects_)
      Fail(tfTooManyRedirects, "too many redirects");
    else if (!refusedScheme_.empty())
      Fail(tfSchemeRefused, "redirect to " + refusedScheme_ + ": refused");
    if (result != CURLE_OK) {
      // libcurl's detailed text comes first; the generic text for the code is the fallback.
      if (lastError.empty()) lastError = errorBuffer_[0] ? errorBuffer_.data() : curl_easy_strerror(result);
      if (result == CURLE_OPERATION_TIMEDOUT && failure == tfNone) TimedOut();
      // timedOut_ comes from CheckStall's send or receive limit, whose abort libcurl reports only
      // as a callback abort.
      if (timedOut_) lastError = "The operation timed out.";
      // The transfer stopped on purpose: the run decided so itself.
      const bool stoppedHere = !continueDownload || noStream ||
                               (result == CURLE_WRITE_ERROR && headersProcessed_ && !IsOk(status));
      if (!stoppedHere) readFailed = true;
    }
  } while (tryAgain);
  // The final status goes out only when an output stream exists.
  if (stream) Status(100);
}

// libcurl passes the length as size times count. Returning less than that makes it abort with a
// write error, which is how HeaderLine and Body stop a transfer.
size_t TWinHTTPRun::OnHeaderLine(char* data, size_t size, size_t count, void* context) {
  return static_cast<TWinHTTPRun*>(context)->HeaderLine(data, size * count);
}

size_t TWinHTTPRun::OnBody(char* data, size_t size, size_t count, void* context) {
  return static_cast<TWinHTTPRun*>(context)->Body(data, size * count);
}

// Handles one header line. A status line starts a new response, other lines are collected, and the
// blank line ends the headers: a 1xx is skipped, a redirect that libcurl will follow is announced,
// and otherwise HeadersDone decides whether the body is taken.
size_t TWinHTTPRun::HeaderLine(const char* data, size_t size) {
  try {
    lastActivity_ = std::chrono::steady_clock::now();
    const std::string line = TrimLine(std::string_view(data, size));
    if (headersProcessed_) return 0;  // a further response after the final one: not ours
    if (line.rfind("HTTP/", 0) == 0) {
      // Only the first status line of a pass raises these two codes; later interim or redirect
      // responses do not.
      if (!responseStarted_) {
        Status(31);
        Status(40);
      }
      responseStarted_ = true;
      // Restarts at each status line, so only the last response's headers remain in rawHeaders_.
      rawHeaders_ = line + "\r\n";
      long code = kHttpNoResponse;
      // Read from libcurl, which has already parsed the status line.
      curl_easy_getinfo(curl_.get(), CURLINFO_RESPONSE_CODE, &code);
      responseCode_ = code > 0 ? int(code) : kHttpNoResponse;
      return size;
    }
    if (!line.empty()) {
      // Kept only for the raw block of OnHeaderInfo; libcurl keeps the values.
      rawHeaders_ += line + "\r\n";
      return size;
    }
    // The end of one response's headers.
    if (responseCode_ >= kHttpContinue && responseCode_ < kHttpOk) {
      Status(120);
      return size;
    }
    std::string newUrl;
    // libcurl issues the next request itself, and that response starts over at its status line.
    if (FollowsRedirect(newUrl)) {
      ++redirects_;
      Status(110);
      if (onRedirected) RaiseOnWorker([&] { onRedirected(owner_, newUrl); });
      return size;
    }
    Status(41);
    // A false from HeadersDone returns 0, which aborts the transfer.
    return HeadersDone() ? size : 0;
  } catch (...) {
    callbackError_ = std::current_exception();
    return 0;
  }
}

// Decides whether libcurl's own redirect will be followed, so HeaderLine knows whether this
// response is the final one. Returns false for a final answer, including a refused or over-limit
// redirect, and in that case the 3xx becomes the run's answer.
bool TWinHTTPRun::FollowsRedirect(std::string& newUrl) {
  if (!IsRedirect(responseCode_) || settings.InternetOptions.Has(ioNoAutoRedirect)) return false;
  const std::string location = Header("Location");
  if (location.empty()) return false;
  const char* current = nullptr;
  curl_easy_getinfo(curl_.get(), CURLINFO_EFFECTIVE_URL, &current);
  TCurlUrl url(curl_url());
  if (!url || !current || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return false;
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return false;
  newUrl = text;
  curl_free(text);
  // libcurl refuses the same redirects by its protocol lists; here they get
  // their name, and the answer that asked for them is the run's answer.
  if (redirects_ >= kMaxRedirects) {
    tooManyRedirects_ = true;
    return false;
  }
  const std::string from = SchemeOf(current);
  const std::string to = SchemeOf(newUrl);
  // https is always allowed. http is allowed only from http, or when ioIgnoreRedirectToHTTP is
  // set; any other scheme is refused.
  const bool allowed =
      to == "https" ||
      (to == "http" && (from == "http" || settings.InternetOptions.Has(ioIgnoreRedirectToHTTP)));
  if (!allowed) refusedScheme_ = to;
  return allowed;
}

std::optional<TContentRange> ParseContentRange(std::string_view text) {
  // "bytes 100-199/200"
  if (!text.starts_with("bytes ")) return std::nullopt;
  text.remove_prefix(6);
  // Parses the digits up to the end character and consumes that character too; an end of '\0'
  // means the rest of the text. Empty digits, trailing characters, signs and overflow all give
  // nullopt.
  const auto number = [&text](char end) -> std::optional<uint64_t> {
    const size_t stop = end ? text.find(end) : text.size();
    if (stop == 0 || stop == std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + stop, value);
    if (error != std::errc() || last != text.data() + stop) return std::nullopt;
    text.remove_prefix(end ? stop + 1 : stop);
    return value;
  };
  TContentRange range;
  const auto first = number('-');
  const auto last = first ? number('/') : std::nullopt;
  if (!last) return std::nullopt;
  range.First = *first;
  range.Last = *last;
  if (text != "*") {
    const auto total = number('\0');
    if (!total) return std::nullopt;
    range.Total = *total;
  }
  if (range.Last < range.First || (range.Total != 0 && range.Last >= range.Total)) return std::nullopt;
  return range;
}

// Example: asked Start 100 and End 0, answered "bytes 100-199/200". The expected end is 199 and
// the length 100, so a Content-Length, if present, must also be 100. With End 500 the expected end
// is min(500, 199) = 199.
bool TWinHTTPRun::PartialAnswerFits() {
  // Anything but the part asked for, and all of it, would be stored as if
  // it were: a file cut short, or bytes at the wrong place.
  const TWinHTTPRange& asked = settings.Range;
  const std::optional<TContentRange> range = ParseContentRange(Header("Content-Range"));
  const auto refuse = [this](std::string text) {
    Fail(tfHTTPStatus, std::move(text));
    readFailed = true;
    return false;
  };
  if (!range) return refuse("the partial answer names no range of bytes");
  if (range->First != asked.StartRange)
    return refuse("the answer's range does not start at byte " + std::to_string(asked.StartRange));
  // The total is required because the expected end is derived from it.
  if (range->Total == 0) return refuse("the answer's range names no total length");
  const uint64_t end = asked.EndRange != 0 ? std::min(asked.EndRange, range->Total - 1) : range->Total - 1;
  if (range->Last != end)
    return refuse("the answer's range ends at byte " + std::to_string(range->Last) + ", not at byte " +
                  std::to_string(end) + " of " + std::to_string(range->Total));
  const uint64_t length = range->Last - range->First + 1;
  if (dataSize != 0 && dataSize != length)
    return refuse("the answer's length (" + std::to_string(dataSize) + " bytes) does not match its range (" +
                  std::to_string(length) + " bytes)");
  // Without a length the range gives it: a body that ends early is then cut short.
  dataSize = length;
  return true;
}

// Returns the first instance of the name in the latest response, trimmed, or an empty string when
// it is absent.
std::string TWinHTTPRun::Header(const char* name) const {
  curl_header* header = nullptr;
  if (curl_easy_header(curl_.get(), name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return {};
  return TrimLine(header->value);
}

// On a 401 or 407 with a handler, asks the owner on its thread for new credentials and sets them
// on the handle, even when no retry is asked for. Returns false when the handler set tryAgain,
// which Send resets on each pass.
bool TWinHTTPRun::AskCredentials() {
  if (responseCode_ == kHttpUnauthorized && hasPasswordRequest) {
    const std::string authenticate = Header("WWW-Authenticate");
    std::string realm;
    // The realm runs from after the first =" to just before the last character: 'Basic
    // realm="files"' gives "files".
    const size_t open = authenticate.find("=\"");
    if (open != std::string::npos && authenticate.size() > open + 2)
      realm = authenticate.substr(open + 2, authenticate.size() - open - 3);
    std::string username = settings.Username, password = settings.Password;
    thread_->Synchronize([&] {
      if (owner_.OnPasswordRequest) owner_.OnPasswordRequest(owner_, realm, tryAgain);
      username = owner_.Username;
      password = owner_.Password;
    });
    curl_easy_setopt(curl_.get(), CURLOPT_USERNAME, username.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_PASSWORD, password.c_str());
  } else if (responseCode_ == kHttpProxyAuthenticationRequired && hasProxyAuthentication) {
    std::string username = settings.Proxy.ProxyUsername, password = settings.Proxy.ProxyPassword;
    thread_->Synchronize([&] {
      if (owner_.OnProxyAuthenticationRequest)
        owner_.OnProxyAuthenticationRequest(owner_, username, password, tryAgain);
      owner_.Proxy.ProxyUsername = username;
      owner_.Proxy.ProxyPassword = password;
    });
    curl_easy_setopt(curl_.get(), CURLOPT_PROXYUSERNAME, username.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_PROXYPASSWORD, password.c_str());
  }
  return !tryAgain;
}

// Runs once per response, on its final headers. The order is: status, credentials, stop, length
// and validator, the range check, the header event, stop again, then the output. Returning false
// ends the transfer.
bool TWinHTTPRun::HeadersDone() {
  headersProcessed_ = true;
  status = responseCode_;
  if (!AskCredentials()) return false;
  if (StopWanted()) {
    stopSeen_ = true;
    return false;
  }
  contentType = Header("Content-Type");
  curl_off_t length = -1;
  curl_easy_getinfo(curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // An unknown length (-1) and an empty one both become 0, which Succeeded and the statistics read
  // as unknown.
  dataSize = length > 0 ? uint64_t(length) : 0;
  finalHeaders = rawHeaders_;
  // If-Range needs a strong validator; a weak ETag would never match.
  const std::string etag = Header("ETag");
  // A weak ETag such as W/"abc" gives way to Last-Modified.
  validator = !etag.empty() && !etag.starts_with("W/") ? etag : Header("Last-Modified");
  if (status == kHttpPartialContent && !PartialAnswerFits()) return false;
  if (hasHeaderInfo) {
    TWinHTTPHeaderInfo info;
    info.ErrorCode = status;
    info.RawHeadersCRLF = rawHeaders_;
    info.ContentType = contentType;
    info.ContentLanguage = Header("Content-Language");
    info.ContentEncoding = Header("Content-Encoding");
    info.ContentLength = dataSize;
    info.Location = Header("Location");
    info.ETag = Header("ETag");
    info.Date = HttpDateToDateTime(Header("Date"));
    info.LastModified = HttpDateToDateTime(Header("Last-Modified"));
    info.Expires = HttpDateToDateTime(Header("Expires"));
    thread_->Synchronize([&] {
      if (owner_.OnHeaderInfo) owner_.OnHeaderInfo(owner_, info, continueDownload);
    });
    // The handler cleared continueDownload, so Classify treats the run as ended on purpose.
    if (!continueDownload) return false;
  }
  if (StopWanted()) {
    stopSeen_ = true;
    return false;
  }
  ChooseOutput();
  // False when no stream could be opened or the announced length already exceeds the cap.
  return stream != nullptr && failure != tfTooLarge;
}

// A cap of 0 means no limit. With a cap of 16 MiB, 16 MiB + 1 fails with "the answer is larger
// than 16 MiB".
bool TWinHTTPRun::TooLarge(uint64_t size) {
  const uint64_t cap = settings.Limits.MaxMemoryBody;
  if (cap == 0 || size <= cap) return false;
  Fail(tfTooLarge, "the answer is larger than " + SizeText(cap));
  readFailed = true;
  return true;
}

// A file is used only for an OK status and a named output; every other answer goes to a capped
// memory stream. Resuming opens the existing file, requires at least StartRange bytes in it, and
// cuts it back to StartRange: a 5000-byte file with StartRange 4096 keeps 4096.
void TWinHTTPRun::ChooseOutput() {
  if (IsOk(status) && !settings.OutputFileName.empty()) {
    const TWinHTTPRange& range = settings.Range;
    const bool resume = status == kHttpPartialContent && range.ResumeFile && range.StartRange != 0;
    try {
      auto output = std::make_unique<TWinHTTPFileStream>(
          settings.OutputFileName, resume ? TWinHTTPFileStream::fmOpen : TWinHTTPFileStream::fmCreate);
      if (resume) {
        if (output->Size() < range.StartRange) {
          Fail(tfLocalWrite, "the file to resume holds " + std::to_string(output->Size()) + " bytes, not " +
                                 std::to_string(range.StartRange));
          readFailed = true;
          return;
        }
        output->Truncate(range.StartRange);
      }
      outputFileName = output->FileName();
      file = output.get();
      stream = std::move(output);
    } catch (const EFileStreamError& error) {
      lastError = error.what();
      noStream = true;
      return;
    }
    const TWinHTTPFileAttributes incomplete = settings.OutputFileAttributes.Incomplete;
    // Attributes are set only when they differ from the plain archive value.
    if (!(incomplete == TWinHTTPFileAttributes{atrArchive})) SetFileAttributes(outputFileName, incomplete);
    fileOpened = true;
    return;
  }
  auto memory = std::make_unique<TMemoryStream>();
  const uint64_t cap = settings.Limits.MaxMemoryBody;
  // The clamp keeps the cap within size_t where that type is narrower than 64 bits.
  if (cap != 0) memory->SetMaxSize(size_t(std::min<uint64_t>(cap, SIZE_MAX)));
  stream = std::move(memory);
  // An announced length past the cap is not waited for.
  if (TooLarge(dataSize)) return;
  try {
    // At most kMaxPresize is reserved, whatever length was announced.
    if (IsOk(status) && dataSize != 0)
      static_cast<TMemoryStream&>(*stream).Reserve(size_t(std::min(dataSize, kMaxPresize)));
  } catch (const std::bad_alloc&) {
    // Then it grows as the body comes; the read fails only if that fails too.
  }
}

size_t TWinHTTPRun::Body(const char* data, size_t size) {
  try {
    lastActivity_ = std::chrono::steady_clock::now();
    // Body bytes can arrive before the header callback has finished the response; in that case the
    // headers are finished here first.
    if (!headersProcessed_ && !HeadersDone()) return 0;
    if (!stream) return 0;
    return StoreBlocks(data, size) ? size : 0;
  } catch (...) {
    callbackError_ = std::current_exception();
    return 0;
  }
}

// Example with a block size of 4096: a chunk of 1000 is buffered. A chunk of 5000 then tops the
// buffer up with 3096, writes those 4096 bytes, and buffers the remaining 1904. The tail is
// written by Send through FlushBlock.
bool TWinHTTPRun::StoreBlocks(const char* data, size_t size) {
  // Whole blocks, as a blocking read of one block gives them: bytes are
  // gathered in the block buffer only when the network hands out less.
  while (size > 0) {
    if (StopWanted()) {
      stopSeen_ = true;
      return false;
    }
    if (block_.empty() && size >= blockSize_) {
      if (!StoreBlock(data, blockSize_)) return false;
      data += blockSize_;
      size -= blockSize_;
      continue;
    }
    const size_t count = std::min(blockSize_ - block_.size(), size);
    block_.insert(block_.end(), data, data + count);
    data += count;
    size -= count;
    if (block_.size() == blockSize_ && !FlushBlock()) return false;
  }
  return true;
}

bool TWinHTTPRun::FlushBlock() {
  if (block_.empty()) return true;
  const bool stored = StoreBlock(block_.data(), block_.size());
  block_.clear();
  return stored;
}

// The memory cap is checked before writing, against the stream size plus this block; files have no
// cap. Progress is raised at most once per ProgressInterval.
bool TWinHTTPRun::StoreBlock(const char* data, size_t size) {
  if (!file && TooLarge(stream->Size() + size)) return false;
  try {
    stream->Write(data, size);
  } catch (const EFileStreamError& error) {
    Fail(tfLocalWrite, std::string("could not be written: ") + std::strerror(error.Code()));
    readFailed = true;
    return false;
  }
  bytesRead += size;
  if (hasProgress && ProgressDue()) {
    ComputeStatistics();
    thread_->Synchronize([this] {
      if (owner_.OnProgress)
        owner_.OnProgress(owner_, contentType, dataSize, bytesRead, elapsedTime, estimatedTimeLeft,
                          percentsDone, transferRate, stream.get());
    });
  }
  return true;
}

bool TWinHTTPRun::ProgressDue() {
  // An interval of 0 raises progress after every block.
  if (settings.ProgressInterval == 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastProgress_ < std::chrono::milliseconds(settings.ProgressInterval)) return false;
  lastProgress_ = now;
  return true;
}

// Any change in either count resets the idle clock. The send limit applies while request data is
// still going out and no response has started; otherwise the receive limit does. Example: a
// ReceiveTimeout of 10000 with no new bytes for more than 10 s sets timedOut_.
bool TWinHTTPRun::CheckStall(curl_off_t downloaded, curl_off_t uploaded) {
  const auto now = std::chrono::steady_clock::now();
  if (downloaded != lastDownloaded_ || uploaded != lastUploaded_) {
    lastDownloaded_ = downloaded;
    lastUploaded_ = uploaded;
    lastActivity_ = now;
    return false;
  }
  const bool sending = !responseStarted_ && curl_off_t(settings.POSTData.size()) > uploaded;
  const uint32_t limit = sending ? settings.Timeouts.SendTimeout : settings.Timeouts.ReceiveTimeout;
  if (limit == 0) return false;
  timedOut_ = now - lastActivity_ > std::chrono::milliseconds(limit);
  return timedOut_;
}

// A nonzero return makes libcurl abort the transfer; this is where stops and stalls take effect
// between data callbacks.
int TWinHTTPRun::OnTransferInfo(void* context, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
  auto* run = static_cast<TWinHTTPRun*>(context);
  if (run->StopWanted()) {
    run->stopSeen_ = true;
    return 1;
  }
  return run->CheckStall(dlNow, ulNow) ? 1 : 0;
}

// Creates the socket itself with SOCK_CLOEXEC so it is not inherited across exec. A failed socket
// call returns -1, which libcurl treats as a failed socket.
curl_socket_t TWinHTTPRun::OnOpenSocket(void* context, curlsocktype, curl_sockaddr* address) {
  auto* run = static_cast<TWinHTTPRun*>(context);
  run->Status(11);
  run->Status(20);
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Runs once the connection is up and before the request is sent; returning OK lets the request go
// out.
int TWinHTTPRun::OnPrerequest(void* context, char*, char*, int, int) {
  auto* run = static_cast<TWinHTTPRun*>(context);
  run->Status(21);
  run->Status(30);
  return CURL_PREREQFUNC_OK;
}

}  // namespace mediaconv::http
