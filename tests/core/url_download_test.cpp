// Downloads against servers on loopback: plain files with and without a length, status answers,
// short bodies, redirects, credentials, a proxy, FTP, and certificates trusted or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/url_download.h"
#include "platform/rtl/streams.h"
#include "support/loopback_servers.h"
#include "support/memory_stream.h"
#include "support/temp_files.h"

using namespace pixtest;

TEST(URLSplit, PartsOfAnAddress) {
  struct TCase {
    const char* URL;
    bool Valid;
    int32_t Kind;
    const char *User, *Password, *Host;
    int32_t Port;
    const char* Path;
  } cases[] = {
      {"http://host/a.png", true, 1, "", "", "host", 80, "/a.png"},
      {"HTTPS://host/a/b?x=1", true, 2, "", "", "host", 443, "/a/b?x=1"},
      {"ftp://host/dir/p.jpg", true, 3, "", "", "host", 21, "/dir/p.jpg"},
      {"http://me:pw@host:8080/a", true, 1, "me", "pw", "host", 8080, "/a"},
      {"ftp://me:@host/a", true, 3, "me", "", "host", 21, "/a"},
      // A port that is not a number is 80, whatever the scheme.
      {"https://host:abc/a", true, 2, "", "", "host", 80, "/a"},
      {"ftp://host:99999/a", true, 3, "", "", "host", 80, "/a"},
      {"http://host", false, 1, "", "", "", 0, ""},
      {"http://me@host/a", false, 1, "", "", "", 0, ""},
      {"gopher://host/a", false, 0, "", "", "", 0, ""},
      {"http:///a", false, 1, "", "", "", 0, "/a"},
  };
  for (const TCase& c : cases) {
    const TIEURLParts p = IESplitURL(c.URL);
    EXPECT_EQ(p.Valid, c.Valid) << c.URL;
    EXPECT_EQ(p.Kind, c.Kind) << c.URL;
    if (!c.Valid) continue;
    EXPECT_EQ(p.User, c.User) << c.URL;
    EXPECT_EQ(p.Password, c.Password) << c.URL;
    EXPECT_EQ(p.Host, c.Host) << c.URL;
    EXPECT_EQ(p.Port, c.Port) << c.URL;
    EXPECT_EQ(p.Path, c.Path) << c.URL;
  }
}

TEST(URLSplit, ExtensionOfContentType) {
  const std::pair<const char*, const char*> cases[] = {
      {"image/jpeg", ".jpeg"},
      {"text/html; charset=utf-8", ".html; charset=utf-8"},
      {"image/.png", ".png"},
      {"nothing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(IEExtensionOfContentType(c.first), c.second) << c.first;
}

namespace {

// The global download settings, put back after each test.
class URLDownload : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fDir = std::make_unique<TTempDir>("pixmora-download");
    std::mt19937 rng(7);
    fBody.resize(300000);
    for (uint8_t& b : fBody) b = uint8_t(rng());
    WriteFileBytes(fDir->File("a.bin"), fBody.data(), fBody.size());
    WriteFileBytes(fDir->File("Photo.JPEG"), fBody.data(), 5000);
    fServers = std::make_unique<TLoopbackServers>(fDir->Path());
  }
  static void TearDownTestSuite() {
    fServers.reset();
    fDir.reset();
  }
  void SetUp() override {
    fMax = GetGlobalSettings()->MaxDownloadSize();
    fCA = GetGlobalSettings()->DownloadCAFile();
  }
  void TearDown() override {
    GetGlobalSettings()->SetMaxDownloadSize(fMax);
    GetGlobalSettings()->SetDownloadCAFile(fCA);
  }

  struct TResult {
    bool Ok = false;
    std::vector<uint8_t> Bytes;
    std::vector<int32_t> Progress;
    std::string Extension, Error;
  };
  static TResult Get(const std::string& URL, const std::string& Proxy = "", const std::string& ProxyUser = "",
                     const std::string& ProxyPassword = "", const std::vector<uint8_t>& Before = {},
                     int32_t AbortAt = -1) {
    TResult r;
    TMemoryStream s;
    SetStreamBytes(s, Before);
    s.Seek(0, soEnd);
    bool aborting = false;
    auto progress = [&](TObject*, int32_t per) {
      r.Progress.push_back(per);
      if (AbortAt >= 0 && per >= AbortAt) aborting = true;
    };
    r.Ok = IEDownloadURLToStream(URL, &s, Proxy, ProxyUser, ProxyPassword, progress, nullptr, &aborting, r.Extension,
                                 &r.Error);
    r.Bytes = StreamBytes(s);
    return r;
  }

  static std::unique_ptr<TTempDir> fDir;
  static std::unique_ptr<TLoopbackServers> fServers;
  static std::vector<uint8_t> fBody;
  int64_t fMax = 0;
  std::string fCA;
};
std::unique_ptr<TTempDir> URLDownload::fDir;
std::unique_ptr<TLoopbackServers> URLDownload::fServers;
std::vector<uint8_t> URLDownload::fBody;

} // namespace

TEST_F(URLDownload, BodiesWithAndWithoutLength) {
  const std::string base = fServers->Http();
  ASSERT_FALSE(base.empty());
  struct TCase {
    std::string Path;
    bool Progress;
    const char* Extension;
  } cases[] = {
      {"/a.bin", true, ".octet-stream"},
      {"/type/a.bin?ct=text/html;%20charset=utf-8", true, ".html; charset=utf-8"},
      // Without a length the body ends with the connection, and there is nothing to count against.
      {"/nolength/a.bin", false, ".octet-stream"},
  };
  for (const TCase& c : cases) {
    const TResult r = Get(base + c.Path);
    EXPECT_TRUE(r.Ok) << c.Path << ": " << r.Error;
    EXPECT_EQ(r.Bytes, fBody) << c.Path;
    EXPECT_EQ(r.Extension, c.Extension) << c.Path;
    if (c.Progress) {
      ASSERT_FALSE(r.Progress.empty()) << c.Path;
      EXPECT_EQ(r.Progress.back(), 100) << c.Path;
      EXPECT_TRUE(std::is_sorted(r.Progress.begin(), r.Progress.end())) << c.Path;
    } else {
      EXPECT_TRUE(r.Progress.empty()) << c.Path;
    }
  }
}

TEST_F(URLDownload, AStreamHoldingDataKeepsItAndGetsTheWholeBody) {
  const std::vector<uint8_t> before(100000, 0x5A);
  const TResult r = Get(fServers->Http() + "/a.bin", "", "", "", before);
  ASSERT_TRUE(r.Ok) << r.Error;
  std::vector<uint8_t> expected = before;
  expected.insert(expected.end(), fBody.begin(), fBody.end());
  EXPECT_EQ(r.Bytes, expected);
  // Progress counts the body's bytes, not the stream's: it passes through the middle.
  EXPECT_EQ(r.Progress.back(), 100);
  EXPECT_TRUE(std::any_of(r.Progress.begin(), r.Progress.end(), [](int32_t p) { return p > 0 && p < 60; }));
}

TEST_F(URLDownload, FailuresAreFalse) {
  const std::string base = fServers->Http();
  ASSERT_FALSE(base.empty());
  struct TCase {
    std::string URL;
    int64_t Limit;
    int32_t AbortAt;
    const char* Why;
  } cases[] = {
      {base + "/status/404", 0, -1, "answered 404"},
      {base + "/status/500", 0, -1, "answered 500"},
      {base + "/missing.bin", 0, -1, "answered 404"},
      {base + "/short/a.bin", 0, -1, "remaining"},
      {base + "/a.bin", 1000, -1, "(MaxDownloadSize)"},
      {base + "/nolength/a.bin", 1000, -1, "(MaxDownloadSize)"},
      {base + "/slow/a.bin", 0, 5, "aborted"},
      {"http://127.0.0.1:1/a.bin", 0, -1, "connect"},
      {"http://127.0.0.1", 0, -1, "not an http, https or ftp address"},
      {"file:///etc/passwd", 0, -1, "not an http, https or ftp address"},
  };
  for (const TCase& c : cases) {
    GetGlobalSettings()->SetMaxDownloadSize(c.Limit);
    const TResult r = Get(c.URL, "", "", "", {}, c.AbortAt);
    EXPECT_FALSE(r.Ok) << c.URL;
    EXPECT_NE(r.Error.find(c.Why), std::string::npos) << c.URL << ": " << r.Error;
  }
}

TEST_F(URLDownload, CredentialsOfTheAddressAndOfTheProxy) {
  const std::string base = fServers->Http();
  const std::string proxy = fServers->Proxy("pu", "pp");
  ASSERT_FALSE(base.empty());
  ASSERT_FALSE(proxy.empty());
  const std::string port = base.substr(base.rfind(':'));
  // The proxy reaches hosts named *.invalid on loopback: only a request through it can succeed.
  struct TCase {
    std::string URL, Proxy, User, Password;
    bool Ok;
  } cases[] = {
      {"http://user:secret@127.0.0.1" + port + "/auth/a.bin", "", "", "", true},
      {"http://user:wrong@127.0.0.1" + port + "/auth/a.bin", "", "", "", false},
      {"http://files.invalid" + port + "/a.bin", proxy, "pu", "pp", true},
      {"http://files.invalid" + port + "/a.bin", proxy, "pu", "bad", false},
      // With a proxy the address's own credentials are not sent.
      {"http://user:secret@files.invalid" + port + "/auth/a.bin", proxy, "pu", "pp", false},
  };
  for (const TCase& c : cases) {
    const TResult r = Get(c.URL, c.Proxy, c.User, c.Password);
    EXPECT_EQ(r.Ok, c.Ok) << c.URL << " via '" << c.Proxy << "': " << r.Error;
    if (c.Ok) {
      EXPECT_EQ(r.Bytes, fBody) << c.URL;
    }
  }
}

TEST_F(URLDownload, Ftp) {
  const int port = fServers->Ftp("fu", "fp");
  ASSERT_NE(port, 0);
  const std::string at = "ftp://fu:fp@127.0.0.1:" + std::to_string(port);
  TResult r = Get(at + "/Photo.JPEG");
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Bytes, std::vector<uint8_t>(fBody.begin(), fBody.begin() + 5000));
  EXPECT_EQ(r.Extension, "jpeg");
  EXPECT_FALSE(Get(at + "/missing.png").Ok);
  EXPECT_FALSE(Get("ftp://fu:bad@127.0.0.1:" + std::to_string(port) + "/Photo.JPEG").Ok);
}

TEST_F(URLDownload, CertificatesAreVerifiedAndHttpsNeverFallsBackToHttp) {
  const std::string http = fServers->Http();
  const std::string https = fServers->Https();
  const std::string untrusted = fServers->SelfSigned();
  const std::string proxy = fServers->Proxy("pu", "pp");
  ASSERT_FALSE(https.empty());
  ASSERT_FALSE(untrusted.empty());
  // Nobody vouches for these servers yet.
  EXPECT_FALSE(Get(untrusted + "/").Ok);
  EXPECT_FALSE(Get(https + "/a.bin").Ok);
  GetGlobalSettings()->SetDownloadCAFile(fServers->CertFile());
  EXPECT_FALSE(Get(untrusted + "/").Ok);
  const TResult direct = Get(https + "/a.bin");
  EXPECT_TRUE(direct.Ok) << direct.Error;
  EXPECT_EQ(direct.Bytes, fBody);
  const TResult tunnelled = Get(https + "/a.bin", proxy, "pu", "pp");
  EXPECT_TRUE(tunnelled.Ok) << tunnelled.Error;
  EXPECT_EQ(tunnelled.Bytes, fBody);
  // Redirects: http to https and within https are followed, https to http is refused.
  EXPECT_TRUE(Get(http + "/redirect/" + https + "/a.bin").Ok);
  EXPECT_TRUE(Get(https + "/redirect/" + https + "/a.bin").Ok);
  EXPECT_FALSE(Get(https + "/redirect/" + http + "/a.bin").Ok);
}
