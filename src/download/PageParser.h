#pragma once
#include <string>
#include <string_view>

#include "download/TitleText.h"

namespace mediaconv::download {

// The video's title in a page of the service: the content of the first
// <meta name="title" content="...">, decoded by DecodeTitleEntities and made
// valid UTF-8. Empty when the page has none.
std::string ExtractPageTitle(std::string_view page);

// The media address of a page: "http://" + domain + "/get_video?" + the
// first "video_id=...&" + the first "&t=...&" of the page; a part the page
// lacks is left out.
std::string ExtractVideoAddress(std::string_view page);

}  // namespace mediaconv::download
