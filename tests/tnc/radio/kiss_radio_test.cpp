// The software TNC on a KISS device: a scripted KISS TNC of the test whose far
// end is an AX.25 station of the test's own (a second data link), on the
// test clock. What the program sees of connects, data, monitoring, the TNC's
// timing commands and a device that goes away.
#include "tnc/radio/kiss_radio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/failure.h"
#include "nodus_menus.h"
#include "test_platform.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus::test {
namespace {

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

Ax25Address call(const char* text) { return *parseCall(text); }

struct KissHarness {
  // `served`: as nodus-tnc has it, a TNC-2's defaults and the wire paced.
  explicit KissHarness(bool served = false) : station(call("IK0BBB")) {
    TncOptions options;
    if (!served) options.settings = nodusTncDefaults();
    options.pacing = served;
    options.settings.mycall = "IW2AAA";
    options.settings.paclen.value = 128;
    auto radio = std::make_unique<KissRadio>(
        [this]() -> std::unique_ptr<SerialLink> {
          if (refuse) throw Failure(err::deviceUnavailable, "no server");
          auto link = std::make_unique<TestLink>(clock);
          device = link.get();
          link->onWrite = [this](const std::string& bytes) { fromNodus(bytes); };
          return link;
        },
        "test:8001", false);
    kiss = radio.get();
    tnc = std::make_unique<SoftwareTnc>(clock, std::move(radio), options);
  }

  // KISS frames from NODUS: data goes to the station, the rest is kept.
  void fromNodus(const std::string& bytes) {
    for (KissFrame& k : wire.feed(bytes)) {
      if (k.command != kiss::kData) {
        commands.push_back(k);
        continue;
      }
      Ax25Frame f;
      ASSERT_EQ(decodeAx25(k.payload, f, [&](const Ax25Frame& a) { return station.extendedFor(a); }),
                Ax25Error::none);
      heard.push_back(f);
      heardAt.push_back(clock.t);
      if (!deaf) station.receive(f, clock.t);
    }
  }
  void toNodus(const Ax25Frame& f) { device->feed(kissEncode(0, kiss::kData, encodeAx25(f))); }
  void run(double seconds) {
    const double end = clock.t + seconds;
    while (clock.t < end) {
      clock.t += 0.05;
      station.tick(clock.t);
      for (const Ax25Frame& f : station.takeFrames()) toNodus(f);
      for (const Ax25Indication& i : station.takeIndications())
        if (i.kind == Ax25Indication::Kind::data) stationGot += i.text;
      tnc->service();
      while (reading && tnc->bytesWaiting() > 0) screen += char(tnc->readByte());
    }
  }
  int count(Ax25Type type) const {
    int n = 0;
    for (const Ax25Frame& f : heard) n += f.type == type;
    return n;
  }
  void type(const std::string& s) {
    ASSERT_TRUE(tnc->write(s));
    run(0.5);
  }
  // Transparent mode's way back: three Ctrl-C with their guard times.
  void escape() {
    run(1.5);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(tnc->write("\x03"));
      run(0.2);
    }
    run(1.5);
  }

  TestClock clock;
  TestLink* device = nullptr;
  KissRadio* kiss = nullptr;
  std::unique_ptr<SoftwareTnc> tnc;
  bool refuse = false;
  bool deaf = false;    // the station hears nothing
  bool reading = true;  // the program reads what the TNC has for it
  Ax25Link station;
  KissDecoder wire;
  std::vector<KissFrame> commands;
  std::vector<Ax25Frame> heard;
  std::vector<double> heardAt;  // when each was handed to the device
  std::string screen, stationGot;
};

TEST(KissRadio, TimingGoesToTheTncAtStartAndWhenACommandChangesIt) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.run(0.5);
  EXPECT_NE(h.screen.find("KISS test:8001"), std::string::npos) << h.screen;
  EXPECT_TRUE(h.tnc->cts());
  ASSERT_EQ(h.commands.size(), 4u);
  const std::pair<uint8_t, int> expected[] = {
      {kiss::kTxDelay, 30}, {kiss::kPersistence, 63}, {kiss::kSlotTime, 10}, {kiss::kTxTail, 10}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(h.commands[i].command, expected[i].first);
    EXPECT_EQ(h.commands[i].payload, std::string(1, char(expected[i].second)));
  }
  h.type("tx 45\r");
  EXPECT_NE(h.screen.find("TXDELAY was 30"), std::string::npos) << h.screen;
  ASSERT_EQ(h.commands.size(), 8u);
  EXPECT_EQ(h.commands[4].payload, std::string(1, char(45)));
}

TEST(KissRadio, ConnectChatBothWaysAndTheStationEndsIt) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("c ik0bbb\r");
  EXPECT_NE(h.screen.find("*** CONNECTED to IK0BBB"), std::string::npos) << h.screen;
  EXPECT_TRUE(h.tnc->dcd());
  EXPECT_EQ(h.heard.front().type, Ax25Type::SABME);
  EXPECT_TRUE(h.station.extended());
  h.type("hello from nodus\r");
  EXPECT_EQ(h.stationGot, "hello from nodus\r");
  h.station.send("ciao\r", h.clock.t);
  h.run(1);
  EXPECT_NE(h.screen.find("ciao\r"), std::string::npos);
  h.station.disconnect(h.clock.t);
  h.run(1);
  EXPECT_NE(h.screen.find("*** DISCONNECTED"), std::string::npos);
  EXPECT_FALSE(h.tnc->dcd());
}

TEST(KissRadio, AStationCallingMycallIsConnectedAndAYappSizedWriteTravelsInFewFrames) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("conm t\r");  // as the program sets it: bytes, not lines
  h.station.connect(call("IW2AAA"), {}, h.clock.t);
  h.run(1);
  EXPECT_NE(h.screen.find("*** CONNECTED to IK0BBB"), std::string::npos) << h.screen;
  std::string block(1000, 'y');
  h.heard.clear();
  ASSERT_TRUE(h.tnc->write(block));
  h.run(10);
  EXPECT_EQ(h.stationGot, block);
  size_t frames = 0;
  for (const Ax25Frame& f : h.heard)
    if (f.type == Ax25Type::I) {
      EXPECT_LE(f.info.size(), 128u);
      ++frames;
    }
  EXPECT_EQ(frames, 8u);  // 1000 bytes in I fields of PACLEN 128
}

// MYALIAS is a call the station answers to: the connection then runs under
// it, and a call to an alias given up is not answered at all.
TEST(KissRadio, AStationCallingMyaliasIsAnsweredUnderTheAlias) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("mya ir0nod\r");
  h.heard.clear();
  h.station.connect(call("IR0NOD"), {}, h.clock.t);
  h.run(1);
  EXPECT_NE(h.screen.find("*** CONNECTED to IK0BBB"), std::string::npos) << h.screen;
  ASSERT_EQ(h.station.state(), Ax25LinkState::connected);
  ASSERT_TRUE(h.tnc->write("dal nodo\r"));
  h.station.send("al nodo\r", h.clock.t);
  h.run(2);
  EXPECT_EQ(h.stationGot, "dal nodo\r");
  EXPECT_NE(h.screen.find("al nodo\r"), std::string::npos) << h.screen;
  // Another station calling MYCALL meanwhile is told we are busy, as MYCALL.
  Ax25Frame other;
  other.dest = call("IW2AAA");
  other.source = call("N0C");
  other.command = other.pf = true;
  other.type = Ax25Type::SABM;
  h.toNodus(other);
  h.run(0.5);
  ASSERT_FALSE(h.heard.empty());
  for (const Ax25Frame& f : h.heard) {
    if (callText(f.dest) == "N0C") {
      EXPECT_EQ(f.type, Ax25Type::DM);
      EXPECT_EQ(callText(f.source), "IW2AAA");
    } else {
      EXPECT_EQ(callText(f.source), "IR0NOD");
    }
  }
  EXPECT_EQ(h.count(Ax25Type::DM), 1);
  h.station.disconnect(h.clock.t);
  h.run(1);
  EXPECT_NE(h.screen.find("*** DISCONNECTED"), std::string::npos) << h.screen;
  h.type("\x03mya %\r");
  h.heard.clear();
  h.station.connect(call("IR0NOD"), {}, h.clock.t);
  h.run(1);
  EXPECT_TRUE(h.heard.empty()) << "answered a call no longer ours";
  EXPECT_NE(h.station.state(), Ax25LinkState::connected);
}

// A second D while the first is under way ends the link at once, whether
// the DISC waits for its UA or the data before it for its acknowledgement.
TEST(KissRadio, ASecondDisconnectEndsTheLinkAtOnce) {
  struct Case {
    const char* what;
    const char* before;  // written before the first D
  };
  const Case cases[] = {
      {"the DISC awaits its UA", ""},
      {"the data awaits its acknowledgement", "ultime parole\r"},
  };
  for (const Case& c : cases) {
    KissHarness h;
    h.tnc->open(kSettings);
    h.type("c ik0bbb\r");
    ASSERT_TRUE(h.tnc->dcd()) << c.what;
    h.deaf = true;  // from now on the station answers nothing
    h.type(std::string(c.before) + "\x03" + "d\r");
    h.type("c\r");
    EXPECT_NE(h.screen.find("Link state is: DISCONNECT in progress"), std::string::npos) << c.what;
    EXPECT_EQ(h.screen.find("*** DISCONNECTED"), std::string::npos) << c.what;
    h.heard.clear();
    h.type("d\r");
    EXPECT_NE(h.screen.find("*** DISCONNECTED"), std::string::npos) << c.what << h.screen;
    EXPECT_FALSE(h.tnc->dcd()) << c.what;
    ASSERT_FALSE(h.heard.empty()) << c.what;
    EXPECT_EQ(h.heard.back().type, Ax25Type::DM) << c.what << ": the station is told";
    EXPECT_EQ(h.count(Ax25Type::DISC), 0) << c.what;
    // Nothing more goes out for the link given up.
    h.heard.clear();
    h.run(60);
    EXPECT_TRUE(h.heard.empty()) << c.what;
    h.type("c\r");
    EXPECT_NE(h.screen.find("Link state is: DISCONNECTED"), std::string::npos) << c.what;
  }
}

// An FRMR our link sends or takes is shown as a TNC-2 shows it: a 2.2 call
// to a link of 2.0 alone is refused with FRMR (and comes again as SABM), and
// one from the connected station ends the link.
TEST(KissRadio, AnFrmrSentOrReceivedIsShownWithItsInformationField) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("em 0\r");
  h.station.connect(call("IW2AAA"), {}, h.clock.t);
  h.run(1);
  // The SABME's control field with P, our V(R) and V(S), the reason W.
  EXPECT_NE(h.screen.find("\rFRMR sent: 7F0001\r"), std::string::npos) << h.screen;
  EXPECT_NE(h.screen.find("*** CONNECTED to IK0BBB"), std::string::npos) << h.screen;
  ASSERT_TRUE(h.tnc->dcd());
  Ax25Frame frmr;
  frmr.dest = call("IW2AAA");
  frmr.source = call("IK0BBB");
  frmr.type = Ax25Type::FRMR;
  frmr.info = std::string("\x13\x00\x08", 3);
  h.toNodus(frmr);
  h.run(2);
  EXPECT_NE(h.screen.find("FRMR received: 130008\r"), std::string::npos) << h.screen;
  EXPECT_NE(h.screen.find("*** DISCONNECTED"), std::string::npos) << h.screen;
  EXPECT_FALSE(h.tnc->dcd());
}

// A device that takes nothing (its CTS off, a server that does not read)
// costs the program no wait: frames are lost as on the air, and the link
// sends them again once the device takes them.
TEST(KissRadio, ADeviceThatTakesNothingIsNotWaitedFor) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.run(0.5);
  h.station.connect(call("IW2AAA"), {}, h.clock.t);
  h.run(1);
  ASSERT_TRUE(h.tnc->dcd());
  h.device->ctsOn = false;
  h.station.send("ciao da IK0BBB\r", h.clock.t);
  int waits = 0;
  for (int i = 0; i < 200; ++i) {
    const double before = h.clock.t;
    h.run(0.05);
    if (h.clock.t - before > 0.06) ++waits;
  }
  EXPECT_EQ(waits, 0);
  h.device->ctsOn = true;
  h.run(30);
  EXPECT_NE(h.screen.find("ciao da IK0BBB\r"), std::string::npos) << h.screen;
  EXPECT_EQ(h.station.bytesOutstanding(), 0u);
}

// A program that does not read: once the TNC holds as much as it may, the
// station is told RNR and keeps the rest itself; when the program reads
// again, RR, and every byte arrives in order.
TEST(KissRadio, AFullTncMakesTheStationWaitWithRnrAndGoOnWithRr) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.run(0.5);
  h.station.connect(call("IW2AAA"), {}, h.clock.t);
  h.run(1);
  ASSERT_TRUE(h.tnc->dcd());
  std::string data;
  for (int i = 0; data.size() < 200000; ++i) data += "riga " + std::to_string(i) + "\r";
  h.screen.clear();
  h.heard.clear();
  h.reading = false;
  h.station.send(data, h.clock.t);
  h.run(120);
  EXPECT_GE(h.count(Ax25Type::RNR), 1);
  EXPECT_LE(h.tnc->bytesWaiting(), int(SoftwareTnc::kQueue));
  // Most of the data waits at the station, and the link holds.
  EXPECT_GT(h.station.bytesOutstanding(), data.size() / 2);
  EXPECT_TRUE(h.tnc->dcd());
  h.heard.clear();
  h.reading = true;
  h.run(400);
  EXPECT_GE(h.count(Ax25Type::RR), 1);
  EXPECT_EQ(h.station.bytesOutstanding(), 0u);
  EXPECT_EQ(h.screen, data);
}

TEST(KissRadio, MonitorShowsFramesHeardAndMalformedOnesAreCountedNotShown) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("mon on\r");
  Ax25Frame ui;
  ui.dest = call("CQ");
  ui.source = call("IZ9CCC-7");
  ui.digis = {call("RELAY")};
  ui.digis[0].flag = true;
  ui.type = Ax25Type::UI;
  ui.info = "qui IZ9CCC";
  h.toNodus(ui);
  h.device->feed(kissEncode(0, kiss::kData, "\x01\x02garbage"));
  h.device->feed(kissEncode(3, kiss::kData, encodeAx25(ui)));  // another KISS port
  h.run(0.5);
  EXPECT_NE(h.screen.find("IZ9CCC-7>CQ,RELAY*:qui IZ9CCC"), std::string::npos) << h.screen;
  EXPECT_EQ(h.kiss->malformed(), 1u);
  EXPECT_EQ(h.screen.find("garbage"), std::string::npos);
  size_t shown = 0;
  for (size_t at = 0; (at = h.screen.find("IZ9CCC-7>CQ", at)) != std::string::npos; ++at) ++shown;
  EXPECT_EQ(shown, 1u);
}

Ax25Frame uiVia(const char* from, const char* to, std::vector<const char*> digis, size_t repeated) {
  Ax25Frame f;
  f.source = call(from);
  f.dest = call(to);
  for (size_t i = 0; i < digis.size(); ++i) {
    f.digis.push_back(call(digis[i]));
    f.digis.back().flag = i < repeated;
  }
  f.type = Ax25Type::UI;
  f.info = "via";
  return f;
}

TEST(KissRadio, DigipeatsFramesWhoseNextDigipeaterIsMycallOrMyalias) {
  struct Case {
    const char* what;
    Ax25Frame in;
    const char* setup;
    int repeatedAs;  // the digipeater marked in the copy sent; -1: none sent
  };
  const Case cases[] = {
      {"next is MYCALL", uiVia("N0C", "CQ", {"IW2AAA", "IR0RPT"}, 0), "", 0},
      {"next is MYALIAS", uiVia("N0C", "CQ", {"IR0DIG", "IR0NOD"}, 1), "mya ir0nod\r", 1},
      {"we come later", uiVia("N0C", "CQ", {"IR0DIG", "IW2AAA"}, 0), "", -1},
      {"already repeated by us", uiVia("N0C", "CQ", {"IW2AAA"}, 1), "", -1},
      {"DIGIPEAT OFF", uiVia("N0C", "CQ", {"IW2AAA"}, 0), "dig off\r", -1},
  };
  for (const Case& c : cases) {
    KissHarness h;
    h.tnc->open(kSettings);
    h.run(0.5);
    if (*c.setup) h.type(c.setup);
    h.heard.clear();
    h.toNodus(c.in);
    h.run(0.5);
    if (c.repeatedAs < 0) {
      EXPECT_TRUE(h.heard.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(h.heard.size(), 1u) << c.what;
    Ax25Frame expected = c.in;
    expected.digis[size_t(c.repeatedAs)].flag = true;
    EXPECT_EQ(encodeAx25(h.heard[0]), encodeAx25(expected)) << c.what;
  }
}

TEST(KissRadio, ConokOffAnswersACallWithDmAndTellsTheOperator) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("conok off\r");
  h.heard.clear();
  h.station.connect(call("IW2AAA"), {call("IR0DIG")}, h.clock.t);
  for (const Ax25Frame& f : h.station.takeFrames()) {
    Ax25Frame repeated = f;
    repeated.digis[0].flag = true;  // as the digipeater sends it
    h.toNodus(repeated);
  }
  h.run(0.5);
  EXPECT_NE(h.screen.find("\r*** connect request: IK0BBB VIA IR0DIG\r"), std::string::npos) << h.screen;
  EXPECT_FALSE(h.tnc->dcd());
  ASSERT_EQ(h.heard.size(), 1u);
  EXPECT_EQ(h.heard[0].type, Ax25Type::DM);
  EXPECT_EQ(callText(h.heard[0].dest), "IK0BBB");
  ASSERT_EQ(h.heard[0].digis.size(), 1u);
  EXPECT_EQ(callText(h.heard[0].digis[0]), "IR0DIG");
  EXPECT_FALSE(h.heard[0].command);
}

TEST(KissRadio, UnprotoLinesBeaconsAndOurOwnFramesShowOnTheMonitor) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.type("un cq v wide1-1\rmon on\rk\r");
  h.heard.clear();
  h.type("CQ CQ\r");
  ASSERT_EQ(h.heard.size(), 1u);
  EXPECT_EQ(h.heard[0].type, Ax25Type::UI);
  EXPECT_EQ(callText(h.heard[0].dest), "CQ");
  EXPECT_EQ(callText(h.heard[0].source), "IW2AAA");
  ASSERT_EQ(h.heard[0].digis.size(), 1u);
  EXPECT_EQ(callText(h.heard[0].digis[0]), "WIDE1-1");
  EXPECT_EQ(h.heard[0].info, "CQ CQ\r");
  EXPECT_EQ(h.heard[0].pid, kAx25NoLayer3);
  EXPECT_NE(h.screen.find("IW2AAA>CQ,WIDE1-1:CQ CQ\r"), std::string::npos) << h.screen;
  // AXHANG goes to the TNC as its TXTAIL.
  h.type(
      "\x03"
      "axh 25\r");
  ASSERT_FALSE(h.commands.empty());
  EXPECT_EQ(h.commands.back().command, kiss::kTxTail);
  EXPECT_EQ(h.commands.back().payload, std::string(1, char(25)));
}

// The least a transmission of these frames holds the channel at the default
// timing: TXDELAY 30 and the tail of 10, PERSIST 63's four slots of 100 ms
// on average, and the frames with their checks and flags at `bitRate`.
double leastAirTime(const std::vector<Ax25Frame>& frames, int bitRate) {
  size_t bytes = 1;
  for (const Ax25Frame& f : frames) bytes += encodeAx25(f).size() + 3;
  return 0.3 + 0.1 + 0.4 + double(bytes) * 8 / bitRate;
}

// Converse mode while disconnected with a program that writes whenever it
// is clear to send: a UI frame a transmission, as fast as the channel at
// HBAUD carries them, and the program held back meanwhile.
TEST(KissRadio, UiLinesGoNoFasterThanTheChannelCarriesThemWhileTheProgramWaits) {
  for (const int bitRate : {1200, 9600}) {
    SCOPED_TRACE(bitRate);
    KissHarness h;
    h.tnc->open(kSettings);
    h.type("hbaud " + std::to_string(bitRate) + "\r");
    h.type("k\r");
    h.heard.clear();
    h.heardAt.clear();
    int written = 0;
    const double seconds = 60;
    for (const double end = h.clock.t + seconds; h.clock.t < end;) {
      for (int n = 0; n < 100 && h.tnc->cts(); ++n)
        ASSERT_TRUE(h.tnc->write("line " + std::to_string(written++) + "\r"));
      h.run(0.05);
    }
    ASSERT_GT(h.heard.size(), 1u);
    double expected = 0;
    for (size_t i = 0; i < h.heard.size(); ++i) {
      EXPECT_EQ(h.heard[i].type, Ax25Type::UI);
      EXPECT_EQ(h.heard[i].info, "line " + std::to_string(i) + "\r");
      const double air = leastAirTime({h.heard[i]}, bitRate);
      expected += air;
      // The test's clock moves in steps of 50 ms.
      if (i + 1 < h.heard.size()) {
        EXPECT_GE(h.heardAt[i + 1] - h.heardAt[i], air - 0.05) << i;
      }
    }
    // The channel is kept busy, and the program kept only a line or two
    // in hand.
    const double carried = seconds * double(h.heard.size()) / expected;
    EXPECT_NEAR(double(h.heard.size()), carried, 0.1 * carried);
    EXPECT_LE(written - int(h.heard.size()), 3);
  }
}

// The link's frames go at once, held to the channel's pace by its window
// and the acknowledgements; a UI frame then waits for the channel to have
// carried them.
TEST(KissRadio, TheLinksTransmissionGoesAtOnceAndAUiFrameWaitsBehindIt) {
  KissHarness h;
  h.tnc->open(kSettings);
  h.station.connect(call("IW2AAA"), {}, h.clock.t);
  h.run(2);
  ASSERT_TRUE(h.tnc->dcd());
  h.heard.clear();
  h.heardAt.clear();
  const double typed = h.clock.t;
  ASSERT_TRUE(h.tnc->write(std::string(100, 'x') + "\r\x03id\r"));
  h.run(5);
  std::vector<Ax25Frame> burst;
  double burstAt = -1, idAt = -1;
  for (size_t i = 0; i < h.heard.size(); ++i) {
    if (h.heard[i].type == Ax25Type::I && (burstAt < 0 || h.heardAt[i] == burstAt)) {
      burstAt = h.heardAt[i];
      burst.push_back(h.heard[i]);
    }
    if (h.heard[i].type == Ax25Type::UI && callText(h.heard[i].dest) == "ID") idAt = h.heardAt[i];
  }
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_LE(burstAt - typed, 0.05);
  ASSERT_GT(idAt, 0);
  EXPECT_GE(idAt - burstAt, leastAirTime(burst, 1200) - 0.05);
}

TEST(KissRadio, AConnectNobodyAnswersEndsInRetryCountExceeded) {
  KissHarness h;
  h.deaf = true;
  h.tnc->open(kSettings);
  h.type("ret 2\r");
  h.type("c ik0bbb\r");
  // Each try waits FRACK (3 s) after the TNC's average wait for the channel
  // and key-up at the default PERSIST, SLOTTIME and TXDELAY (0.7 s).
  h.run(10.5);
  EXPECT_EQ(h.screen.find("retry count exceeded"), std::string::npos);
  h.run(1);
  EXPECT_NE(h.screen.find("*** retry count exceeded\r*** DISCONNECTED"), std::string::npos) << h.screen;
  // A third of the tries as SABME, then SABM for a station of 2.0.
  std::vector<Ax25Type> calls;
  for (const Ax25Frame& f : h.heard) calls.push_back(f.type);
  EXPECT_EQ(calls, (std::vector<Ax25Type>{Ax25Type::SABME, Ax25Type::SABM, Ax25Type::SABM}));
  ASSERT_EQ(h.heardAt.size(), 3u);
  EXPECT_NEAR(h.heardAt[1] - h.heardAt[0], 3.7, 0.06);
  // EMaxframe 0: a link of 2.0 alone, called with SABM from the first try.
  h.heard.clear();
  h.type("em 0\r");
  EXPECT_NE(h.screen.find("EMAXFRAME was 32"), std::string::npos) << h.screen;
  h.type("c ik0bbb\r");
  ASSERT_FALSE(h.heard.empty());
  EXPECT_EQ(h.heard.front().type, Ax25Type::SABM);
}

TEST(KissRadio, AnUnreachableDeviceIsTriedAgainUntilItAnswers) {
  KissHarness h;
  h.refuse = true;
  h.tnc->open(kSettings);
  h.run(1);
  EXPECT_NE(h.screen.find("KISS test:8001: no server"), std::string::npos) << h.screen;
  // Signed on with its own banner, and answering while the device is away.
  EXPECT_NE(h.screen.find("TNC-2 software, MYCALL"), std::string::npos) << h.screen;
  EXPECT_TRUE(h.tnc->cts());
  h.refuse = false;
  h.run(5);
  EXPECT_TRUE(h.tnc->cts());
  EXPECT_NE(h.screen.find("TNC-2 software on KISS"), std::string::npos);
}

// A program that honours CTS sends 20 kB while connected, a piece at a time
// while CTS is on, with a beacon every 10 s on the channel: once the station
// has every byte, the TNC is clear to send and answers a command at once,
// and the beacon goes when due. Each of the link's transmissions is counted
// on the channel for its air time; added up behind one another, the counts
// of a long transfer would hold the next UI frame for minutes, and with it
// the program and, queued behind it, the link's own frames, whose timers
// then ran out until the link gave up.
TEST(KissRadio, AfterATransferThatHonouredCtsTheTncIsClearToSendAndAnswers) {
  struct Case {
    const char* what;
    long speed;
    size_t piece;
    bool text;  // lines of text in converse mode; otherwise every byte value, transparent
  };
  const Case cases[] = {
      {"bytes in 64-byte pieces at 9600 bit/s", 9600, 64, false},
      {"bytes in 64-byte pieces at 1200 bit/s", 1200, 64, false},
      {"bytes in 256-byte pieces at 9600 bit/s", 9600, 256, false},
      {"lines in 64-byte pieces at 9600 bit/s", 9600, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KissHarness h(true);
    h.tnc->open("com1:" + std::to_string(c.speed) + ",n,8,1");
    h.type("b e 1\r");
    h.type("bt NODUS beacon\r");
    h.type(c.text ? "conm c\r" : "conm t\r");
    h.station.connect(call("IW2AAA"), {}, h.clock.t);
    h.run(2);
    ASSERT_TRUE(h.tnc->dcd());
    std::string data;
    if (c.text)
      for (int i = 0; data.size() < 20000; ++i) data += "line " + std::to_string(i) + " of the test\r";
    else
      data = content(20000, 1);
    // The piece as the served port hands it on: what the input has room for.
    for (size_t at = 0; at < data.size() && h.clock.t < 2000; h.run(0.01))
      if (h.tnc->cts()) {
        const std::string piece = data.substr(at, std::min(c.piece, h.tnc->inputRoom()));
        ASSERT_TRUE(h.tnc->write(piece));
        at += piece.size();
      }
    for (int i = 0; i < 600 && h.stationGot.size() < data.size(); ++i) h.run(1);
    ASSERT_EQ(h.stationGot.size(), data.size());
    ASSERT_TRUE(h.stationGot == data) << "every byte, in order";
    // Idle: CTS off at most while a beacon waits for the link's last
    // transmission, and every beacon due goes.
    const size_t beaconsBefore = h.count(Ax25Type::UI);
    double offSince = -1, longestOff = 0;
    for (const double end = h.clock.t + 30; h.clock.t < end; h.run(0.05)) {
      if (h.tnc->cts())
        offSince = -1;
      else if (offSince < 0)
        offSince = h.clock.t;
      else
        longestOff = std::max(longestOff, h.clock.t - offSince);
    }
    EXPECT_LE(longestOff, 2.0);
    EXPECT_GE(h.count(Ax25Type::UI) - beaconsBefore, 2u);
    h.screen.clear();
    if (!c.text) {
      ASSERT_NO_FATAL_FAILURE(h.escape());
      EXPECT_NE(h.screen.find("cmd:"), std::string::npos) << "the three Ctrl-C lead back";
    } else {
      ASSERT_TRUE(h.tnc->write("\x03"));
    }
    ASSERT_TRUE(h.tnc->write("c\r"));
    h.run(2);
    EXPECT_NE(h.screen.find("Link state is: CONNECTED to IK0BBB"), std::string::npos) << h.screen;
  }
}

// What a program that went away left unsent takes no time on the wire: the
// next program's bytes are read at once, not after the dropped ones' time.
TEST(KissRadio, BytesDroppedUnsentDoNotDelayTheNextProgram) {
  KissHarness h(true);
  h.tnc->open("com1:1200,n,8,1");
  h.type("conm t\r");
  h.station.connect(call("IW2AAA"), {}, h.clock.t);
  h.run(2);
  ASSERT_TRUE(h.tnc->dcd());
  ASSERT_TRUE(h.tnc->write(std::string(9000, 'x')));  // 75 s of the wire
  h.run(1);
  EXPECT_GT(h.tnc->dropInput(), 8000u);
  h.screen.clear();
  ASSERT_NO_FATAL_FAILURE(h.escape());
  EXPECT_NE(h.screen.find("cmd:"), std::string::npos) << h.screen;
  EXPECT_LT(h.stationGot.size(), 1000u);
}

}  // namespace
}  // namespace nodus::test
