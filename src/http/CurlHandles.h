/*
 * Wraps libcurl's easy, multi, slist and URL handles in unique_ptr owners whose deleters call the
 * matching libcurl cleanup function, so each handle is released exactly once when its owner is
 * destroyed or reset. TCurlSlist keeps a header list under the same ownership while it grows.
 */
#pragma once
#include <curl/curl.h>

#include <memory>
#include <string>

namespace mediaconv::http {

struct TCurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using TCurlEasy = std::unique_ptr<CURL, TCurlEasyDeleter>;

struct TCurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using TCurlMulti = std::unique_ptr<CURLM, TCurlMultiDeleter>;

struct TCurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A header list that grows one line at a time.
class TCurlSlist {
 public:
  bool Append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (!grown) return false;
    // curl_slist_append returns the list's head, which is the node already owned once the list is
    // non-empty, so ownership is released before reset to keep reset from freeing the list it
    // keeps; when the append fails, the old list stays owned.
    list_.release();
    list_.reset(grown);
    return true;
  }
  curl_slist* Get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, TCurlSlistDeleter> list_;
};

struct TCurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using TCurlUrl = std::unique_ptr<CURLU, TCurlUrlDeleter>;

// libcurl's process-wide set-up, done once before the first handle.
void EnsureCurlGlobal();

}  // namespace mediaconv::http
