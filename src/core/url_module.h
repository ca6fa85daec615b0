#pragma once
// The table of pixmora-url.so, the module that holds libcurl (platform/rtl/backend_once.h): the
// library's own entry points, taken from the module instead of being linked into the program.
// Only libcurl's declarations are included here; nothing of it is linked but the module.
#include <curl/curl.h>

#include <cstdint>

#define IE_CURL_FUNCTIONS(X)                                                                                 \
  X(curl_global_init)                                                                                        \
  X(curl_easy_init)                                                                                          \
  X(curl_easy_cleanup)                                                                                       \
  X(curl_easy_setopt)                                                                                        \
  X(curl_easy_getinfo)                                                                                       \
  X(curl_easy_perform)                                                                                       \
  X(curl_easy_strerror)                                                                                      \
  X(curl_slist_append)                                                                                       \
  X(curl_slist_free_all)

struct TIECurlModule {
  static constexpr const char* kFileName = "pixmora-url.so";
  static constexpr uint32_t kVersion = 1;
#define IE_CURL_MEMBER(Name) decltype(&::Name) Name;
  IE_CURL_FUNCTIONS(IE_CURL_MEMBER)
#undef IE_CURL_MEMBER
};
