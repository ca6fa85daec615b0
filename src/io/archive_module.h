/*
 * Declares a table of typed function pointers to libarchive, generated from a single list of
 * names. The list is expanded here into the struct's members and in the module's source into their
 * initial values, so both follow the same order. Callers reach the library through the members,
 * which bear the names of the functions they point to.
 */
#pragma once
// The table of pixmora-archive.so, the module that holds libarchive (platform/rtl/backend_once.h):
// the library's own entry points, taken from the module instead of being linked into the program.
// Only libarchive's declarations are included here; nothing of it is linked but the module.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>

#include "platform/rtl/backend_once.h"

// X is applied to each name in turn: archive_read_new becomes a pointer member here and the
// address &::archive_read_new in the module. The initial values are matched by position, so a
// function is added or removed in this list alone.
#define IE_ARCHIVE_FUNCTIONS(X)                                                                              \
  X(archive_read_new)                                                                                        \
  X(archive_read_free)                                                                                       \
  X(archive_read_support_format_all)                                                                         \
  X(archive_read_support_filter_all)                                                                         \
  X(archive_read_add_passphrase)                                                                             \
  X(archive_read_set_passphrase_callback)                                                                    \
  X(archive_read_open_memory)                                                                                \
  X(archive_read_open_filename)                                                                              \
  X(archive_read_next_header)                                                                                \
  X(archive_read_data)                                                                                       \
  X(archive_error_string)                                                                                    \
  X(archive_format)                                                                                          \
  X(archive_format_name)                                                                                     \
  X(archive_filter_count)                                                                                    \
  X(archive_filter_bytes)                                                                                    \
  X(archive_entry_is_data_encrypted)                                                                         \
  X(archive_entry_pathname)                                                                                  \
  X(archive_entry_filetype)                                                                                  \
  X(archive_entry_size_is_set)                                                                               \
  X(archive_entry_size)                                                                                      \
  X(archive_entry_mtime_is_set)                                                                              \
  X(archive_entry_mtime)                                                                                     \
  X(archive_entry_birthtime_is_set)                                                                          \
  X(archive_entry_birthtime)

// Reordering, adding or removing a name moves the pointers inside the struct, so the program and
// the module must be built from the same list.
struct TIEArchiveModule {
  // Static members take no room in the table and no part in its initialisation, so the first value
  // in the module's list belongs to the first function.
  static constexpr const char* kFileName = kIEArchiveModuleFile;
  static constexpr uint32_t kVersion = 2;
// decltype does not evaluate its operand, so the type is taken from libarchive's header without
// needing the function at link time. The leading :: names the global function rather than the
// member of the same name.
#define IE_ARCHIVE_MEMBER(Name) decltype(&::Name) Name;
  IE_ARCHIVE_FUNCTIONS(IE_ARCHIVE_MEMBER)
#undef IE_ARCHIVE_MEMBER
};
