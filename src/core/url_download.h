#pragma once
// Fetching an http, https or ftp address into a stream (libcurl inside; blocking, so it runs on the
// caller's thread or an I/O worker). Certificates are verified against the system's store (and
// TIEGlobalSettings::DownloadCAFile when set); redirects never lead from https to plain http nor
// out of http/https. The body is capped at TIEGlobalSettings::MaxDownloadSize.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/progress.h"

class TObject;
class TStream;

// The parts of an address as the download reads them: the scheme's kind (IEGetURLType: 1 http,
// 2 https, 3 ftp), the user and password written before "@", the host, the port (the scheme's
// default when none is written, 80 when the written one is not a number) and the path from its
// first "/". Valid is false for an unknown scheme, no "/" after the host, or a "@" without ":"
// before it.
struct TIEURLParts {
  bool Valid = false;
  int32_t Kind = 0;
  std::string User, Password, Host, Path;
  int32_t Port = 0;
};
TIEURLParts IESplitURL(const std::string& URL);

// The extension a reply's content type suggests: everything after its first "/" (parameters
// included) with a "." in front unless it starts with one; empty without a "/".
std::string IEExtensionOfContentType(const std::string& ContentType);

// Writes the resource's bytes to Stream at its position. Without Proxy the address's own user and
// password authenticate; with Proxy (host:port) the connection goes through it and ProxyUser and
// ProxyPassword authenticate there (the address's own are dropped). OnProgress (may be empty)
// receives Sender and the percentage of the announced length received (only when the server
// announces one). Setting *Aborting (may be null) stops the transfer. Extension receives, for
// http(s), what the content type suggests (IEExtensionOfContentType) and, for ftp, the path's
// extension in lower case without its dot (at most 10 characters).
// True only when the whole body arrived with a 2xx status (http) or the file was read (ftp);
// False for a bad address, no connection, a refused certificate or redirect, any other status, a
// body shorter than announced, a lost connection, an abort, or a body beyond MaxDownloadSize. With
// ErrorText the reason of a False is kept there.
bool IEDownloadURLToStream(const std::string& URL, TStream* Stream, const std::string& Proxy,
                           const std::string& ProxyUser, const std::string& ProxyPassword,
                           const TIEProgressEvent& OnProgress, TObject* Sender, bool* Aborting,
                           std::string& Extension, std::string* ErrorText = nullptr);
// The same with an abort flag that another thread may set.
bool IEDownloadURLToStream(const std::string& URL, TStream* Stream, const std::string& Proxy,
                           const std::string& ProxyUser, const std::string& ProxyPassword,
                           const TIEProgressEvent& OnProgress, TObject* Sender, std::atomic<bool>* Aborting,
                           std::string& Extension, std::string* ErrorText = nullptr);
// The same through the proxy of the global settings (ProxyAddress, ProxyUser, ProxyPassword), with
// Stop asked whether to give up (may be empty) and the reason of a False kept in ErrorText.
bool IEDownloadURLWithSettings(const std::string& URL, TStream* Stream, const TIEProgressEvent& OnProgress,
                               TObject* Sender, const std::function<bool()>& Stop, std::string& Extension,
                               std::string& ErrorText);
