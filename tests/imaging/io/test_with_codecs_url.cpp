// Loading from an address: the address rules (kind, login, port, path), downloads from a small
// HTTP and FTP server of the test on the loopback interface (with and without a length, pieces
// and progress, the abort flag, redirects, an error page), and the image found by content.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/ieurl.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "platform/rtl/streams.h"

using namespace iotest;

namespace {

int UrlTestListen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

void UrlTestSendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string UrlTestReadLine(int fd) {
  std::string line;
  char c;
  while (recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

// Answers HTTP requests one connection at a time: Respond gets the request head and gives the
// whole response.
class TUrlTestHttp {
public:
  std::function<std::string(const std::string& head)> Respond;
  std::vector<std::string> Heads;
  int Port = 0;

  TUrlTestHttp() { FListen = UrlTestListen(&Port); }
  ~TUrlTestHttp() {
    FStop = true;
    shutdown(FListen, SHUT_RDWR);
    close(FListen);
    if (FThread.joinable()) FThread.join();
  }
  void Start() {
    FThread = std::thread([this] {
      while (!FStop) {
        int c = accept(FListen, nullptr, nullptr);
        if (c < 0) return;
        std::string head;
        char ch;
        while (head.find("\r\n\r\n") == std::string::npos && recv(c, &ch, 1, 0) == 1) head += ch;
        {
          std::lock_guard<std::mutex> g(FLock);
          Heads.push_back(head);
        }
        UrlTestSendAll(c, Respond(head));
        shutdown(c, SHUT_WR);
        close(c);
      }
    });
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port) + path; }

private:
  int FListen = -1;
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::mutex FLock;
};

// A passive-mode FTP server for one login and one file.
class TUrlTestFtp {
public:
  std::string File;  // served for RETR of any name
  std::vector<std::string> Commands;
  int Port = 0;

  TUrlTestFtp() { FListen = UrlTestListen(&Port); }
  ~TUrlTestFtp() {
    shutdown(FListen, SHUT_RDWR);
    close(FListen);
    if (FThread.joinable()) FThread.join();
  }
  void Start() {
    FThread = std::thread([this] {
      int c = accept(FListen, nullptr, nullptr);
      if (c < 0) return;
      UrlTestSendAll(c, "220 ready\r\n");
      int dataListen = -1, dataPort = 0;
      for (;;) {
        std::string cmd = UrlTestReadLine(c);
        if (cmd.empty()) break;
        Commands.push_back(cmd);
        const std::string verb = cmd.substr(0, cmd.find(' '));
        if (verb == "USER") UrlTestSendAll(c, "331 password\r\n");
        else if (verb == "PASS") UrlTestSendAll(c, "230 in\r\n");
        else if (verb == "PWD") UrlTestSendAll(c, "257 \"/home/shop\"\r\n");
        else if (verb == "CWD") UrlTestSendAll(c, "250 ok\r\n");
        else if (verb == "TYPE") UrlTestSendAll(c, "200 ok\r\n");
        else if (verb == "SIZE") UrlTestSendAll(c, "213 " + std::to_string(File.size()) + "\r\n");
        else if (verb == "EPSV") {
          dataListen = UrlTestListen(&dataPort);
          UrlTestSendAll(c, "229 Entering Extended Passive Mode (|||" + std::to_string(dataPort) + "|)\r\n");
        } else if (verb == "RETR") {
          UrlTestSendAll(c, "150 sending\r\n");
          int d = accept(dataListen, nullptr, nullptr);
          UrlTestSendAll(d, File);
          close(d);
          close(dataListen);
          UrlTestSendAll(c, "226 done\r\n");
        } else if (verb == "QUIT") {
          UrlTestSendAll(c, "221 bye\r\n");
          break;
        } else {
          UrlTestSendAll(c, "502 no\r\n");
        }
      }
      close(c);
    });
  }

private:
  int FListen = -1;
  std::thread FThread;
};

std::string UrlTestFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string UrlTestHttpResponse(const std::string& body, const std::string& type, bool withLength,
                                const std::string& status = "200 OK") {
  std::string r = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nConnection: close\r\n";
  if (withLength) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

class IEUrlTest : public ::testing::Test {
protected:
  void SetUp() override {
    IERegisterCodecs();
    IELibraryStartup();
    TImageryIO out(nullptr);
    MakePattern(out.IEBitmap(), 40, 30);
    out.SaveToFile(Dir / "photo.png");
    Png = UrlTestFileBytes(Dir / "photo.png");
    ASSERT_GT(Png.size(), 8u);
  }
  void TearDown() override { IELibraryShutdown(); }
  TTempDir Dir;
  std::string Png;
};

struct TUrlParseCase {
  const char* Url;
  bool Ok;
  int Kind, Port;
  const char* Host;
  const char* User;
  const char* Password;
  const char* Path;
};

const TUrlParseCase kUrlParseCases[] = {
    {"http://shop.example/a/b.jpg", true, 1, 80, "shop.example", "", "", "/a/b.jpg"},
    {"HTTPS://shop.example/x.png", true, 2, 443, "shop.example", "", "", "/x.png"},
    {"ftp://anna:s3cret@files.example:2121/pics/p.png", true, 3, 2121, "files.example", "anna", "s3cret", "/pics/p.png"},
    {"http://shop.example:abc/x", true, 1, 80, "shop.example", "", "", "/x"},
    {"http://shop.example/", true, 1, 80, "shop.example", "", "", "/"},
    {"http://shop.example", false, 0, 0, "", "", "", ""},   // no "/" after the host
    {"ftp://anna@files.example/p.png", false, 0, 0, "", "", "", ""},  // "@" without ":"
    {"file:///etc/passwd", false, 0, 0, "", "", "", ""},
};

}  // namespace

TEST_F(IEUrlTest, AddressesSplitByTheirRules) {
  for (const TUrlParseCase& c : kUrlParseCases) {
    SCOPED_TRACE(c.Url);
    TIEURLParts p;
    ASSERT_EQ(IEParseURL(c.Url, &p), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_EQ(p.Port, c.Port);
    EXPECT_EQ(p.Host, c.Host);
    EXPECT_EQ(p.User, c.User);
    EXPECT_EQ(p.Password, c.Password);
    EXPECT_EQ(p.Path, c.Path);
  }
}

TEST_F(IEUrlTest, APictureLoadsFromAnHttpAddressWithProgress) {
  for (const bool withLength : {true, false}) {
    SCOPED_TRACE(withLength ? "with a length" : "without a length");
    TUrlTestHttp server;
    server.Respond = [&](const std::string&) { return UrlTestHttpResponse(Png, "image/png", withLength); };
    server.Start();
    TImageryIO io(nullptr);
    std::vector<int> progress;
    io.OnProgress = [&](TObject*, int per) { progress.push_back(per); };
    io.LoadFromFile(server.Url("/shoot/photo.png"));
    EXPECT_FALSE(io.Aborting.load());
    EXPECT_EQ(io.IEBitmap()->Width(), 40);
    EXPECT_EQ(io.IEBitmap()->Height(), 30);
    ASSERT_EQ(server.Heads.size(), 1u);
    EXPECT_EQ(server.Heads[0].rfind("GET /shoot/photo.png HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(server.Heads[0].find("User-Agent: Mozilla/4.*\r\n"), std::string::npos);
    // With a length the download reports 100 once its one piece is in, before the picture loads.
    ASSERT_FALSE(progress.empty());
    if (withLength) {
      EXPECT_EQ(progress.front(), 100);
    }
  }
}

TEST_F(IEUrlTest, PiecesProgressAndTheAbortFlag) {
  const std::string body(200000, 'x');
  for (const bool withLength : {true, false}) {
    for (const bool aborting : {false, true}) {
      SCOPED_TRACE(std::string(withLength ? "length" : "no length") + (aborting ? ", aborting" : ""));
      TUrlTestHttp server;
      server.Respond = [&](const std::string&) { return UrlTestHttpResponse(body, "image/x-test", withLength); };
      server.Start();
      TMemoryStream ms;
      std::string kind;
      std::atomic<bool> abort{aborting};
      std::vector<int> per;
      ASSERT_TRUE(IEGetFromURL(server.Url("/big"), &ms, "", &kind, &abort, nullptr,
                               [&](TObject*, int p) { per.push_back(p); }, "", ""));
      EXPECT_EQ(kind, "x-test");
      if (!aborting) {
        EXPECT_EQ(ms.Size(), 200000);
        if (withLength) {
          EXPECT_EQ(per, (std::vector<int>{32, 65, 98, 100}));
        } else {
          EXPECT_TRUE(per.empty());
        }
      } else {
        // A flag still set from an earlier operation ends the download after its first piece.
        EXPECT_EQ(ms.Size(), withLength ? 65536 : 1024);
      }
    }
  }
}

TEST_F(IEUrlTest, RedirectsAreFollowedAndAnErrorPageLoadsNothing) {
  TUrlTestHttp server;
  server.Respond = [&](const std::string& head) {
    if (head.rfind("GET /old", 0) == 0)
      return std::string("HTTP/1.1 302 Found\r\nLocation: /new.png\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    if (head.rfind("GET /new.png", 0) == 0) return UrlTestHttpResponse(Png, "image/png", true);
    return UrlTestHttpResponse("<html>missing</html>", "text/html", true, "404 Not Found");
  };
  server.Start();
  TImageryIO io(nullptr);
  io.LoadFromFile(server.Url("/old"));
  EXPECT_FALSE(io.Aborting.load());
  EXPECT_EQ(io.IEBitmap()->Width(), 40);

  // The error page is downloaded and matches no format: nothing loads, no finish.
  TImageryIO other(nullptr);
  int finished = 0;
  other.OnFinishWork = [&](TObject*) { ++finished; };
  other.LoadFromURL(server.Url("/gone.png"));
  EXPECT_NE(other.IEBitmap()->Width(), 40);
  EXPECT_EQ(finished, 0);
}

TEST_F(IEUrlTest, FailuresSetAbortingAndFinish) {
  int deadPort = 0;
  close(UrlTestListen(&deadPort));  // nobody listens there now
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(deadPort) + "/x.png",  // refused
      "http://127.0.0.1",                                          // no path
      "gopher://127.0.0.1/x",                                      // not an address kind
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    TImageryIO io(nullptr);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    io.LoadFromURL(url);
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_EQ(finished, 1);
  }
}

TEST_F(IEUrlTest, AnFtpAddressLogsInAtItsPortAndReadsTheRelativePath) {
  TUrlTestFtp server;
  server.File = Png;
  server.Start();
  TMemoryStream ms;
  std::string kind;
  std::atomic<bool> abort{false};
  std::vector<int> per;
  ASSERT_TRUE(IEGetFromURL("ftp://anna:s3cret@127.0.0.1:" + std::to_string(server.Port) + "/pics/p.png", &ms, "",
                           &kind, &abort, nullptr, [&](TObject*, int p) { per.push_back(p); }, "", ""));
  EXPECT_EQ(kind, "png");
  EXPECT_EQ(ms.Size(), static_cast<int64_t>(Png.size()));
  EXPECT_TRUE(per.empty());  // no expected length for ftp: no progress
  bool user = false, pass = false, retr = false;
  for (const std::string& c : server.Commands) {
    user = user || c == "USER anna";
    pass = pass || c == "PASS s3cret";
    // The path is taken relative to the login folder ("pics/p.png", reached through "pics").
    retr = retr || c == "RETR p.png";
  }
  EXPECT_TRUE(user);
  EXPECT_TRUE(pass);
  EXPECT_TRUE(retr);
}
