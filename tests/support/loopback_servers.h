#pragma once
// Loopback servers for the download tests (tests/support/url_servers.py, and openssl s_server for
// a certificate nobody trusts). Each is started on first use and killed with the object.
#include <memory>
#include <string>

#include "background_process.h"
#include "temp_files.h"
#include "tool_runner.h"

namespace pixtest {

class TLoopbackServers {
public:
  // The servers serve the files of Folder (a folder of the test's own).
  explicit TLoopbackServers(const std::string& Folder) : fFolder(Folder) {}

  // "http://127.0.0.1:<port>" of the plain file server; empty when it did not start (the test
  // has failed then).
  std::string Http() { return Base("http://", Start(fHttp, {"http", fFolder})); }
  // "https://127.0.0.1:<port>" of the same server over TLS, with the certificate of CertFile().
  std::string Https() {
    if (!MakeCertificate()) return {};
    return Base("https://", Start(fHttps, {"https", fFolder, CertFile(), fCerts.File("key.pem")}));
  }
  // "127.0.0.1:<port>" of the proxy that wants User and Password.
  std::string Proxy(const std::string& User, const std::string& Password) {
    const int port = Start(fProxy, {"proxy", User, Password});
    return port ? "127.0.0.1:" + std::to_string(port) : std::string();
  }
  // The FTP server's port (the user and password given to the first call).
  int Ftp(const std::string& User, const std::string& Password) { return Start(fFtp, {"ftp", fFolder, User, Password}); }
  // "https://127.0.0.1:<port>" of openssl s_server with a self-signed certificate (not CertFile()).
  std::string SelfSigned() {
    if (!MakeCertificate()) return {};
    if (!fSelfSigned) {
      fSelfSigned = std::make_unique<TBackgroundProcess>(
          std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:0", "-www", "-cert",
                                   fCerts.File("other.pem"), "-key", fCerts.File("other-key.pem")},
          "ACCEPT");
      EXPECT_TRUE(fSelfSigned->Started()) << fSelfSigned->Error();
    }
    return Base("https://", fSelfSigned->Port());
  }
  // The PEM certificate of Https() (for 127.0.0.1).
  std::string CertFile() const { return fCerts.File("cert.pem"); }

private:
  static std::string Base(const std::string& Scheme, int Port) {
    return Port ? Scheme + "127.0.0.1:" + std::to_string(Port) : std::string();
  }

  int Start(std::unique_ptr<TBackgroundProcess>& Server, std::vector<std::string> Args) {
    if (!Server) {
      Args.insert(Args.begin(), {ReferencePython(), std::string(PIXMORA_TESTS_DIR) + "/support/url_servers.py"});
      Server = std::make_unique<TBackgroundProcess>(Args, "PORT");
      EXPECT_TRUE(Server->Started()) << Server->Error();
    }
    return Server->Port();
  }

  // Two self-signed certificates for 127.0.0.1: one the tests trust, one they do not.
  bool MakeCertificate() {
    if (fHaveCerts) return true;
    for (const char* name : {"cert", "other"}) {
      const std::string n(name);
      const TToolResult r = RunTool({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                     fCerts.File(n == "cert" ? "key.pem" : "other-key.pem"), "-out",
                                     fCerts.File(n + ".pem")});
      EXPECT_TRUE(Succeeded(r));
      if (!r.Ok()) return false;
    }
    fHaveCerts = true;
    return true;
  }

  std::string fFolder;
  TTempDir fCerts{"pixmora-certs"};
  bool fHaveCerts = false;
  std::unique_ptr<TBackgroundProcess> fHttp, fHttps, fProxy, fFtp, fSelfSigned;
};

} // namespace pixtest
