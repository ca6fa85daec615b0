/*
 * Downloads an http, https or ftp resource into a stream through a libcurl module loaded at run
 * time. The public entry points differ in where the proxy and the abort signal come from, and hand
 * over to download, which splits the address, loads the module, configures a handle and blocks in
 * curl_easy_perform. During the transfer onBody stores data and onTick polls for an abort; both
 * work on one TTransfer on download's stack. A callback that refuses to go on leaves its reason
 * there, and download prefers it to libcurl's own message. Status and length are checked only
 * after the transfer, so a failed download may already have written to the stream.
 */
#include "core/url_download.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "core/file_helpers.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "core/url_module.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

const char* const kUserAgent = "Mozilla/4.*";

int32_t defaultPort(int32_t Kind) {
  return Kind == 2 ? 443 : Kind == 3 ? 21 : 80;
}

// A written port that is not a plain number in range counts as no number: port 80.
int32_t portOf(const std::string& Text) {
  // The length and digit checks keep std::stoi from throwing. "99999" passes them but fails the
  // range check below, so it gives 80 too.
  if (Text.empty() || Text.size() > 5 || !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 80;
  const int32_t p = std::stoi(Text);
  return p >= 1 && p <= 65535 ? p : 80;
}

// libcurl lives in the module pixmora-url.so; the module is loaded and libcurl's global set-up (its
// TLS library among it) runs with the first download.
TIEModuleBackEnd<TIECurlModule> gCurl("URL", "Downloads are not available", [](const TIECurlModule& m) {
  m.curl_global_init(CURL_GLOBAL_DEFAULT);
});

const TIECurlModule& curl() {
  return gCurl.Table();
}

// Lets unique_ptr release the handle on each return path of download.
struct TCurlFree {
  void operator()(CURL* h) const { curl().curl_easy_cleanup(h); }
};
struct TSListFree {
  void operator()(curl_slist* l) const { curl().curl_slist_free_all(l); }
};

// What the transfer callbacks share.
struct TTransfer {
  CURL* Handle = nullptr;
  // Not owned; onBody writes to it without a null check, so download rejects a null stream
  // beforehand.
  TStream* Stream = nullptr;
  const TIEProgressEvent* OnProgress = nullptr;
  TObject* Sender = nullptr;
  // May be empty, so the callbacks test it before calling it.
  std::function<bool()> Stop;
  int64_t Limit = 0;    // 0: none
  int64_t Received = 0; // bytes of the body written so far (the stream may have held data before)
  int64_t Total = -1;   // announced length, -1 while unknown
  // Starts at -1 so that a first value of 0 percent is reported as well.
  int32_t LastPercent = -1;
  // Stays empty unless a callback ended the transfer itself.
  std::string Error;
};

// Gives -1 both when the query fails and when the server announced no length, which libcurl itself
// reports as -1.
int64_t announcedLength(CURL* h) {
  curl_off_t len = -1;
  if (curl().curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK) return -1;
  return int64_t(len);
}

// libcurl calls this for each block of the body. Returning anything other than the block's size
// makes it end the transfer with an error, so each refusal sets Error and returns 0.
size_t onBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<TTransfer*>(User);
  const int64_t n = int64_t(Size * Count);
  if (t->Stop && t->Stop()) {
    t->Error = "The download was aborted";
    return 0;
  }
  // Asked here because the reply's headers have arrived by the time body data does.
  if (t->Total < 0) t->Total = announcedLength(t->Handle);
  // Tested before writing, so the body never grows past the limit in the stream. With a limit of
  // 1000, an announced 5000 is refused at the first block; without an announced length, 900 bytes
  // received plus a block of 200 is refused and the 900 stay written.
  if (t->Limit > 0 && (t->Received + n > t->Limit || t->Total > t->Limit)) {
    t->Error = "The download exceeds the limit of " + std::to_string(t->Limit) + " bytes (MaxDownloadSize)";
    return 0;
  }
  if (t->Stream->Write(Data, n) != n) {
    t->Error = "The downloaded data could not be stored";
    return 0;
  }
  t->Received += n;
  if (t->Total > 0 && t->OnProgress && *t->OnProgress) {
    // The division rounds down: 333 of 1000 bytes gives 33. The cap at 100 covers a body longer
    // than announced, and the comparison below calls the event only when the whole percentage
    // changes.
    const int32_t per = int32_t(std::min<int64_t>(100, t->Received * 100 / t->Total));
    if (per != t->LastPercent) {
      t->LastPercent = per;
      (*t->OnProgress)(t->Sender, per);
    }
  }
  return size_t(n);
}

// Also called while no data flows, so that an abort is noticed during a stall.
int onTick(void* User, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<TTransfer*>(User);
  if (t->Stop && t->Stop()) {
    t->Error = "The download was aborted";
    // A nonzero result tells libcurl to abort the transfer.
    return 1;
  }
  return 0;
}

std::string buildAddress(const TIEURLParts& U) {
  // Indexed by Kind. The empty entry for 0 isn't reached, since download returns first for an
  // address that isn't valid.
  static const char* const schemes[] = {"", "http://", "https://", "ftp://"};
  const bool ipv6 = U.Host.find(':') != std::string::npos;
  // The port is always written out. User and password are left out here, because configure passes
  // them as options or drops them when a proxy is used.
  return std::string(schemes[U.Kind]) + (ipv6 ? "[" + U.Host + "]" : U.Host) + ":" + std::to_string(U.Port) + U.Path;
}

// libcurl copies the strings given as options but not the header list, so the caller must keep
// Headers alive until the transfer has ended.
void configure(CURL* h, const TIEURLParts& U, const std::string& Proxy, const std::string& ProxyUser,
               const std::string& ProxyPassword, const std::string& Address, curl_slist* Headers) {
  const TIECurlModule& c = curl();
  c.curl_easy_setopt(h, CURLOPT_URL, Address.c_str());
  // Keeps libcurl from using signals for its timeouts, which isn't suitable when downloads run on
  // worker threads.
  c.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  c.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // Follow redirects, but an https address never continues over plain http.
  c.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, U.Kind == 3 ? 0L : 1L);
  c.curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  c.curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, U.Kind == 2 ? "https" : "http,https");
  // The first option checks the certificate's chain, the second that the certificate was issued
  // for the host being contacted. Both are needed to know who answers.
  c.curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string caFile = GetGlobalSettings()->DownloadCAFile();
  if (!caFile.empty()) c.curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  // Limits only the connection phase. No limit is set on the whole transfer, so a large but steady
  // download may take as long as it needs.
  c.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending is given up after a minute of silence.
  c.curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  c.curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers);
  if (Proxy.empty()) {
    if (!U.User.empty() || !U.Password.empty()) {
      c.curl_easy_setopt(h, CURLOPT_USERNAME, U.User.c_str());
      c.curl_easy_setopt(h, CURLOPT_PASSWORD, U.Password.c_str());
    }
    c.curl_easy_setopt(h, CURLOPT_PROXY, "");
  } else {
    c.curl_easy_setopt(h, CURLOPT_PROXY, Proxy.c_str());
    c.curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
    c.curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, ProxyPassword.c_str());
    // An https address goes through a tunnel, so the proxy never sees its contents.
    if (U.Kind == 2) c.curl_easy_setopt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
  }
}

std::string ftpExtension(const std::string& Path) {
  return IEAnsiLowerCase(IEExtractFileExt(Path, false)).substr(0, 10);
}

// Does the work for the public functions. Error is written on each path that returns false and
// left untouched on success. Extension is left untouched when the call fails before the transfer
// starts.
bool download(const std::string& URL, TStream* Stream, const std::string& Proxy, const std::string& ProxyUser,
              const std::string& ProxyPassword, const TIEProgressEvent& OnProgress, TObject* Sender,
              std::function<bool()> Stop, std::string& Extension, std::string& Error) {
  const TIEURLParts u = IESplitURL(URL);
  if (!u.Valid) {
    Error = "\"" + URL + "\" is not an http, https or ftp address with a path";
    return false;
  }
  if (!Stream) {
    Error = "There is no stream to download into";
    return false;
  }
  // A module that is missing or does not load is this download's failure, said as such.
  try {
    gCurl.Ensure();
  } catch (const EIEException& e) {
    Error = e.what();
    return false;
  }
  const TIECurlModule& c = curl();
  std::unique_ptr<CURL, TCurlFree> h(c.curl_easy_init());
  if (!h) {
    Error = "The download could not be started";
    return false;
  }
  // Caches between us and the server are bypassed: the caller wants the resource as it is now.
  std::unique_ptr<curl_slist, TSListFree> headers(c.curl_slist_append(nullptr, "Cache-Control: no-cache"));
  // Appending returns the head of the same list. release must give up ownership first; otherwise
  // reset would free the old list, which is the very one it has just been given.
  headers.reset(c.curl_slist_append(headers.release(), "Pragma: no-cache"));
  const std::string address = buildAddress(u);
  configure(h.get(), u, Proxy, ProxyUser, ProxyPassword, address, headers.get());
  // The callbacks receive a pointer to this local, which works because curl_easy_perform doesn't
  // return until the transfer has ended.
  TTransfer t;
  t.Handle = h.get();
  t.Stream = Stream;
  t.OnProgress = &OnProgress;
  t.Sender = Sender;
  t.Stop = std::move(Stop);
  // A negative setting becomes 0, which onBody reads as no limit.
  t.Limit = std::max<int64_t>(0, GetGlobalSettings()->MaxDownloadSize());
  c.curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, onBody);
  c.curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
  c.curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, onTick);
  c.curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &t);
  // libcurl leaves the progress callback switched off by default; without this line onTick would
  // never run.
  c.curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
  // Zeroed so that an empty buffer afterwards means libcurl gave no detail, and the general text
  // for the result code is used instead.
  char curlError[CURL_ERROR_SIZE] = {0};
  c.curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, curlError);
  // Drops what the caller's string held, so a reply without a content type leaves it empty.
  Extension.clear();
  const CURLcode rc = c.curl_easy_perform(h.get());
  // Filled in before the result is judged, so a failed transfer may still yield an extension. Ftp
  // replies carry no content type, hence the path is used.
  if (u.Kind == 3) {
    Extension = ftpExtension(u.Path);
  } else {
    // The text belongs to the handle and is copied into Extension while the handle is still alive;
    // it is null when the server sent no type.
    const char* type = nullptr;
    if (c.curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
      Extension = IEExtensionOfContentType(type);
  }
  if (rc != CURLE_OK) {
    // A refusal by a callback reaches this point as a general libcurl error, so the callback's
    // more exact reason is kept.
    if (t.Error.empty())
      t.Error = "Cannot download \"" + URL + "\": " + (curlError[0] ? curlError : c.curl_easy_strerror(rc));
    Error = t.Error;
    return false;
  }
  long status = 0;
  c.curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &status);
  // libcurl counts a 404 as a completed transfer here, since it isn't told to fail on http errors,
  // so the status has to be checked separately. Ftp uses other reply codes and relies on rc alone.
  if (u.Kind != 3 && (status < 200 || status > 299)) {
    Error = "Cannot download \"" + URL + "\": the server answered " + std::to_string(status);
    return false;
  }
  // Skipped when the length is unknown (-1), as nothing tells then how long the body should have
  // been.
  if (t.Total > 0 && t.Received < t.Total) {
    Error = "Cannot download \"" + URL + "\": the body ended early";
    return false;
  }
  if (t.Total > 0 && OnProgress && t.LastPercent != 100) OnProgress(Sender, 100);
  return true;
}

} // namespace

// Fills the parts step by step and sets Valid last, so each early return yields an invalid result
// whose other fields may be partly filled. After the scheme, "user:pw@host:8080/a" splits into
// path "/a", user "user", password "pw", host "host" and port 8080.
TIEURLParts IESplitURL(const std::string& URL) {
  TIEURLParts r;
  r.Kind = IEGetURLType(URL);
  if (r.Kind == 0) return r;
  const std::string rest = URL.substr(r.Kind == 1 ? 7 : r.Kind == 2 ? 8 : 6);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return r;
  // Cutting off the path first keeps a "@" or ":" inside it from being read as a login or port.
  std::string host = rest.substr(0, slash);
  r.Path = rest.substr(slash);
  const size_t at = host.find('@');
  if (at != std::string::npos) {
    const size_t colon = host.find(':');
    // A first colon after the "@" belongs to the port, so the login has no password part and the
    // address is rejected.
    if (colon == std::string::npos || colon > at) return r;
    r.User = host.substr(0, colon);
    r.Password = host.substr(colon + 1, at - colon - 1);
    // The login must be removed before the port search below, or its colon would be taken for the
    // port's.
    host = host.substr(at + 1);
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    r.Port = portOf(host.substr(colon + 1));
    host = host.substr(0, colon);
  } else {
    r.Port = defaultPort(r.Kind);
  }
  r.Host = host;
  r.Valid = !host.empty();
  return r;
}

// "image/png" gives ".png", and "text/html; charset=utf-8" gives ".html; charset=utf-8", so
// callers must expect parameters. Nothing after the slash gives just ".".
std::string IEExtensionOfContentType(const std::string& ContentType) {
  const size_t slash = ContentType.find('/');
  if (slash == std::string::npos) return {};
  std::string e = ContentType.substr(slash + 1);
  if (e.empty() || e[0] != '.') e = "." + e;
  return e;
}

// The flag is read through its pointer at each poll, so it must stay alive until the call returns.
// On success ErrorText is set to an empty string.
bool IEDownloadURLToStream(const std::string& URL, TStream* Stream, const std::string& Proxy,
                           const std::string& ProxyUser, const std::string& ProxyPassword,
                           const TIEProgressEvent& OnProgress, TObject* Sender, bool* Aborting,
                           std::string& Extension, std::string* ErrorText) {
  std::string error;
  const bool ok = download(URL, Stream, Proxy, ProxyUser, ProxyPassword, OnProgress, Sender,
                           [Aborting] { return Aborting && *Aborting; }, Extension, error);
  if (ErrorText) *ErrorText = error;
  return ok;
}

bool IEDownloadURLToStream(const std::string& URL, TStream* Stream, const std::string& Proxy,
                           const std::string& ProxyUser, const std::string& ProxyPassword,
                           const TIEProgressEvent& OnProgress, TObject* Sender, std::atomic<bool>* Aborting,
                           std::string& Extension, std::string* ErrorText) {
  std::string error;
  // Only the flag is shared between threads; the lambda itself runs in the callbacks on the
  // downloading thread.
  const bool ok = download(URL, Stream, Proxy, ProxyUser, ProxyPassword, OnProgress, Sender,
                           [Aborting] { return Aborting && Aborting->load(); }, Extension, error);
  if (ErrorText) *ErrorText = error;
  return ok;
}

// ErrorText goes straight to download, so unlike in the overloads above, a successful call leaves
// its earlier content in place.
bool IEDownloadURLWithSettings(const std::string& URL, TStream* Stream, const TIEProgressEvent& OnProgress,
                               TObject* Sender, const std::function<bool()>& Stop, std::string& Extension,
                               std::string& ErrorText) {
  const TIEGlobalSettings* s = GetGlobalSettings();
  return download(URL, Stream, s->ProxyAddress(), s->ProxyUser(), s->ProxyPassword(), OnProgress, Sender, Stop,
                  Extension, ErrorText);
}
