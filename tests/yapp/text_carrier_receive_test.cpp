// YAPP receptions on a TNC without the DCD wire, the carrier taken from its
// messages: a file that holds the disconnect words arrives byte for byte, a
// real disconnect in the middle ends the reception with what arrived.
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
  void receive() {
    m.st.transferMode = 1;
    m.st.fileName = "RX.BIN";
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
