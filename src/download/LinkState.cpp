/*
 * Decides how a download link moves between states. A fixed table of rules maps an event and its
 * allowed source states to the next state, and Fail and Cancel lead to Failed from any state that
 * has not ended. An event the table does not allow for the current state gives no state, so the
 * caller can drop it. Name tables give each state and event a short text for logs.
 */
#include "download/LinkState.h"

#include <array>
#include <initializer_list>

namespace mediaconv::download {
namespace {

using enum TLinkState;
using enum TLinkEvent;

// From lists every state in which the event applies; in any other state the rule does not match.
struct TRule {
  TLinkEvent Event;
  std::initializer_list<TLinkState> From;
  TLinkState To;
};

// Every event that moves a link; whatever is not here is ignored.
const std::array<TRule, 11> kRules{{
    {VideoPage, {Page}, Download},
    {UnknownPage, {Page}, Resolve},
    {MediaAnswer, {Page}, Download},
    {StreamLink, {Page}, Download},
    {Resolved, {Resolve}, Download},
    {NextQuality, {Download}, Download},
    {SecondPart, {Download}, Download},
    {Retry, {Download}, Download},
    {JoinPair, {Download}, Join},
    {FileComplete, {Download, Join}, Remux},
    {Stored, {Remux}, Done},
}};

}  // namespace

bool Ended(TLinkState state) { return state == Done || state == Failed; }

std::optional<TLinkState> NextLinkState(TLinkState state, TLinkEvent event) {
  // Done and Failed are final: no event moves them, not even Fail or Cancel.
  if (Ended(state)) return std::nullopt;
  // A link that has not ended may always fail or be stopped.
  if (event == Fail || event == Cancel) return Failed;
  // Each event appears in exactly one rule, so the first match is the only one. e.g. FileComplete
  // in Join gives Remux, while Stored in Download matches no source state and gives nothing.
  for (const TRule& rule : kRules) {
    if (rule.Event != event) continue;
    for (TLinkState from : rule.From)
      if (from == state) return rule.To;
  }
  return std::nullopt;
}

const char* LinkStateName(TLinkState state) {
  static constexpr std::array<const char*, 7> kNames{"page",  "resolve", "download", "join",
                                                     "remux", "done",    "failed"};
  // at() throws std::out_of_range for an ordinal outside the table instead of reading past it.
  return kNames.at(static_cast<size_t>(state));
}

const char* LinkEventName(TLinkEvent event) {
  static constexpr std::array<const char*, 13> kNames{
      "video page", "unknown page", "media answer",  "stream link", "resolved", "next quality", "second part",
      "retry",      "join pair",    "file complete", "stored",      "fail",     "cancel"};
  return kNames.at(static_cast<size_t>(event));
}

}  // namespace mediaconv::download
