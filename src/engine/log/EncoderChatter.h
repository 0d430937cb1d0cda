#pragma once
#include <string_view>

namespace mediaconv::engine {

// SVT-AV1 prints its notes straight to standard error, past the libraries'
// log callback: into a terminal's progress line, and on some systems a
// warning at every start. Its own variables point it at a pipe whose lines
// reach the log at the level each line names. Once per process; a variable
// the user has set keeps its value.
void RouteEncoderChatterToLog();

// The library writes through a buffered stream of its own: pushes what it
// holds into the pipe, so that its notes reach the log while they matter.
// Called after an encoder opens and when an output ends.
void FlushEncoderChatter();

// The library level of one of its lines ("Svt[warn]: ..." is a warning).
int EncoderChatterLevel(std::string_view line);

}  // namespace mediaconv::engine
