// The desktop's services over a session bus of the test's own (dbus-daemon, skipped where it is
// not installed), each answered by a stand-in registered in this process: the file manager's
// properties window (IEShellExecuteProperties) and the thumbnailer service, which the desktop
// thumbnail routines ask before the installed thumbnailers. The caller runs on a worker of the
// executor while this thread serves the bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServer>
#include <QEventLoop>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/shell_operations.h"
#include "platform/gui/desktop_settings.h"
#include "platform/gui/desktop_shell.h"
#include "platform/gui/desktop_thumbnailer.h"
#include "platform/gui/screens.h"
#include "platform/gui/shell_images.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "support/background_process.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// A service's object: every call of Interface is written down, handed to OnCall and answered
// with an empty reply.
class TStandIn : public QDBusVirtualObject {
public:
  explicit TStandIn(QString Interface) : fInterface(std::move(Interface)) {}
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Connection) override {
    if (Message.interface() != fInterface) return false;
    Calls.push_back(Message);
    if (OnCall) OnCall(Message);
    Connection.send(Message.createReply(ReplyArguments));
    return true;
  }
  std::vector<QDBusMessage> Calls;
  std::function<void(const QDBusMessage&)> OnCall;
  QList<QVariant> ReplyArguments;

private:
  QString fInterface;
};

class DesktopBus : public ::testing::Test {
protected:
  void SetUp() override {
    IEEnsureGuiApplication();
    if (pixtest::FindTool("dbus-daemon").empty()) GTEST_SKIP() << "dbus-daemon (package dbus-daemon) is not installed";
    fAddress = "unix:path=" + fDir.File("bus");
    ASSERT_TRUE(pixtest::WriteFileText(fDir.File("bus.conf"),
                                       "<busconfig><type>session</type><listen>" + fAddress +
                                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                           "</busconfig>\n"));
    fDaemon.start("dbus-daemon", {"--config-file=" + QString::fromStdString(fDir.File("bus.conf")), "--nofork",
                                  "--print-address"});
    ASSERT_TRUE(fDaemon.waitForReadyRead(10000)) << "dbus-daemon did not start";
    fBus = std::make_unique<pixtest::TScopedEnv>("DBUS_SESSION_BUS_ADDRESS", fAddress);
  }
  void TearDown() override {
    if (fServing) {
      QDBusConnection::disconnectFromBus("pixmora-test-service");
      fServing = false;
    }
    fBus.reset();
    if (fDaemon.state() != QProcess::NotRunning) {
      fDaemon.terminate();
      fDaemon.waitForFinished(5000);
    }
  }

  // Serves Object at Path under the well-known Name on the test's bus.
  void Serve(const QString& Name, const QString& Path, TStandIn* Object) {
    QDBusConnection c = QDBusConnection::connectToBus(QString::fromStdString(fAddress), "pixmora-test-service");
    ASSERT_TRUE(c.isConnected());
    fServing = true;
    ASSERT_TRUE(c.registerVirtualObject(Path, Object));
    ASSERT_TRUE(c.registerService(Name));
  }

  // Runs Work on a worker while this thread answers the bus; false when it did not end in time.
  static bool RunServing(std::function<void()> Work) {
    std::atomic<bool> done{false};
    IERunOnWorker(iewcBackground, [&] {
      Work();
      done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done;
  }

  pixtest::TTempDir fDir{"pixmora-desktop-bus"};
  std::string fAddress;
  QProcess fDaemon;
  std::unique_ptr<pixtest::TScopedEnv> fBus;
  bool fServing = false;
};

std::string Uri(const std::string& Path) {
  return QUrl::fromLocalFile(QFileInfo(QString::fromStdString(Path)).absoluteFilePath())
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

}  // namespace

TEST_F(DesktopBus, PropertiesGoToTheFileManagerOrSayItIsMissing) {
  const std::string file = fDir.File("my pics/sea #1.png");
  fs::create_directories(fDir.File("my pics"));
  ASSERT_TRUE(pixtest::WriteFileText(file, "x"));
  // No file manager on the bus yet.
  std::string error;
  ASSERT_TRUE(RunServing([&] {
    try {
      IEShellExecuteProperties(0, file, "properties");
    } catch (const EIEException& e) {
      error = e.what();
    }
  }));
  EXPECT_NE(error.find("not available on this system"), std::string::npos) << error;

  TStandIn manager("org.freedesktop.FileManager1");
  Serve("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", &manager);
  error.clear();
  ASSERT_TRUE(RunServing([&] {
    try {
      IEShellExecute(0, file, sevProperties);
    } catch (const EIEException& e) {
      error = e.what();
    }
  }));
  EXPECT_EQ(error, "");
  ASSERT_EQ(manager.Calls.size(), 1u);
  const QDBusMessage& call = manager.Calls[0];
  EXPECT_EQ(call.member(), "ShowItemProperties");
  ASSERT_EQ(call.arguments().size(), 2);
  EXPECT_EQ(call.arguments()[0].toStringList(), QStringList{QString::fromStdString(Uri(file))});
  // A name that is not there is not sent.
  EXPECT_THROW(IEShellExecuteProperties(0, fDir.File("missing.png"), "properties"), EIEException);
  EXPECT_EQ(manager.Calls.size(), 1u);
}

TEST_F(DesktopBus, TheThumbnailerServiceMakesTheThumbnailTheCacheThenGives) {
  pixtest::TScopedEnv cache("XDG_CACHE_HOME", fDir.File("cache"));
  // Whatever thumbnailers are installed, the service is asked first.
  pixtest::TScopedEnv home("XDG_DATA_HOME", fDir.File("no-home"));
  const std::string file = fDir.File("clip.mp4");
  fs::copy_file(std::string(PIXMORA_TESTS_DIR) + "/data/video/clip.mp4", file);
  TStandIn service("org.freedesktop.thumbnails.Thumbnailer1");
  service.ReplyArguments = {QVariant::fromValue(uint32_t(7))};
  // Like the desktop's service, it writes a stamped PNG into the cache folder of the flavor.
  service.OnCall = [&](const QDBusMessage& M) {
    const QStringList uris = M.arguments()[0].toStringList();
    const QString flavor = M.arguments()[2].toString();
    QImage img(128, 72, QImage::Format_RGB32);
    img.fill(QColor(0x20, 0x90, 0x40));
    img.setText("Thumb::URI", uris[0]);
    img.setText("Thumb::MTime", QString::number(qint64(QFileInfo(QString::fromStdString(file)).lastModified().toSecsSinceEpoch())));
    const QString dir = QString::fromStdString(fDir.File("cache/thumbnails/")) + flavor;
    fs::create_directories(dir.toStdString());
    auto md5 = IECreateDigest(CALG_MD5);
    md5->Update(uris[0].toUtf8().constData(), size_t(uris[0].toUtf8().size()));
    img.save(dir + "/" + QString::fromStdString(IEHexDigest(md5->Final())) + ".png", "PNG");
  };
  Serve("org.freedesktop.thumbnails.Thumbnailer1", "/org/freedesktop/thumbnails/Thumbnailer1", &service);
  TIEShellImage got;
  bool made = false;
  ASSERT_TRUE(RunServing([&] {
    made = IEMakeDesktopThumbnail(file, 64, 64, 10000) && IEReadDesktopThumbnail(file, 64, 64, got);
  }));
  ASSERT_TRUE(made);
  ASSERT_EQ(service.Calls.size(), 1u);
  const QList<QVariant> args = service.Calls[0].arguments();
  EXPECT_EQ(args[0].toStringList(), QStringList{QString::fromStdString(Uri(file))});
  EXPECT_EQ(args[1].toStringList(), QStringList{"video/mp4"});
  EXPECT_EQ(args[2].toString(), "normal");
  EXPECT_EQ(got.Width, 64);
  EXPECT_EQ(got.Height, 36);
  EXPECT_EQ(got.Pixels[size_t(18 * 64 + 32)] & 0xFFFFFF, 0x209040u);
}

TEST_F(DesktopBus, ThePortalTakesTheWallpaperOrSaysItIsMissing) {
  const std::string file = fDir.File("sea.png");
  ASSERT_TRUE(pixtest::WriteFileText(file, "x"));
  std::string error;
  bool set = true;
  ASSERT_TRUE(RunServing([&] { set = IESetDesktopWallpaper(file, error); }));
  EXPECT_FALSE(set);
  EXPECT_EQ(error, "Setting the wallpaper through the desktop portal is not available on this system.");

  TStandIn portal("org.freedesktop.portal.Wallpaper");
  Serve("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", &portal);
  error.clear();
  ASSERT_TRUE(RunServing([&] { set = IESetDesktopWallpaper(file, error); }));
  EXPECT_TRUE(set) << error;
  ASSERT_EQ(portal.Calls.size(), 1u);
  EXPECT_EQ(portal.Calls[0].member(), "SetWallpaperURI");
  ASSERT_EQ(portal.Calls[0].arguments().size(), 3);
  EXPECT_EQ(portal.Calls[0].arguments()[1].toString().toStdString(), Uri(file));
}

// Run beside the test below in a process of its own: a D-Bus peer that is no bus (it takes
// connections and answers every call, Hello too, with an error), until killed or two minutes
// passed.
TEST(DesktopBusPeer, ServeAsAPeerThatIsNoBus) {
  const char* path = std::getenv("PIXMORA_NO_BUS_PEER");
  if (!path) GTEST_SKIP() << "run beside DesktopBusPeer.EveryServiceSaysNoAndTheProcessGoesOn only";
  IEEnsureGuiApplication();
  QDBusServer server(QStringLiteral("unix:path=") + QString::fromUtf8(path));
  ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
  std::vector<QDBusConnection> peers; // kept: the connections stay open
  QObject::connect(&server, &QDBusServer::newConnection, [&](const QDBusConnection& C) { peers.push_back(C); });
  std::printf("SERVING %s\n", server.address().toUtf8().constData());
  std::fflush(stdout);
  QEventLoop loop;
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
}

// Run by the test below in a process of its own, with the bus address of that peer: each of the
// desktop's services asked once.
TEST(DesktopBusPeer, AskEveryServiceOverThePeer) {
  if (!std::getenv("PIXMORA_ASK_NO_BUS_PEER"))
    GTEST_SKIP() << "run by DesktopBusPeer.EveryServiceSaysNoAndTheProcessGoesOn only";
  IEEnsureGuiApplication();
  std::string properties, wallpaper;
  const bool queued = IEDesktopQueueThumbnail("file:///tmp/a.png", "image/png", "normal");
  const bool shown = IEDesktopShowItemProperties("/tmp", properties);
  const bool set = IEDesktopPortalSetWallpaper("file:///tmp/a.png", wallpaper);
  std::printf("queued %d, shown %d (%s), set %d (%s)\n", int(queued), int(shown), properties.c_str(), int(set),
              wallpaper.c_str());
}

// Each of the desktop's services over a bus address where a D-Bus peer answers that is no bus
// answers no: the connection that failed half-way (connected, its Hello refused) is closed as the
// bus library requires, which otherwise ends the process.
TEST(DesktopBusPeer, EveryServiceSaysNoAndTheProcessGoesOn) {
  pixtest::TTempDir dir("pixmora-peer-bus");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  pixtest::TBackgroundProcess peer({"env", "PIXMORA_NO_BUS_PEER=" + dir.File("bus"), self,
                                    "--gtest_filter=DesktopBusPeer.ServeAsAPeerThatIsNoBus"},
                                   "SERVING ");
  ASSERT_TRUE(peer.Started()) << peer.Error();
  const std::string line = peer.ReadyLine();
  const std::string address = line.substr(line.find("SERVING ") + 8);
  const pixtest::TToolResult r =
      pixtest::RunTool({"env", "PIXMORA_ASK_NO_BUS_PEER=1", "DBUS_SESSION_BUS_ADDRESS=" + address, self,
                        "--gtest_filter=DesktopBusPeer.AskEveryServiceOverThePeer"});
  ASSERT_TRUE(r.Ok()) << r.Describe();
  EXPECT_NE(r.Out.find("queued 0, shown 0 (The properties window of a file is not available on this system), set 0 "
                       "(Setting the wallpaper through the desktop portal is not available on this system (no session "
                       "bus).)\n"),
            std::string::npos)
      << r.Out;
}
