// YAPP receptions on a TNC without the DCD wire, the carrier taken from its
// messages: a file that holds the disconnect words, on lines of their own or
// within its blocks, arrives byte for byte; a real disconnect in the middle,
// on a line of its own or right after the station's last byte, ends the
// reception as a lost carrier does, with what arrived.
#include "base/text.h"
#include "core/core.h"
#include "fixture.h"
#include "platform/link/text_carrier.h"
#include "yapp/yapp.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

class TextCarrierReceive : public NodusTest {
 protected:
  TextCarrierReceive() : m(carrier, con, clock, *files, shell) {
    initTerminalState(m.st);
    link.dcdOn = false;
    connect();
  }
  void connect() {
    link.feed("*** CONNECTED to IK0ABC\r");
    while (carrier.bytesWaiting() > 0) carrier.readByte();
    ASSERT_TRUE(carrier.dcd());
  }
  void receive(const std::string& name = "RX.BIN") {
    m.st.transferMode = 1;
    m.st.fileName = name;
    yappReceiveLoop(m);
  }

  TextCarrierLink carrier{link, clock, CarrierSource::text};
  Nodus m;
};

TEST_F(TextCarrierReceive, AFileHoldingTheDisconnectWordsArrivesWhole) {
  YappSender peer(link, clock);
  // The first block ends with the TNC's disconnect and prompt, and the next
  // comes a little before the silence would count.
  const std::string words = "\r*** DISCONNECTED\r\ncmd:";
  peer.content = std::string(256 - words.size(), 'x') + words + sampleBytes(1000) + words + "\r\n";
  peer.gap = TextCarrierLink::kSilence - 0.2;
  peer.start();
  receive();
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  EXPECT_TRUE(carrier.dcd());
}

TEST_F(TextCarrierReceive, AFileHoldingTheDisconnectWordsWithinItsBlocksArrivesWhole) {
  YappSender peer(link, clock);
  const std::string words = "*** DISCONNECTED";
  auto block = [](const std::string& head, const std::string& tail) {
    return head + sampleBytes(256 - head.size() - tail.size()) + tail;
  };
  // Within a block with more of it at once; at the end of a block, the next
  // one a little before the silence would count; the file's last bytes.
  peer.content = block(std::string(100, 'x') + words + " fm IK0ABC", "") + block("", "abc" + words) +
                 sampleBytes(300) + "end" + words;
  peer.gap = TextCarrierLink::kSilence - 0.2;
  peer.start();
  receive();
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  EXPECT_TRUE(carrier.dcd());
}

TEST_F(TextCarrierReceive, AStationThatGoesAwayRightAfterItsLastByteEndsAsALostCarrier) {
  const std::string data = sampleBytes(5000);
  struct Case {
    const char* name;
    std::string lastBytes;  // what arrives of the station after two whole blocks
    size_t kept;
    std::string message;  // the TNC's, where its output stands
  };
  const std::string halfABlock = dataPacket(data.substr(512, 256)).substr(0, 100);
  const Case cases[] = {
      {"afterAWholeBlock", "", 512, "*** DISCONNECTED\r\ncmd:"},
      {"inTheMiddleOfABlock", halfABlock, 512 + 98, "*** DISCONNECTED\r\ncmd:"},
      {"lostOnTheAir", halfABlock, 512 + 98, "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link.onWrite = [&](const std::string& bytes) {
      if (bytes == "\x01") link.feed(headerPacket(paddedHeader("DATA.BIN", 5000)));
      if (bytes == "\x02")
        link.feed(dataPacket(data.substr(0, 256)) + dataPacket(data.substr(256, 256)) + c.lastBytes +
                  c.message);
    };
    con.clear();
    link.feed("\x05\x01");
    receive(std::string(c.name).substr(0, 8));
    EXPECT_EQ(readFile(std::string(c.name).substr(0, 8)), data.substr(0, c.kept));
    EXPECT_EQ(m.st.transferMode, 0);
    EXPECT_FALSE(carrier.dcd());
    EXPECT_TRUE(onScreen(" *** Disconnesso !!!"));
    EXPECT_FALSE(onScreen("Errore Yapp"));
    std::string left;
    while (carrier.bytesWaiting() > 0) left.push_back(char(carrier.readByte()));
    EXPECT_EQ(left, c.message);
    link.onWrite = nullptr;
    connect();
  }
}

TEST_F(TextCarrierReceive, AStationThatGoesAwayLeavesWhatArrivedAndTheNextConnectionWorks) {
  const std::string data = sampleBytes(5000);
  double cutAt = -1;
  link.onWrite = [&](const std::string& bytes) {
    if (bytes == "\x01")  // the end of RR: the header
      link.feed(headerPacket(paddedHeader("DATA.BIN", 5000)));
    if (bytes == "\x02") {  // the end of RF: two blocks, then the TNC's own message on a line of its own
      link.feed(dataPacket(data.substr(0, 256)) + dataPacket(data.substr(256, 256)) +
                "\r*** DISCONNECTED\rcmd:");
      cutAt = clock.t;
    }
  };
  link.feed("\x05\x01");
  receive();
  EXPECT_EQ(readFile("RX.BIN"), data.substr(0, 512));
  EXPECT_EQ(m.st.transferMode, 0);
  EXPECT_FALSE(carrier.dcd());
  EXPECT_LE(clock.t - cutAt, TextCarrierLink::kSilence + 0.1);
  // The TNC's message is kept for the terminal to show.
  std::string left;
  while (carrier.bytesWaiting() > 0) left.push_back(char(carrier.readByte()));
  EXPECT_EQ(left, "*** DISCONNECTED\rcmd:");

  link.onWrite = nullptr;
  connect();
  YappSender peer(link, clock);
  peer.content = sampleBytes(700);
  peer.start();
  m.st.fileName = "AGAIN.BIN";
  m.st.transferMode = 1;
  yappReceiveLoop(m);
  EXPECT_EQ(readFile("AGAIN.BIN"), peer.content);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

}  // namespace
}  // namespace nodus::test
