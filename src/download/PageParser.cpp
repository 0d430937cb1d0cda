#include "download/PageParser.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include "download/TitleText.h"
#include "download/VideoService.h"

namespace mediaconv::download {
namespace {

constexpr std::string_view kTitleOpening = "<meta name=\"title\" content=\"";
constexpr std::string_view kTitlePattern = "<meta name=\"title\" content=\"([^<]+)\">";
constexpr std::string_view kTitleClosing = "\">";
constexpr std::string_view kVideoIdPattern = "video_id=(.*?)&";
constexpr std::string_view kTokenPattern = "&t=(.*?)&";
// <meta charset="latin1">, <meta http-equiv="Content-Type" content="text/html; charset=latin1">
constexpr std::string_view kMetaCharsetPattern = "<meta\\s[^>]*?charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]+)";
constexpr std::string_view kParameterCharsetPattern = ";\\s*charset\\s*=\\s*\"?([A-Za-z0-9_.:-]+)";

struct TCodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct TMatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TCode = std::unique_ptr<pcre2_code, TCodeFree>;
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataFree>;

// One compiled expression; compiled once, matched from any thread.
class TExpression {
 public:
  explicit TExpression(std::string_view pattern, uint32_t options = 0) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                              &offset, nullptr));
    if (!code_) throw std::logic_error("bad page expression: " + std::string(pattern));
  }

  // The whole first match, empty when there is none. Pages are matched as
  // bytes: no UTF check, so a page with broken UTF-8 still parses.
  std::string FirstMatch(std::string_view subject, uint32_t group = 0) const {
    TMatchData data(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    if (!data) return {};
    const int result = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                   0, 0, data.get(), nullptr);
    if (result <= int(group)) return {};
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    return std::string(subject.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]));
  }

 private:
  TCode code_;
};

void EraseFirst(std::string& text, std::string_view part) {
  const size_t at = text.find(part);
  if (at != std::string::npos) text.erase(at, part.size());
}

}  // namespace

std::string DeclaredCharset(std::string_view contentType, std::string_view page) {
  static const TExpression parameter(kParameterCharsetPattern, PCRE2_CASELESS);
  static const TExpression meta(kMetaCharsetPattern, PCRE2_CASELESS);
  const std::string answer = parameter.FirstMatch(contentType, 1);
  // A declaration belongs in the head: the rest of a large page is not searched.
  constexpr size_t kHeadBytes = 64 * 1024;
  return answer.empty() ? meta.FirstMatch(page.substr(0, kHeadBytes), 1) : answer;
}

std::string ExtractPageTitle(std::string_view page, std::string_view contentType) {
  static const TExpression expression(kTitlePattern);
  std::string title = expression.FirstMatch(page);
  if (title.empty()) return title;
  EraseFirst(title, kTitleOpening);
  EraseFirst(title, kTitleClosing);
  // A page in another encoding, or a broken one, still gives a name that
  // every later step (file name, list, hand-off to the converter) keeps.
  return ValidUtf8(DecodeTitleEntities(DecodeCharset(title, DeclaredCharset(contentType, page))));
}

std::string ExtractVideoAddress(std::string_view page) {
  static const TExpression videoId(kVideoIdPattern);
  static const TExpression token(kTokenPattern);
  return "http://" + std::string(kServiceDomain) + "/get_video?" + videoId.FirstMatch(page) +
         token.FirstMatch(page);
}

}  // namespace mediaconv::download
