#pragma once
#include <optional>

namespace mediaconv::download {

// Where one link of a download run is. A link starts at its page; a page
// only yt-dlp reads is resolved; the media is downloaded (a picture and its
// sound one after the other, then joined); the finished file passes the
// remux before it is stored.
enum class TLinkState { Page, Resolve, Download, Join, Remux, Done, Failed };

// What can happen to a link: the answers of its page, transfers, resolver
// and engine, and the steps the run posts to itself.
enum class TLinkEvent {
  VideoPage,     // the service's page, with the media address
  UnknownPage,   // a page for yt-dlp
  MediaAnswer,   // the link is the media file itself
  StreamLink,    // the link is a streaming playlist, saved by the engine
  Resolved,      // yt-dlp named the formats
  NextQuality,   // the attempt failed; another quality is tried
  SecondPart,    // the picture of a pair is in; its sound is fetched
  Retry,         // the same attempt again after a wait
  JoinPair,      // both parts of a pair are in
  FileComplete,  // the download, join or stream save ended with a file
  Stored,        // the remux stored the file under its name
  Fail,          // this link failed; the run goes on
  Cancel,        // the run was stopped
};

// The state an event leads to, or nothing when it does not belong to the
// state (a late answer, a step posted before a cancel): the event is then
// ignored.
std::optional<TLinkState> NextLinkState(TLinkState state, TLinkEvent event);

bool Ended(TLinkState state);

const char* LinkStateName(TLinkState state);
const char* LinkEventName(TLinkEvent event);

}  // namespace mediaconv::download
