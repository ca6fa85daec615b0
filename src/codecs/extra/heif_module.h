/*
 * Describes, from a single list of names, a struct of function pointers through which the program
 * calls libheif. The list is expanded once here to declare the members and once in the module to
 * fill them with the library's addresses, so both follow the same order.
 */
#pragma once
// The table of pixmora-heif.so, the module that holds libheif (platform/rtl/backend_once.h): the
// library's own entry points, taken from the module instead of being linked into the program.
// Only libheif's declarations are included here; nothing of it is linked but the module.
#include <libheif/heif.h>

#include <cstdint>

// X is a macro applied to each name in turn. To offer another libheif function, add its name here;
// the member and its address both follow from that. Each name must be a function declared in
// heif.h, since the expansions take its address.
#define IE_HEIF_FUNCTIONS(X)                                                                                 \
  X(heif_init)                                                                                               \
  X(heif_get_version)                                                                                        \
  X(heif_check_filetype)                                                                                     \
  X(heif_have_decoder_for_format)                                                                            \
  X(heif_context_alloc)                                                                                      \
  X(heif_context_free)                                                                                       \
  X(heif_context_read_from_memory_without_copy)                                                              \
  X(heif_context_get_number_of_top_level_images)                                                             \
  X(heif_context_get_list_of_top_level_image_IDs)                                                            \
  X(heif_context_get_image_handle)                                                                           \
  X(heif_image_handle_release)                                                                               \
  X(heif_image_handle_has_alpha_channel)                                                                     \
  X(heif_image_handle_get_luma_bits_per_pixel)                                                               \
  X(heif_image_handle_get_width)                                                                             \
  X(heif_image_handle_get_height)                                                                            \
  X(heif_image_handle_get_list_of_thumbnail_IDs)                                                             \
  X(heif_image_handle_get_thumbnail)                                                                         \
  X(heif_image_handle_get_list_of_metadata_block_IDs)                                                        \
  X(heif_image_handle_get_metadata_size)                                                                     \
  X(heif_image_handle_get_metadata)                                                                          \
  X(heif_decode_image)                                                                                       \
  X(heif_image_release)                                                                                      \
  X(heif_image_get_width)                                                                                    \
  X(heif_image_get_height)                                                                                   \
  X(heif_image_get_plane_readonly)                                                                           \
  X(heif_image_get_bits_per_pixel_range)

// Members are filled and found by position, so the program and the module must be built from the
// same list. Removing heif_get_version, for example, would move heif_check_filetype from the third
// slot to the second, and a program built before that would call the wrong function.
struct TIEHEIFModule {
  // Static members take no part in aggregate initialisation, so the first address in a table's
  // braces goes to heif_init.
  static constexpr const char* kFileName = "pixmora-heif.so";
  static constexpr uint32_t kVersion = 1;
// The leading :: names the library's function rather than the member of the same name being
// declared. decltype does not evaluate its operand, so this takes the exact pointer type from
// heif.h without making the program need the symbol at link time.
#define IE_HEIF_MEMBER(Name) decltype(&::Name) Name;
  IE_HEIF_FUNCTIONS(IE_HEIF_MEMBER)
#undef IE_HEIF_MEMBER
};
