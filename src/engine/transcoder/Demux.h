#pragma once
// The demux stage's answer for one read of an input.

namespace mediaconv::engine {

enum class TDemuxResult {
  kPacket,  // a packet of a taken stream, on the run's time line, waits in the read packet
  kNext,    // nothing to hand on this time; choose an input again
  kStop,    // the run's inputs are done
};

}  // namespace mediaconv::engine
