/*
 * Each list is an X-macro: it is invoked with a one-argument macro X and expands to X(name) once
 * per function name, in order, with nothing between the entries, so X itself must produce a whole
 * declaration or statement. The avcodec list ends with a versioned part chosen from the libavcodec
 * version header. MEDIACONV_HAS_SUPPORTED_CONFIG, set from that same check, tells AvCompat.h which
 * form of an encoder's supported-value lists to read.
 */
#pragma once
// Every entry point of the media libraries that the engine calls, per
// library. The engine never links these libraries: FFLoader binds each name
// with dlsym into the pointer of the same name in namespace av (Av.h).
// Add an entry here before calling a new function; all entries are required.
// An entry that only newer headers declare is listed under its version, so
// the list never names what the libraries in use do not have.

#include <libavcodec/version.h>

#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100)
#define MEDIACONV_HAS_SUPPORTED_CONFIG 1
// This single entry is spliced onto the end of the avcodec list, so it is bound like any other
// name, but only when the headers declare it.
#define MEDIACONV_AVCODEC_VERSIONED_ENTRIES(X) X(avcodec_get_supported_config)
#else
// It is defined as 0 rather than left undefined so that it can be tested with #if. AvCompat.h then
// walks the AVCodec fields pix_fmts, sample_fmts, supported_samplerates, supported_framerates and
// ch_layouts up to their sentinel values.
#define MEDIACONV_HAS_SUPPORTED_CONFIG 0
// This expands to nothing, so the reference at the end of the avcodec list adds no entry and
// leaves no stray token.
#define MEDIACONV_AVCODEC_VERSIONED_ENTRIES(X)
#endif

// This is the utility library: memory, logging, dictionaries, options, rational arithmetic, pixel
// and sample formats, channel layouts, frames, images and FIFOs. UnicodeProtocol.cpp takes its I/O
// buffer from av_malloc, releases it with av_freep, and sets options through av_opt_set and
// av_dict_set_int.
#define MEDIACONV_AVUTIL_ENTRIES(X)                                                                \
  X(av_malloc) X(av_mallocz) X(av_realloc) X(av_free) X(av_freep) X(av_strdup) X(av_strlcpy)      \
  X(av_strstart) X(av_log) X(av_vlog) X(av_log_set_callback) X(av_log_set_level)                   \
  X(av_log_get_level) X(av_log_default_callback) X(av_log_format_line2) X(av_default_item_name)    \
  X(av_strerror) X(av_dict_get) X(av_dict_set) X(av_dict_set_int) X(av_dict_copy) X(av_dict_free)  \
  X(av_dict_count) X(av_opt_find) X(av_opt_find2) X(av_opt_set) X(av_opt_get) X(av_opt_set_int)    \
  X(av_opt_get_int) X(av_opt_set_double) X(av_opt_get_double) X(av_opt_set_q) X(av_opt_set_bin)     \
  X(av_opt_set_dict) X(av_opt_next) X(av_opt_set_defaults) X(av_opt_child_next)                    \
  X(av_opt_child_class_iterate) X(av_opt_set_pixel_fmt) X(av_opt_set_sample_fmt)                   \
  X(av_opt_set_chlayout) X(av_opt_set_image_size) X(av_opt_free) X(av_rescale) X(av_rescale_q)     \
  X(av_rescale_q_rnd) X(av_rescale_rnd) X(av_compare_ts) X(av_reduce) X(av_gcd) X(av_d2q)          \
  X(av_mul_q) X(av_div_q) X(av_add_q) X(av_sub_q) X(av_find_nearest_q_idx) X(av_gettime)          \
  X(av_gettime_relative) X(av_usleep) X(av_parse_time) X(av_parse_video_rate)                      \
  X(av_parse_video_size) X(av_parse_ratio) X(av_get_pix_fmt) X(av_get_pix_fmt_name)                \
  X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_get_id) X(av_get_bits_per_pixel)                        \
  X(av_get_padded_bits_per_pixel) X(av_pix_fmt_count_planes) X(av_get_sample_fmt)                  \
  X(av_get_sample_fmt_name) X(av_get_bytes_per_sample) X(av_sample_fmt_is_planar)                  \
  X(av_get_packed_sample_fmt) X(av_samples_alloc) X(av_samples_get_buffer_size)                    \
  X(av_samples_set_silence) X(av_samples_copy) X(av_channel_layout_default)                        \
  X(av_channel_layout_uninit) X(av_channel_layout_copy) X(av_channel_layout_describe)              \
  X(av_channel_layout_compare) X(av_channel_layout_from_mask) X(av_channel_layout_from_string)     \
  X(av_channel_layout_check) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_ref)  \
  X(av_frame_clone) X(av_frame_move_ref) X(av_frame_get_buffer) X(av_frame_make_writable)          \
  X(av_frame_copy) X(av_frame_copy_props) X(av_image_alloc) X(av_image_copy)                       \
  X(av_image_fill_arrays) X(av_image_get_buffer_size) X(av_image_check_size)                       \
  X(av_image_fill_linesizes) X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_write)   \
  X(av_audio_fifo_read) X(av_audio_fifo_size) X(av_audio_fifo_realloc) X(av_audio_fifo_drain)      \
  X(av_get_media_type_string) X(av_get_picture_type_char) X(av_fifo_alloc2) X(av_fifo_freep2)      \
  X(av_fifo_write) X(av_fifo_read) X(av_fifo_can_read) X(av_fifo_can_write) X(av_fifo_grow2)       \
  X(av_log2) X(av_version_info) X(av_get_token) X(av_match_name) X(av_get_pix_fmt_string) X(av_get_sample_fmt_string)

// This is the resampling library, for converting audio sample format, rate and layout.
// swr_alloc_set_opts2 takes AVChannelLayout values rather than a channel mask.
#define MEDIACONV_SWRESAMPLE_ENTRIES(X)                                                            \
  X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) X(swr_is_initialized) X(swr_free) X(swr_close)    \
  X(swr_convert) X(swr_convert_frame) X(swr_set_compensation) X(swr_get_delay)                     \
  X(swr_get_out_samples) X(swr_next_pts) X(swr_inject_silence) X(swr_drop_output)                  \
  X(swr_get_class)

// This is the picture scaling library. Both sws_getContext and the sws_alloc_context and
// sws_init_context pair are listed, so either way of setting up a context can be called.
#define MEDIACONV_SWSCALE_ENTRIES(X)                                                               \
  X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) X(sws_get_class)       \
  X(sws_alloc_context) X(sws_init_context) X(sws_isSupportedInput) X(sws_isSupportedOutput)

// This is the codec library, including packets, subtitles, bitstream filters and parsers. The
// versioned entries close the list, so when they expand to nothing the list still ends cleanly
// after av_parser_close.
#define MEDIACONV_AVCODEC_ENTRIES(X)                                                               \
  X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2)                               \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) X(avcodec_parameters_copy)   \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_send_packet)                    \
  X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet)                         \
  X(avcodec_flush_buffers) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name)                 \
  X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(avcodec_get_name)                      \
  X(avcodec_descriptor_get) X(avcodec_descriptor_get_by_name) X(avcodec_get_class)                 \
  X(avcodec_string) X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free)      \
  X(av_codec_iterate) X(av_codec_is_encoder) X(av_codec_is_decoder) X(av_packet_alloc)             \
  X(av_packet_get_side_data) X(av_packet_free) X(av_packet_unref) X(av_packet_ref) X(av_packet_rescale_ts) X(av_new_packet)   \
  X(av_packet_clone) X(av_packet_move_ref) X(av_get_bits_per_sample)                               \
  X(av_get_exact_bits_per_sample) X(av_get_audio_frame_duration2) X(av_bsf_get_by_name)            \
  X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet) X(av_bsf_receive_packet) X(av_bsf_free)     \
  X(avcodec_align_dimensions2) X(avcodec_find_best_pix_fmt_of_list) X(av_get_profile_name)         \
  X(avcodec_pix_fmt_to_codec_tag) X(av_parser_init) X(av_parser_parse2) X(av_parser_close)         \
  MEDIACONV_AVCODEC_VERSIONED_ENTRIES(X)

// This is the format library with its avio functions. UnicodeProtocol.cpp builds its own readers
// and writers with avio_alloc_context, avio_flush and avio_context_free, and hands every other
// output to avio_open2 and avio_close.
#define MEDIACONV_AVFORMAT_ENTRIES(X)                                                              \
  X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input)                        \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_alloc_output_context2)           \
  X(avformat_new_stream) X(avformat_write_header) X(av_write_trailer)                              \
  X(av_interleaved_write_frame) X(av_write_frame) X(av_read_frame) X(av_seek_frame)                \
  X(avformat_seek_file) X(av_find_input_format) X(av_guess_format) X(av_guess_codec)               \
  X(av_muxer_iterate) X(av_demuxer_iterate) X(av_dump_format) X(av_find_best_stream)               \
  X(av_read_play) X(av_read_pause) X(avformat_query_codec) X(av_codec_get_id) X(av_codec_get_tag)  \
  X(av_codec_get_tag2) X(avio_open) X(avio_open2) X(avio_closep) X(avio_close)                     \
  X(avio_alloc_context) X(avio_context_free) X(avio_size) X(avio_seek) X(avio_write) X(avio_flush) \
  X(avio_feof) X(avio_read) X(avio_w8) X(avio_find_protocol_name) X(avio_enum_protocols)           \
  X(avio_check) X(av_filename_number_test) X(av_new_program) X(avformat_get_class)                 \
  X(av_sdp_create) X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio)                          \
  X(avformat_match_stream_specifier) X(av_pkt_dump_log2) X(avformat_network_init)                  \
  X(avformat_network_deinit) X(avformat_index_get_entries_count) X(avformat_index_get_entry)

// This is the filter library: graph allocation, parsing and configuration, buffer sources and
// sinks, and lookup of filters by name or by iteration.
#define MEDIACONV_AVFILTER_ENTRIES(X)                                                              \
  X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free)                           \
  X(avfilter_graph_create_filter) X(avfilter_graph_parse_ptr) X(avfilter_graph_config)             \
  X(avfilter_inout_alloc) X(avfilter_inout_free) X(avfilter_link) X(av_buffersrc_add_frame_flags)  \
  X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set) X(av_buffersrc_close)            \
  X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags) X(av_buffersink_get_time_base)       \
  X(av_buffersink_get_w) X(av_buffersink_get_h) X(av_buffersink_get_format)                        \
  X(av_buffersink_get_sample_aspect_ratio) X(av_buffersink_get_frame_rate)                         \
  X(avfilter_graph_alloc_filter) X(avfilter_init_str) X(avfilter_init_dict)                        \
  X(avfilter_graph_get_filter) X(av_filter_iterate)
