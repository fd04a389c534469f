// The real nodus binary on a TNC whose cable has no modem lines: the software
// TNC with its simulated stations behind an RFC 2217 server on loopback that
// reports CTS and DCD off for ever, as a serial server in front of a
// three-wire line does. With --flow n --carrier text a reception and a BBS
// visit work; without them NODUS names the settings.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "helpers.h"
#include "nodus_menus.h"
#include "platform/clock.h"
#include "tmux_terminal.h"
#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus::test {
namespace {

constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254, optComPort = 44;

// One client at a time; the TNC stays on between clients, as a real one.
class LinelessTncServer {
 public:
  LinelessTncServer() {
    listen_ = listenOnLoopback(port);
    // NODUS's own TNC, behind a port without modem lines.
    TncOptions options;
    options.settings = nodusTncDefaults();
    tnc_ = std::make_unique<SoftwareTnc>(clock_, std::make_unique<SimRadio>(), options);
    tnc_->open("com1:9600,n,8,1");
    thread_ = std::thread([this] { run(); });
  }
  ~LinelessTncServer() {
    stop_ = true;
    thread_.join();
    if (conn_ >= 0) ::close(conn_);
    ::close(listen_);
  }

  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port); }
  // The UART's modem-state bits as the server reports them (0x10 CTS, 0x80 DCD).
  void setModemState(uint8_t bits) { modemState_ = bits; }
  // The connected station goes away once this many more bytes have gone to
  // NODUS (counted from the first `from` on, when given). The software TNC
  // prints its message on a line of its own; with `whereOutputStands` the
  // server makes it print as a TNC-2 does: what the station had sent beyond
  // those bytes is lost on the air, and the message follows the last of them
  // on the same line.
  void dropStationAfter(long bytes, bool whereOutputStands = false, const std::string& from = "") {
    std::lock_guard<std::mutex> lock(dropMutex_);
    dropFrom_ = from;
    dropWhereOutputStands_ = whereOutputStands;
    dropAfter_ = bytes;
  }

  int port = 0;

 private:
  enum class Parse { data, iac, verb, sub, subIac };

  void run() {
    while (!stop_) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {conn_, POLLIN, 0}};
      poll(fds, conn_ >= 0 ? 2 : 1, 5);
      if (fds[0].revents & POLLIN) accepted(accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC));
      if (conn_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
        char buf[4096];
        const ssize_t got = ::read(conn_, buf, sizeof buf);
        if (got <= 0) {
          ::close(conn_);
          conn_ = -1;
        } else {
          for (ssize_t i = 0; i < got; ++i) parse(uint8_t(buf[i]));
        }
      }
      while (!up_.empty() && tnc_->write(up_.substr(0, 1))) up_.erase(0, 1);
      tnc_->service();
      std::string down;
      while (tnc_->bytesWaiting() > 0) down.push_back(char(tnc_->readByte()));
      dropStation(down);
      if (conn_ < 0) continue;
      if (portSet_ && modemState_ != reported_) {
        reported_ = modemState_;
        send(comPort(107, std::string(1, char(reported_))));
      }
      std::string wire;
      for (char c : down) {
        wire += c;
        if (uint8_t(c) == IAC) wire += c;
      }
      send(wire);
    }
  }

  // Counts the bytes to NODUS towards the drop, and after it leaves out what
  // a TNC-2 would not print.
  void dropStation(std::string& down) {
    std::lock_guard<std::mutex> lock(dropMutex_);
    if (skipToMessage_) {
      static const std::string kMessage = "*** DISCONNECTED";
      skipped_ += down;
      const size_t at = skipped_.find(kMessage);
      down = at == std::string::npos ? "" : skipped_.substr(at);
      if (at != std::string::npos) {
        skipToMessage_ = false;
        skipped_.clear();
      } else if (skipped_.size() > kMessage.size()) {
        skipped_.erase(0, skipped_.size() - kMessage.size());
      }
      return;
    }
    if (dropAfter_ <= 0) return;
    size_t before = 0;  // bytes of `down` before `from`
    if (!dropFrom_.empty()) {
      seen_ += down;
      const size_t at = seen_.find(dropFrom_);
      if (at == std::string::npos) {
        if (seen_.size() > dropFrom_.size()) seen_.erase(0, seen_.size() - dropFrom_.size());
        return;
      }
      before = down.size() - std::min(down.size(), seen_.size() - at);
      dropFrom_.clear();
      seen_.clear();
    }
    dropAfter_ -= long(down.size() - before);
    if (dropAfter_ > 0) return;
    if (dropWhereOutputStands_) {
      down.resize(size_t(long(down.size()) + dropAfter_));
      skipToMessage_ = true;
    }
    dropAfter_ = 0;
    tnc_->hangUp();
  }

  void accepted(int fd) {
    if (fd < 0) return;
    if (conn_ >= 0) ::close(conn_);
    conn_ = fd;
    parse_ = Parse::data;
    portSet_ = false;
    reported_ = -1;
    send(std::string("\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00", 9));  // DO COM-PORT, and binary both ways
  }

  void parse(uint8_t b) {
    switch (parse_) {
      case Parse::data:
        if (b == IAC)
          parse_ = Parse::iac;
        else
          up_.push_back(char(b));
        break;
      case Parse::iac:
        parse_ = b == IAC                 ? Parse::data
                 : b == SB                ? Parse::sub
                 : b >= WILL && b <= DONT ? Parse::verb
                                          : Parse::data;
        if (b == IAC) up_.push_back(char(b));
        sub_.clear();
        break;
      case Parse::verb:
        parse_ = Parse::data;  // the options were agreed at the start
        break;
      case Parse::sub:
        if (b == IAC)
          parse_ = Parse::subIac;
        else
          sub_.push_back(char(b));
        break;
      case Parse::subIac:
        if (b == SE) {
          subnegotiation();
          parse_ = Parse::data;
        } else {
          sub_.push_back(char(b));
          parse_ = Parse::sub;
        }
        break;
    }
  }

  // Every port setting is answered as asked; the modem state follows the speed.
  void subnegotiation() {
    if (sub_.size() < 2 || uint8_t(sub_[0]) != optComPort) return;
    const uint8_t command = uint8_t(sub_[1]);
    send(comPort(uint8_t(command + 100), sub_.substr(2)));
    if (command == 1) portSet_ = true;
  }

  static std::string comPort(uint8_t command, const std::string& value) {
    std::string s{char(IAC), char(SB), char(optComPort), char(command)};
    for (char c : value) {
      s += c;
      if (uint8_t(c) == IAC) s += c;
    }
    return s + std::string{char(IAC), char(SE)};
  }

  void send(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size() && conn_ >= 0;) {
      const ssize_t put = ::send(conn_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (put <= 0) return;
      at += size_t(put);
    }
  }

  SystemClock clock_;
  std::unique_ptr<SoftwareTnc> tnc_;
  int listen_ = -1, conn_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::atomic<uint8_t> modemState_ = 0;
  std::mutex dropMutex_;  // the drop's settings, given by the test's thread
  long dropAfter_ = 0;
  bool dropWhereOutputStands_ = false;
  std::string dropFrom_, seen_;
  bool skipToMessage_ = false;
  std::string skipped_;
  int reported_ = -1;
  bool portSet_ = false;
  Parse parse_ = Parse::data;
  std::string sub_, up_;
};

class ModemLines : public ::testing::Test {
 protected:
  std::vector<std::string> args(bool settings) {
    std::vector<std::string> a{"--device", server.url()};
    if (settings) a.insert(a.end(), {"--flow", "n", "--carrier", "text"});
    return a;
  }
  LinelessTncServer server;
};

TEST_F(ModemLines, WithTheSettingsAReceptionAndABbsVisitWork) {
  TmuxTerminal term(80, 25, NODUS_BINARY, args(true));
  std::string s = term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  EXPECT_TRUE(has(s, "Ok Programma in funzione !!")) << s;
  EXPECT_TRUE(has(s, "Portante: testo del TNC")) << s;
  EXPECT_FALSE(has(s, "ACCENDI IL TNC")) << s;

  term.typeLine("c ik0dem");
  s = term.waitFor("IK0DEM: Ciao!");
  ASSERT_TRUE(has(s, "IK0DEM: Ciao!")) << s;
  captureWithYapp(term, "y", "yapp", "DEMO.TXT");
  s = term.waitFor("Trasferimento YAPP OK !!|NON OK|Disconnesso");
  EXPECT_TRUE(has(s, "Trasferimento YAPP OK !!")) << s;
  EXPECT_EQ(fileBytes(term.dir() / "DEMO.TXT"), demoStationFile());
  term.keys("F2");
  s = term.waitFor("DISCONNECTED\ncmd:");
  ASSERT_TRUE(has(s, "DISCONNECTED\ncmd:")) << s;

  std::filesystem::create_directory(term.dir() / "bbs");
  openBbs(term, "c:\\bbs\\");
  term.typeLine("bbs");
  s = term.waitFor("\nB\n+ Disconnetto\\.\\.\\.\n+cmd:d\n\\*\\*\\* DISCONNECTED\ncmd:");
  ASSERT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
  EXPECT_TRUE(has(s, "\nYW\n")) << s;
  // The station has gone: NODUS greets nobody, and the TNC gets no prompt
  // to answer with EH?.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  s = term.screen();
  EXPECT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:\\s*$")) << s;
  EXPECT_FALSE(has(s, "EH\\?")) << s;
}

// The TNC's message on a line of its own (the software TNC's way), or right
// after the station's last byte (a TNC-2's).
class StationGoesAway : public ModemLines, public ::testing::WithParamInterface<bool> {};

TEST_P(StationGoesAway, InAReceptionLeavesWhatArrived) {
  const bool whereOutputStands = GetParam();
  TmuxTerminal term(80, 25, NODUS_BINARY, args(true));
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  term.typeLine("c ik0dem");
  ASSERT_TRUE(has(term.waitFor("IK0DEM: Ciao!"), "IK0DEM: Ciao!"));
  server.dropStationAfter(1500, whereOutputStands);
  captureWithYapp(term, "y", "yapp", "PARTE.TXT");
  std::string s = term.waitFor("Disconnesso !!!");
  EXPECT_TRUE(has(s, "Disconnesso !!!")) << s;
  EXPECT_FALSE(has(s, "Trasferimento YAPP OK|Errore Yapp")) << s;
  s = term.waitFor("DISCONNECTED\ncmd:");
  EXPECT_TRUE(has(s, "DISCONNECTED\ncmd:")) << s;
  std::string part = fileBytes(term.dir() / "PARTE.TXT");
  const std::string whole = demoStationFile();
  // The software TNC begins its message on a line of its own: that line end
  // may have been taken as data.
  if (!whereOutputStands && part.ends_with("\r") && whole.compare(0, part.size(), part) != 0) part.pop_back();
  EXPECT_GT(part.size(), 512u);
  EXPECT_LT(part.size(), whole.size());
  EXPECT_EQ(part, whole.substr(0, part.size()));

  // Ready for the next connection.
  term.typeLine("c ik0dem");
  s = term.waitFor("c ik0dem\n\\*\\*\\* CONNECTED to IK0DEM\n(.|\n)*IK0DEM: lista");
  ASSERT_TRUE(has(s, "IK0DEM: lista")) << s;
  captureWithYapp(term, "y", "yapp", "DOPO.TXT");
  s = term.waitFor("Trasferimento YAPP OK !!");
  EXPECT_TRUE(has(s, "Trasferimento YAPP OK !!")) << s;
  EXPECT_EQ(fileBytes(term.dir() / "DOPO.TXT"), whole);
}

INSTANTIATE_TEST_SUITE_P(Message, StationGoesAway, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "whereOutputStands" : "onALineOfItsOwn";
                         });

TEST_F(ModemLines, AStationThatGoesAwayInAnUploadLeavesTheBbsFreeForTheNext) {
  TmuxTerminal term(80, 25, NODUS_BINARY, args(true));
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  std::filesystem::create_directory(term.dir() / "bbs");
  openBbs(term, "c:\\bbs\\");
  // The visitor's file is 552 bytes: it goes away in its second block.
  server.dropStationAfter(300, true, std::string("NOTE.TXT\0", 9));
  term.typeLine("bbs YU NOTE.TXT");
  std::string s = term.waitFor("Disconnesso !!!");
  ASSERT_TRUE(has(s, "Disconnesso !!!")) << s;
  EXPECT_FALSE(has(s, "Errore Yapp")) << s;
  std::string whole;
  for (int i = 0; i < 12; ++i) whole += "Saluti da IK0VIS, in visita al BBS del NODUS.\r\n";
  const std::string part = fileBytes(term.dir() / "bbs" / "NOTE.TXT");
  EXPECT_GT(part.size(), 256u);
  EXPECT_LT(part.size(), 300u);
  EXPECT_EQ(part, whole.substr(0, part.size()));

  // The next station gets the BBS's prompt, and its lines are answered.
  term.typeLine("bbs");
  s = term.waitFor("\nB\n+ Disconnetto\\.\\.\\.\n+cmd:d\n\\*\\*\\* DISCONNECTED\ncmd:");
  ASSERT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
  EXPECT_TRUE(has(s, "\nYW\n")) << s;
}

TEST_F(ModemLines, WithoutTheSettingsNodusNamesThemOnce) {
  TmuxTerminal term(80, 25, NODUS_BINARY, args(false));
  std::string s = term.waitFor("--flow n");
  EXPECT_TRUE(has(s, "ACCENDI IL TNC")) << s;
  EXPECT_TRUE(has(s, "\n Nessun CTS dal TNC: se il cavo non ha il filo del CTS, avvia con --flow n\n")) << s;
  // Here the TNC has its CTS after all; its DCD stays off.
  server.setModemState(0x10);
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  term.typeLine("c ik0dem");
  s = term.waitFor("--carrier text");
  EXPECT_TRUE(has(s, "\n Connesso, ma il DCD resta spento: senza filo del DCD avvia con --carrier text\n"))
      << s;
  std::this_thread::sleep_for(std::chrono::seconds(4));
  s = term.screen();
  const std::regex hint("--carrier text");
  EXPECT_EQ(std::distance(std::sregex_iterator(s.begin(), s.end(), hint), std::sregex_iterator()), 1) << s;
}

}  // namespace
}  // namespace nodus::test
