// Compiled by the test engine.DeprecatedApiIsAnError with the engine's own
// options, which must refuse it: the libraries' next major release removes
// what they deprecate now.
extern "C" {
#include <libavcodec/avcodec.h>
}

void UsesDeprecatedApi(AVPacket* packet) { av_init_packet(packet); }
