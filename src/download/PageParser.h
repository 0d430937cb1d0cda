#pragma once
#include <string>
#include <string_view>

#include "download/TitleText.h"

namespace mediaconv::download {

// The charset a page is written in: the "charset" of its answer's
// Content-Type, else of its first <meta charset> or <meta http-equiv>;
// empty when neither names one (the page is then read as UTF-8).
std::string DeclaredCharset(std::string_view contentType, std::string_view page);

// The video's title in a page of the service: the content of the first
// <meta name="title" content="...">, decoded from the page's declared
// charset (DeclaredCharset), then by DecodeTitleEntities, and made valid
// UTF-8. Empty when the page has none.
std::string ExtractPageTitle(std::string_view page, std::string_view contentType = {});

// The media address of a page: "http://" + domain + "/get_video?" + the
// first "video_id=...&" + the first "&t=...&" of the page; a part the page
// lacks is left out.
std::string ExtractVideoAddress(std::string_view page);

}  // namespace mediaconv::download
