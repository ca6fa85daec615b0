/*
 * Turns one list of OpenJPEG function names into a struct of typed function pointers, one member
 * for each name. The module's own source expands the same list again to fill a constant table with
 * the matching addresses, so order and types agree by construction when both sides are built from
 * the same list. The codec gets that table through j2kfmt::OpenJPEG() and calls its members under
 * the library's own names.
 */
#pragma once
// The table of pixmora-jpeg2000.so, the module that holds OpenJPEG (platform/rtl/backend_once.h):
// the library's own entry points, taken from the module instead of being linked into the program.
// Only OpenJPEG's declarations are included here; nothing of it is linked but the module. The
// stream callbacks stay the codec's own: OpenJPEG calls them through the pointers it is given.
#include <openjpeg.h>

#include <cstdint>

// X is a macro taking one name and must bring its own separator, as none stands between the
// entries: opj_decode becomes "decltype(&::opj_decode) opj_decode;" in the struct and
// "&::opj_decode," in the module's table. A new function is added here only. The order is the
// table's memory layout, so inserting or moving an entry shifts the pointers after it, and program
// and module must then be rebuilt together.
#define IE_OPENJPEG_FUNCTIONS(X)                                                                             \
  X(opj_create_decompress)                                                                                   \
  X(opj_create_compress)                                                                                     \
  X(opj_destroy_codec)                                                                                       \
  X(opj_set_error_handler)                                                                                   \
  X(opj_set_warning_handler)                                                                                 \
  X(opj_set_info_handler)                                                                                    \
  X(opj_stream_create)                                                                                       \
  X(opj_stream_destroy)                                                                                      \
  X(opj_stream_set_read_function)                                                                            \
  X(opj_stream_set_write_function)                                                                           \
  X(opj_stream_set_skip_function)                                                                            \
  X(opj_stream_set_seek_function)                                                                            \
  X(opj_stream_set_user_data)                                                                                \
  X(opj_stream_set_user_data_length)                                                                         \
  X(opj_set_default_decoder_parameters)                                                                      \
  X(opj_setup_decoder)                                                                                       \
  X(opj_codec_set_threads)                                                                                   \
  X(opj_read_header)                                                                                         \
  X(opj_set_decoded_resolution_factor)                                                                       \
  X(opj_decode)                                                                                              \
  X(opj_end_decompress)                                                                                      \
  X(opj_image_create)                                                                                        \
  X(opj_image_destroy)                                                                                       \
  X(opj_set_default_encoder_parameters)                                                                      \
  X(opj_setup_encoder)                                                                                       \
  X(opj_start_compress)                                                                                      \
  X(opj_encode)                                                                                              \
  X(opj_end_compress)

// Kept an aggregate, since the module fills it with a plain brace list in member order. The two
// constants are static, so they take no initialiser and no room among the pointers; a non-static
// member put before the list would shift every address by one place.
struct TIEJPEG2000Module {
  static constexpr const char* kFileName = "pixmora-jpeg2000.so";
  static constexpr uint32_t kVersion = 1;
// The operand of decltype is not evaluated, so naming the function here needs no symbol at link
// time. The leading :: picks the library's global function, not the member of the same name being
// declared.
#define IE_OPENJPEG_MEMBER(Name) decltype(&::Name) Name;
  IE_OPENJPEG_FUNCTIONS(IE_OPENJPEG_MEMBER)
#undef IE_OPENJPEG_MEMBER
};
