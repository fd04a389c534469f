// What the TNC-2 in software does with its parameters over a scripted radio
// of the test's: converse-mode UI lines, the terminal (echo, AUTOLF, line
// editing, XON/XOFF), beacons and ID, CTEXT to a station that calls, the
// link state, the modes around a connect, NEWMODE and NOMODE, the monitor
// options and MHEARD with the clock, the bounds of its output, RESTART, and
// what a served TNC's policy lets its program do.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "helpers.h"
#include "test_platform.h"
#include "tnc/tnc2/packetiser.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus::test {
namespace {

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

// A radio that does what the test tells it, and keeps what the TNC asks.
struct ScriptedRadio final : Radio {
  struct Ui {
    Path to;
    std::string info;
    double at;
  };
  void start(RadioEvents& e, double t) override {
    events = &e;
    e.radioUp("TNC di prova", t);
  }
  double deadline() const override { return std::numeric_limits<double>::infinity(); }
  void onTime(double) override {}
  bool clearToSend(Connection) override { return clear; }
  RadioSide side() const override { return kKissSide; }
  Connection connect(const Path& to, double) override {
    calls.push_back(to);
    return ++lastId;
  }
  void disconnect(Connection, double) override { ++disconnects; }
  void sendPacket(Connection c, std::string_view data, double) override {
    packets.emplace_back(data);
    packetsOn.push_back(c);
  }
  void sendUnproto(const Path& to, std::string_view info, double t) override {
    ui.push_back({to, std::string(info), t});
    if (busyAfterUi) clear = false;
  }
  int framesOutstanding(Connection) const override { return 3; }
  // Every packet's bytes, one after the other.
  std::string data() const {
    std::string all;
    for (const std::string& p : packets) all += p;
    return all;
  }

  bool clear = true;
  bool busyAfterUi = false;  // a UI frame keeps the radio busy until the test clears it
  RadioEvents* events = nullptr;
  Connection lastId = kNoConnection;  // the connection given last
  std::vector<Path> calls;
  int disconnects = 0;
  std::vector<std::string> packets;
  std::vector<Connection> packetsOn;  // the connection of each packet
  std::vector<Ui> ui;
};

struct Harness {
  // NODUS's own TNC unless told otherwise (a TNC-2's factory settings).
  explicit Harness(TncSettings factory = nodusTncDefaults(), TncPolicy policy = {}) {
    TncOptions o;
    o.settings = std::move(factory);
    o.pacing = false;
    o.policy = std::move(policy);
    auto r = std::make_unique<ScriptedRadio>();
    radio = r.get();
    tnc = std::make_unique<SoftwareTnc>(clock, std::move(r), o);
    tnc->open(kSettings);
    drain();
  }
  std::string drain() {
    std::string s;
    while (tnc->bytesWaiting() > 0) s += char(tnc->readByte());
    return s;
  }
  std::string type(const std::string& s) {
    EXPECT_TRUE(tnc->write(s));
    return drain();
  }
  void wait(double seconds) {
    const double end = clock.t + seconds;
    while (clock.t < end) {
      clock.t = std::min(end, clock.t + 1);
      tnc->service();
    }
  }
  void incoming(const char* call, std::vector<std::string> via = {}) {
    radio->events->linkUp(++radio->lastId, {call, std::move(via)}, clock.t);
  }
  void hear(const Ax25Frame& f) { radio->events->heard(f, false, clock.t); }

  TestClock clock;
  ScriptedRadio* radio;
  std::unique_ptr<SoftwareTnc> tnc;
};

Ax25Frame frame(const char* from, const char* to, std::vector<const char*> digis, size_t repeated,
                Ax25Type type, const std::string& info = {}) {
  Ax25Frame f;
  f.source = *parseCall(from);
  f.dest = *parseCall(to);
  for (size_t i = 0; i < digis.size(); ++i) {
    f.digis.push_back(*parseCall(digis[i]));
    f.digis.back().flag = i < repeated;
  }
  f.type = type;
  f.pf = type == Ax25Type::SABM;
  f.info = info;
  return f;
}

TEST(TncUnproto, ConverseModeWhileDisconnectedSendsEachLineAsUiToTheUnprotoPath) {
  Harness h;
  h.type("unproto cq via ir0dig\r");
  EXPECT_EQ(h.type("k\r"), "k\r");
  h.type("CQ de IK0ABC\r");
  h.type("second\bo line\r");
  EXPECT_EQ(h.type("\x03"), "\rcmd:");
  ASSERT_EQ(h.radio->ui.size(), 2u);
  EXPECT_EQ(h.radio->ui[0].to, (Path{"CQ", {"IR0DIG"}}));
  EXPECT_EQ(h.radio->ui[0].info, "CQ de IK0ABC\r");
  EXPECT_EQ(h.radio->ui[1].info, "secono line\r");
  // SENDPAC and CR: another end of line, left out of the frame.
  h.type("sendpac $2a\r");
  h.type("cr off\r");
  h.type("k\r");
  h.type("uno*due\r*");
  ASSERT_EQ(h.radio->ui.size(), 4u);
  EXPECT_EQ(h.radio->ui[2].info, "uno");
  EXPECT_EQ(h.radio->ui[3].info, "due\r");
  // A line longer than PACLEN goes in pieces of PACLEN.
  h.type("\x03pacl 10\rk\r");
  h.type(std::string(25, 'x'));
  ASSERT_EQ(h.radio->ui.size(), 6u);
  EXPECT_EQ(h.radio->ui[5].info, std::string(10, 'x'));
  EXPECT_TRUE(h.radio->packets.empty()) << "nothing went to a connection";
  // Ctrl-C sends what was typed as it is, with no CR added.
  h.type("\x03");
  ASSERT_EQ(h.radio->ui.size(), 7u);
  EXPECT_EQ(h.radio->ui[6].info, std::string(5, 'x'));
  // ID: a UI frame to ID along the UNPROTO digipeaters.
  h.type("my ik0abc\rmya ir0nod\rid\r");
  ASSERT_EQ(h.radio->ui.size(), 8u);
  EXPECT_EQ(h.radio->ui[7].to, (Path{"ID", {"IR0DIG"}}));
  EXPECT_EQ(h.radio->ui[7].info, "IK0ABC/IR0NOD");
}

// Converse mode while disconnected: a line waits in the TNC's input while
// the radio has the one before still to send; the COMMAND character goes
// at once.
TEST(TncUnproto, AConverseLineWaitsForTheRadioToTakeTheLineBefore) {
  Harness h;
  h.type("k\r");
  h.radio->busyAfterUi = true;
  ASSERT_TRUE(h.tnc->write("one\rtwo\rthree\r"));
  h.tnc->service();
  ASSERT_EQ(h.radio->ui.size(), 1u);
  EXPECT_FALSE(h.tnc->cts());
  for (const char* line : {"two\r", "three\r"}) {
    h.radio->clear = true;
    h.tnc->service();
    ASSERT_EQ(h.radio->ui.back().info, line);
  }
  EXPECT_EQ(h.radio->ui.size(), 3u);
  h.radio->clear = true;
  ASSERT_TRUE(h.tnc->write("four\r\x03"));
  EXPECT_FALSE(h.radio->clear);
  EXPECT_EQ(h.drain(), "\rcmd:");
  EXPECT_EQ(h.radio->ui.back().info, "four\r");
}

TEST(TncConverse, ConnectedLinesGoAsPacketsBySendpacPaclenOrPactime) {
  Harness h;
  h.incoming("N0B");
  h.type("ciao\bO\r");
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"ciaO\r"}));
  h.type("senza fine");
  h.wait(5);
  EXPECT_EQ(h.radio->packets.size(), 1u) << "CPACTIME OFF: SENDPAC or PACLEN alone";
  // PACTIME AFTER 5 with CPACTIME: half a second after the last byte.
  h.type(
      "\x03"
      "cpac on\rpact a 5\rconv\r");
  h.type("!");
  h.clock.t += 0.4;
  h.type("?");
  h.clock.t += 0.4;
  h.tnc->service();
  EXPECT_EQ(h.radio->packets.size(), 2u);
  h.clock.t += 0.2;
  h.tnc->service();
  EXPECT_EQ(h.radio->packets.back(), "!?");
  // EVERY 5: half a second after the first byte, however the typing goes.
  h.type(
      "\x03"
      "pact e 5\rconv\r");
  h.type("a");
  h.clock.t += 0.3;
  h.type("b");
  h.clock.t += 0.3;
  h.tnc->service();
  EXPECT_EQ(h.radio->packets.back(), "ab");
  // A line that fills PACLEN goes at once.
  h.type(
      "\x03"
      "pacl 4\rconv\r");
  h.type("123456");
  EXPECT_EQ(h.radio->packets.back(), "1234");
  // Another COMMAND character: Ctrl-C is data now.
  EXPECT_NE(h.type("\x03"
                   "com $04\rconv\r")
                .find("COMMAND was $03"),
            std::string::npos);
  EXPECT_EQ(h.type("\x03"), "");
  EXPECT_EQ(h.type("\x04"), "\rcmd:");
}

// The stream gathers transparent bytes for its link, whatever radio carries
// it: packets of PACLEN, the rest a moment after the last byte (not the
// first); what is gathered when the program goes away is dropped and counted.
TEST(TncTransparent, BytesForTheLinkGoInPacketsOfPaclenAndTheRestAMomentAfterTheLast) {
  Harness h;
  h.type("pacl 4\rconm t\r");
  h.incoming("N0B");
  h.drain();
  h.type("abcdef");
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"abcd"}));
  h.clock.t += Packetiser::kGather * 0.8;
  h.type("g");
  h.clock.t += Packetiser::kGather * 0.8;
  h.tnc->service();
  EXPECT_EQ(h.radio->packets.size(), 1u) << "the rest waits a moment after its last byte";
  h.clock.t += Packetiser::kGather * 0.4;
  h.tnc->service();
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"abcd", "efg"}));
  EXPECT_EQ(h.radio->packetsOn, (std::vector<Connection>{h.radio->lastId, h.radio->lastId}));
  h.type("xy");
  EXPECT_EQ(h.tnc->dropInput(), 2u);
  h.wait(1);
  EXPECT_EQ(h.radio->packets.size(), 2u) << "dropped bytes do not go later";
}

TEST(TncTransparent, TheCommandCharacterAndCmdtimeGuardTheWayBack) {
  struct Case {
    const char* setup;
    uint8_t command;
    double before, gap, after;
    bool back;
  };
  const Case cases[] = {
      {"", 3, 1.0, 0.4, 2.0, true},           {"cmdt 2\r", 3, 1.0, 0.4, 2.0, false},
      {"cmdt 2\r", 3, 2.0, 1.0, 2.5, true},   {"cmdt 0\r", 3, 5.0, 0.1, 5.0, false},
      {"com $1a\r", 3, 1.0, 0.4, 2.0, false}, {"com $1a\r", 0x1a, 1.0, 0.4, 2.0, true},
  };
  for (const Case& c : cases) {
    Harness h;
    h.type(std::string("conm t\r") + c.setup);
    h.incoming("N0B");
    h.drain();
    h.type("x");
    h.clock.t += c.before;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) h.clock.t += c.gap;
      h.type(std::string(1, char(c.command)));
    }
    h.clock.t += c.after;
    h.tnc->service();
    EXPECT_EQ(h.drain().find("cmd:") != std::string::npos, c.back) << c.setup << int(c.command);
    EXPECT_EQ(h.radio->data(), c.back ? "x" : "x" + std::string(3, char(c.command))) << c.setup;
  }
}

TEST(TncTransparent, TheMonitorShowsNothingInTransparentModeAndGoesOnInCommandMode) {
  Harness h(TncSettings{});
  // NOMODE ON: the link leaves the TNC in command mode, as a Winlink
  // client has it.
  h.type("mcon on\rnomode on\r");
  const Ax25Frame cq = frame("IK0XYZ", "CQ", {}, 0, Ax25Type::UI, "cq\r");
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "connected" : "disconnected");
    if (linked) h.incoming("N0B");
    h.type("t\r");
    h.drain();
    h.hear(cq);
    EXPECT_EQ(h.drain(), "");
    h.clock.t += 1.5;
    h.type("\x03\x03\x03");
    h.clock.t += 1.5;
    h.tnc->service();
    EXPECT_NE(h.drain().find("cmd:"), std::string::npos);
    h.hear(cq);
    EXPECT_NE(h.drain().find("IK0XYZ>CQ:cq"), std::string::npos);
  }
}

TEST(TncBeacon, HidIdentifiesEveryNineAndAHalfMinutesWhileDigipeating) {
  Harness h;
  h.type("my ik0abc\rhid on\r");
  // Our own frames are no digipeating.
  h.radio->events->heard(frame("IK0ABC", "CQ", {}, 0, Ax25Type::UI, "x"), true, h.clock.t);
  h.wait(600);
  EXPECT_TRUE(h.radio->ui.empty());
  Ax25Frame repeated = frame("N0C", "CQ", {"IK0ABC"}, 1, Ax25Type::UI, "x");
  h.radio->events->heard(repeated, true, h.clock.t);
  h.wait(1);
  ASSERT_EQ(h.radio->ui.size(), 1u) << "no identification for 9.5 minutes: at once";
  EXPECT_EQ(h.radio->ui[0].to.call, "ID");
  EXPECT_EQ(h.radio->ui[0].at, 600);
  h.wait(100);
  h.radio->events->heard(repeated, true, h.clock.t);
  h.wait(400);
  EXPECT_EQ(h.radio->ui.size(), 1u);
  h.wait(100);
  ASSERT_EQ(h.radio->ui.size(), 2u);
  EXPECT_EQ(h.radio->ui[1].at, 1170);
  h.wait(1200);
  EXPECT_EQ(h.radio->ui.size(), 2u) << "nothing repeated since";
  h.type("hid off\r");
  h.radio->events->heard(repeated, true, h.clock.t);
  h.wait(1200);
  EXPECT_EQ(h.radio->ui.size(), 2u);
}

TEST(TncBeacon, EveryNSendsAtItsIntervalAndAfterNWaitsForAQuietChannel) {
  Harness h;
  h.type("bt NODUS Roma\r");
  h.type("beacon every 3\r");
  h.wait(95);
  std::vector<double> at;
  for (const ScriptedRadio::Ui& u : h.radio->ui) at.push_back(u.at);
  // The first at once, to BEACON.
  EXPECT_EQ(at, (std::vector<double>{0, 30, 60, 90}));
  EXPECT_EQ(h.radio->ui[0].to, (Path{"BEACON", {}}));
  EXPECT_EQ(h.radio->ui[0].info, "NODUS Roma");
  // Off with 0; nothing without a text.
  h.type("be e 0\r");
  h.wait(100);
  EXPECT_EQ(h.radio->ui.size(), 4u);
  h.type("bt %\rbe e 1\r");
  h.wait(30);
  EXPECT_EQ(h.radio->ui.size(), 4u);
  // AFTER 2: once after 20 s without traffic, again only after new traffic.
  h.radio->ui.clear();
  h.type("be a 2\rbt qui IK0ABC\r");
  h.wait(15);
  h.hear(frame("N0C", "CQ", {}, 0, Ax25Type::UI, "x"));
  h.wait(15);
  EXPECT_TRUE(h.radio->ui.empty()) << "traffic 15 s ago";
  h.wait(10);
  ASSERT_EQ(h.radio->ui.size(), 1u);
  h.wait(100);
  EXPECT_EQ(h.radio->ui.size(), 1u);
  h.hear(frame("N0C", "CQ", {}, 0, Ax25Type::UI, "x"));
  h.wait(25);
  EXPECT_EQ(h.radio->ui.size(), 2u);
}

TEST(TncBeacon, TheBeaconGoesToBeaconThroughTheUnprotoDigipeatersTheFirstAtOnce) {
  Harness h;
  h.clock.t = 1000;
  h.type("unproto cq via ir0dig,ir0rpt-7\rbt NODUS Roma\rbe e 60\r");
  ASSERT_EQ(h.radio->ui.size(), 1u);
  EXPECT_EQ(h.radio->ui[0].to, (Path{"BEACON", {"IR0DIG", "IR0RPT-7"}}));
  EXPECT_EQ(h.radio->ui[0].at, 1000);
  h.wait(599);
  EXPECT_EQ(h.radio->ui.size(), 1u);
  h.wait(1);
  EXPECT_EQ(h.radio->ui.size(), 2u);
}

TEST(TncConnect, AStationThatCallsGetsCtextFirstAndCmsgdiscEndsTheLink) {
  Harness h;
  h.incoming("N0B");
  EXPECT_EQ(h.drain(), "\r*** CONNECTED to N0B\r");
  EXPECT_TRUE(h.radio->packets.empty()) << "CMSG is OFF";
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  h.drain();
  h.type("ctext Benvenuto da IK0ABC\rcmsg on\r");
  h.incoming("N0B", {"IR0DIG"});
  EXPECT_EQ(h.drain(), "\r*** CONNECTED to N0B VIA IR0DIG\r");
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"Benvenuto da IK0ABC\r"}));
  EXPECT_EQ(h.radio->disconnects, 0);
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  // Our own connect gets no CTEXT.
  h.type("c n0z\r");
  h.radio->events->linkUp(h.radio->lastId, {"N0Z", {}}, h.clock.t);
  EXPECT_EQ(h.radio->packets.size(), 1u);
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  h.type("cmsgd on\r");
  h.incoming("N0C");
  EXPECT_EQ(h.radio->packets.size(), 2u);
  EXPECT_EQ(h.radio->disconnects, 1) << "the disconnect waits for CTEXT's acknowledgement in the radio";
}

TEST(TncConnect, ConnectAloneAndStatusTellTheLinkState) {
  Harness h;
  EXPECT_EQ(h.type("c\r"), "c\rLink state is: DISCONNECTED\rcmd:");
  EXPECT_EQ(h.type("st\r"), "st\rLink state is: DISCONNECTED\rcmd:");
  h.type("c n0b v ir0dig,ir0rpt-7\r");
  ASSERT_EQ(h.radio->calls.size(), 1u);
  EXPECT_EQ(h.radio->calls[0], (Path{"N0B", {"IR0DIG", "IR0RPT-7"}}));
  EXPECT_EQ(h.type("c\r"), "c\rLink state is: CONNECT in progress\rcmd:");
  EXPECT_EQ(h.type("my n0x\r"), "my n0x\r?not while connected\rcmd:");
  h.radio->events->linkUp(h.radio->lastId, {"N0B", {}}, h.clock.t);
  EXPECT_EQ(h.drain(), "\r*** CONNECTED to N0B VIA IR0DIG,IR0RPT-7\r");
  h.type("\x03");  // converse mode: one Ctrl-C
  EXPECT_EQ(h.type("c\r"), "c\rLink state is: CONNECTED to N0B VIA IR0DIG,IR0RPT-7\rcmd:");
  EXPECT_EQ(h.type("c n0c\r"), "c n0c\r?already connected to N0B\rcmd:");
  EXPECT_EQ(h.type("status\r"),
            "status\rLink state is: CONNECTED to N0B VIA IR0DIG,IR0RPT-7\r3 frames outstanding\rcmd:");
  EXPECT_EQ(h.type("d\r"), "d\r");
  EXPECT_EQ(h.type("c\r"), "c\rLink state is: DISCONNECT in progress\rcmd:");
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  EXPECT_EQ(h.drain(), "\r*** DISCONNECTED\rcmd:");
  EXPECT_EQ(h.type("c\r"), "c\rLink state is: DISCONNECTED\rcmd:");
}

// The line editor and the echo of a TNC-2 as it leaves the factory: in
// command mode and in converse mode, each case on a fresh TNC.
struct EditCase {
  const char* name;
  const char* setup;  // command lines before
  bool converse;      // typed in converse mode (disconnected: UI frames)
  std::string typed;
  std::string shown;               // the echo and the answers
  std::vector<std::string> onAir;  // UI frames sent
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class TncLineEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(TncLineEditing, EditsEchoesAndSendsAsATnc2) {
  const EditCase& c = GetParam();
  Harness h(TncSettings{});
  h.type(std::string(c.setup));
  if (c.converse) h.type("k\r");
  EXPECT_EQ(h.type(c.typed), c.shown);
  std::vector<std::string> sent;
  for (const ScriptedRadio::Ui& u : h.radio->ui) sent.push_back(u.info);
  EXPECT_EQ(sent, c.onAir);
}

const EditCase kEditCases[] = {
    {"CommandEchoAndAutolf", "", false, "my\r", "my\r\nMYCALL   NOCALL\r\ncmd:", {}},
    {"EchoOff", "echo off\r", false, "my\r", "MYCALL   NOCALL\r\ncmd:", {}},
    {"AutolfOff", "autolf off\r", false, "my\r", "my\rMYCALL   NOCALL\rcmd:", {}},
    {"CtrlCGivesANewPrompt", "", false, "my\x03", "my\r\ncmd:", {}},
    {"DeleteWithBkondel", "", false, "zx\by\x7f\r", "zx\b \by\b \b\r\nEH?\r\ncmd:", {}},
    {"DeleteWithoutBkondel", "bkondel off\r", false, "zx\b\r", "zx\\\r\nEH?\r\ncmd:", {}},
    {"DeleteCharacterOfOwn", "delete $7e\r", false, "mx~y\r", "mx\b \by\r\nMYCALL   NOCALL\r\ncmd:", {}},
    {"CanlineInCommandMode", "", false, "xyz\x18my\r", "xyz\\\r\nmy\r\nMYCALL   NOCALL\r\ncmd:", {}},
    {"CanpacInCommandMode", "", false, "xyz\x19my\r", "xyz\\\r\nmy\r\nMYCALL   NOCALL\r\ncmd:", {}},
    {"Redispla", "", false, "mx\by\x12\r", "mx\b \by\r\nmy\r\nMYCALL   NOCALL\r\ncmd:", {}},
    {"ConverseEchoes", "", true, "ciao\r", "ciao\r\n", {"ciao\r"}},
    {"ConverseEchoOff", "echo off\r", true, "ciao\r", "", {"ciao\r"}},
    {"CanlineNeverGoesOnTheAir", "", true, "cancel me\x18ok\r", "cancel me\\\r\nok\r\n", {"ok\r"}},
    {"CanlineKeepsTheLinesBefore",
     "sendpac $2a\r",
     true,
     "one\rtwo\x18three*",
     "one\r\ntwo\\\r\nthree*",
     {"one\rthree*"}},
    {"CanpacDropsThePacket",
     "sendpac $2a\r",
     true,
     "one\rtwo\x19three*",
     "one\r\ntwo\\\r\nthree*",
     {"three*"}},
    {"DeleteStopsAtTheLine", "sendpac $2a\r", true, "a\r\b\bb*", "a\r\nb*", {"a\rb*"}},
    {"PassTakesTheNextAsItIs",
     "",
     true,
     "a\x16\x18\x16\x03\x16\rb\r",
     "a\x18\x03\r\nb\r\n",
     {"a\x18\x03\rb\r"}},
    {"RedisplaInConverse", "", true, "ab\x12\r", "ab\r\nab\r\n", {"ab\r"}},
    {"CtrlCSendsWhatWasTypedWithoutACr", "", true, "abc\x03", "abc\r\ncmd:", {"abc"}},
    {"LfTypedInConverseIsData", "", true, "a\nb\r", "a\nb\r\n", {"a\nb\r"}},
    {"LfignoreLeavesItOut", "lfignore on\r", true, "a\nb\r\n", "ab\r\n", {"ab\r"}},
    {"PassTakesAnLfEvenWithLfignore", "lfi on\r", true, "a\x16\nb\r", "a\nb\r\n", {"a\nb\r"}},
    {"Bit7ClearedWithout8bitconv", "", true, "\xe8\r", "h\r\n", {"h\r"}},
    {"Bit7KeptWith8bitconv", "8bitconv on\r", true, "\xe8\r", "\xe8\r\n", {"\xe8\r"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TncLineEditing, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(TncTerminal, NodusOwnTncEchoesCommandModeAloneWithoutLf) {
  Harness h;
  EXPECT_EQ(h.type("my\r"), "my\rMYCALL   NOCALL\rcmd:");
  EXPECT_EQ(h.type("k\r"), "k\r");
  EXPECT_EQ(h.type("ci\bao\r"), "") << "NODUS's line editor shows what it sends";
  ASSERT_EQ(h.radio->ui.size(), 1u);
  EXPECT_EQ(h.radio->ui[0].info, "cao\r");
  EXPECT_EQ(h.type("\xe8\r"), "");
  EXPECT_EQ(h.radio->ui[1].info, "\xe8\r") << "8-bit text";
  EXPECT_EQ(h.type("\x13\x11"), "") << "no XON/XOFF: data";
  EXPECT_EQ(h.radio->ui.size(), 2u);
}

TEST(TncTerminal, AutolfAddsLfToTheStationsTextOutOfTransparentModeAlone) {
  Harness h(TncSettings{});
  h.incoming("N0B");
  EXPECT_EQ(h.drain(), "\r\n*** CONNECTED to N0B\r\n");
  h.radio->events->received(h.radio->lastId, "uno\rdue\r", h.clock.t);
  EXPECT_EQ(h.drain(), "uno\r\ndue\r\n");
  h.type("\x03trans\r");
  h.drain();
  h.radio->events->received(h.radio->lastId, "bin\r\x0a\r", h.clock.t);
  EXPECT_EQ(h.drain(), "bin\r\x0a\r");
  h.type("abc");
  EXPECT_EQ(h.drain(), "") << "no echo in transparent mode";
}

TEST(TncTerminal, XflowStopAndStartHoldTheOutputAndXoffTellsTheTerminalToWait) {
  Harness h(TncSettings{});
  h.incoming("N0B");
  h.drain();
  h.type("\x13");
  h.radio->events->received(h.radio->lastId, "held\r", h.clock.t);
  EXPECT_EQ(h.drain(), "");
  EXPECT_EQ(h.type("\x11"), "held\r\n");
  EXPECT_TRUE(h.radio->packets.empty()) << "START and STOP are no data";
  // An output held until it is full still takes START.
  h.type("\x13");
  h.radio->events->received(h.radio->lastId, std::string(SoftwareTnc::kOutput + 10, 'x'), h.clock.t);
  EXPECT_EQ(h.type("\x11").size(), SoftwareTnc::kOutput + 10);
  // The radio has enough in hand: XOFF, then XON once it takes more.
  h.radio->clear = false;
  h.tnc->service();
  EXPECT_EQ(h.drain(), "\x13");
  h.radio->clear = true;
  h.tnc->service();
  EXPECT_EQ(h.drain(), "\x11");
  // In transparent mode both are data, and no XOFF is sent.
  h.type("\x03t\r");
  h.drain();
  h.type("\x13\x11");
  h.wait(1);
  EXPECT_EQ(h.radio->packets.back(), "\x13\x11");
  h.radio->clear = false;
  h.tnc->service();
  EXPECT_EQ(h.drain(), "");
  // XFLOW OFF: neither.
  Harness off(TncSettings{});
  off.type("xflow off\r");
  off.drain();
  off.radio->clear = false;
  off.tnc->service();
  EXPECT_EQ(off.drain(), "");
}

TEST(TncConnect, ConverseAndTransTakenWhileConnectingAndTheDataHeldForTheLink) {
  Harness h;
  h.type("conm t\rc n0z\r");
  EXPECT_EQ(h.type("k\r"), "k\r") << "converse while the connect is under way";
  h.type("first\rsecond\r");
  EXPECT_TRUE(h.radio->ui.empty()) << "no UI frame to CQ";
  EXPECT_TRUE(h.radio->packets.empty());
  h.type("third, not yet ended");
  h.radio->events->linkUp(h.radio->lastId, {"N0Z", {}}, h.clock.t);
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"first\r", "second\r"}));
  // Already in converse mode: CONMODE TRANS does not change it.
  h.type("\r");
  EXPECT_EQ(h.radio->packets.back(), "third, not yet ended\r");
  EXPECT_EQ(h.radio->packets.size(), 3u);
  // TRANS while connecting, CONMODE CONVERS: transparent once up.
  Harness t;
  t.type("c n0z\r");
  EXPECT_EQ(t.type("t\r"), "t\r");
  t.type("abc\r");
  t.radio->events->linkUp(t.radio->lastId, {"N0Z", {}}, t.clock.t);
  t.wait(2);
  t.type("d\x18");
  EXPECT_EQ(t.radio->packets, (std::vector<std::string>{"abc\r"}));
  t.wait(1);
  EXPECT_EQ(t.radio->packets, (std::vector<std::string>{"abc\r", "d\x18"}));
  EXPECT_TRUE(t.radio->ui.empty());
  // A connect that fails drops what was held.
  Harness f;
  f.type("c n0z\rk\rlost\r");
  f.radio->events->linkDown(f.radio->lastId, true, f.clock.t);
  EXPECT_TRUE(f.radio->ui.empty());
  EXPECT_TRUE(f.radio->packets.empty());
}

TEST(TncConnect, TransWhileDisconnectedSendsUiFramesByPactime) {
  Harness h;
  EXPECT_EQ(h.type("trans\r"), "trans\r");
  h.type("x\x18y");
  EXPECT_TRUE(h.radio->ui.empty());
  h.wait(2);
  ASSERT_EQ(h.radio->ui.size(), 1u);
  EXPECT_EQ(h.radio->ui[0].info, "x\x18y");
}

TEST(TncConnect, NomodeOnKeepsTheModeWhenTheFarEndLeaves) {
  Harness h;
  h.type("nomode on\rk\r");
  h.incoming("N0B");
  h.type("abc\r");
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"abc\r"}));
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  EXPECT_EQ(h.drain().find("cmd:"), std::string::npos);
  h.type("73\r");
  ASSERT_EQ(h.radio->ui.size(), 1u);
  EXPECT_EQ(h.radio->ui[0].info, "73\r");
}

TEST(TncConnect, NewmodeAndNomodeDecideTheModeAroundAConnection) {
  struct Case {
    const char* setup;
    bool dataModeWhileUp;  // bytes typed go to the station
    bool promptAfterDown;
  };
  const Case cases[] = {
      {"", true, true},
      {"newmode off\r", true, false},
      {"nomode on\r", false, true},
  };
  for (const Case& c : cases) {
    Harness h;
    h.type(c.setup);
    h.incoming("N0B");
    h.drain();
    h.type("abc\r");
    EXPECT_EQ(h.radio->packets == std::vector<std::string>{"abc\r"}, c.dataModeWhileUp) << c.setup;
    h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
    const std::string after = h.drain();
    EXPECT_EQ(after.find("cmd:") != std::string::npos, c.promptAfterDown) << c.setup << after;
  }
  // NEWMODE OFF: the lines after the disconnect go out as UI frames.
  Harness h;
  h.type("newmode off\r");
  h.incoming("N0B");
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  h.type("73\r");
  ASSERT_EQ(h.radio->ui.size(), 1u);
  EXPECT_EQ(h.radio->ui[0].info, "73\r");
}

TEST(TncMonitor, TheOptionsShapeTheLineAndMheardKeepsEveryStationHeard) {
  const Ax25Frame viaDigi = frame("IK0ABC", "IK0XYZ", {"IR0DIG", "IR0RPT-7"}, 1, Ax25Type::UI, "Ciao.\r");
  const Ax25Frame info = frame("IK0ABC", "IK0XYZ", {}, 0, Ax25Type::I, "dati");
  const Ax25Frame sabm = frame("IK0DEF", "IK0XYZ", {}, 0, Ax25Type::SABM);
  Ax25Frame numbered = info;
  numbered.ns = 2;
  numbered.nr = 5;
  struct Case {
    const char* options;
    const Ax25Frame* f;
    const char* shown;
  };
  const Case cases[] = {
      {"", &viaDigi, "IK0ABC>IK0XYZ,IR0DIG*,IR0RPT-7:Ciao.\r"},
      {"mrpt off\r", &viaDigi, "IK0ABC>IK0XYZ:Ciao.\r"},
      {"headerln on\r", &viaDigi, "IK0ABC>IK0XYZ,IR0DIG*,IR0RPT-7:\rCiao.\r"},
      {"mstamp on\r", &viaDigi, "IK0ABC>IK0XYZ,IR0DIG*,IR0RPT-7 [05/24/86 16:53:19]:Ciao.\r"},
      {"mstamp on\rdayusa off\r", &viaDigi, "IK0ABC>IK0XYZ,IR0DIG*,IR0RPT-7 [24-May-86 16:53:19]:Ciao.\r"},
      {"mcom on\r", &numbered, "IK0ABC>IK0XYZ <I 2 5>:dati\r"},
      {"mcom on\r", &viaDigi, "IK0ABC>IK0XYZ,IR0DIG*,IR0RPT-7:Ciao.\r"},
      {"", &info, "IK0ABC>IK0XYZ:dati\r"},
      {"mall off\r", &info, ""},
      {"", &sabm, ""},
      {"mcom on\r", &sabm, "IK0DEF>IK0XYZ <C>\r"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.type("mon on\rda 8605241653\r");
    h.type(c.options);
    h.clock.t += 19;
    h.hear(*c.f);
    EXPECT_EQ(h.drain(), std::string(*c.shown ? "\r" : "") + c.shown) << c.options << c.shown;
  }
  // MHEARD whether or not MONITOR is on, with the time once the clock is set.
  Harness h;
  h.hear(viaDigi);
  h.clock.t += 5;
  h.hear(sabm);
  EXPECT_EQ(h.drain(), "") << "MONITOR is OFF";
  EXPECT_EQ(h.type("mh\r"), "mh\rIK0DEF\rIK0ABC*\rcmd:");
  h.type("da 2612260300\r");
  h.clock.t += 2;
  h.hear(viaDigi);
  EXPECT_EQ(h.type("mh\r"), "mh\rIK0ABC*    12/26/26 03:00:02\rIK0DEF     12/26/26 03:00:00\rcmd:");
  h.type("dayusa off\r");
  EXPECT_EQ(h.type("mh\r"), "mh\rIK0ABC*    26-Dec-26 03:00:02\rIK0DEF     26-Dec-26 03:00:00\rcmd:");
  EXPECT_EQ(h.type("da\r"), "da\rDAYTIME 26-Dec-26 03:00:02\rcmd:");
  h.type("dayusa on\r");
  for (int i = 0; i < 25; ++i)
    h.hear(frame(("N0" + std::string(1, char('A' + i))).c_str(), "CQ", {}, 0, Ax25Type::UI));
  const std::string list = h.type("mh\r");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\r'), 1 + 18) << list;
  EXPECT_EQ(list.find("mh\rN0Y "), 0u) << list;
  // MCON OFF: nothing while connected; ON: shown in the connection's stream.
  h.type("mon on\r");
  h.incoming("N0B");
  h.drain();
  h.hear(viaDigi);
  EXPECT_EQ(h.drain(), "");
  h.type("\x03mcon on\rconv\r");
  h.hear(viaDigi);
  EXPECT_EQ(h.drain(), "IK0ABC>IK0XYZ,IR0DIG*,IR0RPT-7:Ciao.\r");
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Two bytes in for some 700 out, or a line of garbage for its echo and EH?:
// a program that writes while clear to send and does not read is held off
// once the TNC's output is full, and then gets every answer.
TEST(TncBounds, AFloodOfCommandsNotReadHoldsTheInputAndLosesNoAnswer) {
  for (const std::string line : {"?\r", "garbage that is no command at all\r"}) {
    SCOPED_TRACE(line);
    Harness h;
    // A byte at a time while clear to send, as a UART sends.
    size_t bytes = 0;
    while (h.tnc->cts() && bytes < 1000000) {
      ASSERT_TRUE(h.tnc->write(line.substr(bytes % line.size(), 1)));
      ++bytes;
    }
    EXPECT_FALSE(h.tnc->cts());
    // The input buffer's worth waits, besides what the output and the
    // receive queue hold answered.
    EXPECT_LT(bytes, 4 * SoftwareTnc::kQueue);
    const size_t sent = bytes / line.size();
    const std::string out = h.drain();
    EXPECT_TRUE(h.tnc->cts());
    EXPECT_EQ(occurrences(out, "cmd:"), sent);
    // The line it was typing when held off is echoed too.
    EXPECT_EQ(out.substr(out.rfind("cmd:") + 4), line.substr(0, bytes % line.size()));
  }
}

// A program that writes on once clear-to-send is off is refused when the
// write's limit has passed, resting meanwhile: the bytes held are due, but
// only the program's reading makes room.
TEST(TncBounds, AWriteIntoTheHeldInputRestsUntilItsLimitAndIsRefused) {
  Harness h;
  for (int i = 0; h.tnc->cts() && i < 100000; ++i) ASSERT_TRUE(h.tnc->write("?\r"));
  ASSERT_FALSE(h.tnc->cts());
  const double before = h.clock.t;
  const int rests = h.clock.rests;
  EXPECT_FALSE(h.tnc->write("?\r"));
  EXPECT_GE(micros(h.clock.t - before), micros(2.5)) << "the link's write limit";
  EXPECT_LT(h.clock.rests - rests, 1000) << "a rest per step of the clock, not a spin";
  EXPECT_NE(h.drain().find("cmd:"), std::string::npos);
  EXPECT_TRUE(h.tnc->cts());
}

TEST(TncBounds, MonitorLinesWithoutRoomAreDroppedCountedAndToldAtThePrompt) {
  Harness h;
  h.type("mon on\r");
  const int frames = 3000;
  for (int i = 0; i < frames; ++i)
    h.hear(frame("IZ9CCC", "CQ", {}, 0, Ax25Type::UI, "frame " + std::to_string(i)));
  // The station's data still finds room: the monitor gave way first.
  EXPECT_TRUE(h.radio->events->roomForReceived());
  const std::string shown = h.drain();
  const size_t lines = occurrences(shown, "IZ9CCC>CQ:frame ");
  EXPECT_GT(lines, 0u);
  EXPECT_LT(lines, size_t(frames));
  EXPECT_LT(shown.size(), SoftwareTnc::kQueue + SoftwareTnc::kMonitorRoom + 100);
  // The first lines are the ones shown, in order.
  EXPECT_NE(shown.find("IZ9CCC>CQ:frame " + std::to_string(lines - 1) + "\r"), std::string::npos);
  EXPECT_EQ(h.type("\r"),
            "\r*** " + std::to_string(frames - int(lines)) + " monitor frames dropped (buffer full)\rcmd:");
  EXPECT_EQ(h.type("\r"), "\rcmd:");
}

TEST(TncRestart, RestartEndsTheLinkAndKeepsTheParametersResetBringsTheDefaults) {
  Harness h;
  h.type("pacl 64\r");
  h.incoming("N0B");
  h.type("\x03");
  EXPECT_EQ(h.type("restart\r"), "restart\rTNC di prova\rcmd:");
  EXPECT_EQ(h.radio->disconnects, 1);
  EXPECT_EQ(h.type("pacl\r"), "pacl\rPACLEN   64\rcmd:");
  h.type("da 2612260300\r");
  h.hear(frame("IK0ABC", "CQ", {}, 0, Ax25Type::UI));
  ASSERT_NE(h.type("mh\r"), "mh\rcmd:");
  EXPECT_EQ(h.type("reset\r"), "reset\rTNC di prova\rcmd:");
  // The TNC's own defaults (NODUS's here), and what a power-on loses: the
  // stations heard, the counters, the clock.
  EXPECT_EQ(h.type("pacl\r"), "pacl\rPACLEN   0\rcmd:");
  EXPECT_EQ(h.type("mh\r"), "mh\rcmd:");
  EXPECT_EQ(h.type("rxcount\r"), "rxcount\rRXCOUNT  0\rcmd:");
  EXPECT_EQ(h.type("da\r"), "da\r?clock not set\rcmd:");
}

TEST(TncMonitor, DisplayHealthCountsTheFramesHeardSentAndRepeated) {
  Harness h;
  h.type("my ik0xyz\rmya ir0nod\r");
  h.hear(frame("IK0ABC", "IK0XYZ", {}, 0, Ax25Type::SABM));
  h.hear(frame("IK0ABC", "IR0NOD", {}, 0, Ax25Type::I, "x"));
  h.hear(frame("IK0ABC", "IK0XYZ", {}, 0, Ax25Type::REJ));
  h.hear(frame("IK0ABC", "IK0XYZ", {}, 0, Ax25Type::FRMR));
  h.hear(frame("IK0ABC", "IW2OTH", {}, 0, Ax25Type::I, "not ours"));
  const auto sent = [&](const Ax25Frame& f) { h.radio->events->heard(f, true, h.clock.t); };
  sent(frame("IK0XYZ", "IK0ABC", {}, 0, Ax25Type::I, "y"));
  sent(frame("IK0XYZ", "IK0ABC", {}, 0, Ax25Type::RNR));
  sent(frame("IK0XYZ", "IK0ABC", {}, 0, Ax25Type::SABME));
  sent(frame("IW2OTH", "CQ", {"IK0XYZ"}, 1, Ax25Type::UI, "repeated"));
  const std::string health = h.type("disp h\r");
  for (const char* line : {"\rRXCOUNT  5\r", "\rTXCOUNT  4\r", "\rDIGISENT 1\r", "\rRCVDSABM 1\r",
                           "\rRCVDIFRA 1\r", "\rRCVDREJ  1\r", "\rRCVDFRMR 1\r", "\rSENTIFRA 1\r",
                           "\rSENTRNR  1\r", "\rSENTSABM 1\r", "\rHOVRERR  0\r"})
    EXPECT_NE(health.find(line), std::string::npos) << line << " in " << health;
  EXPECT_EQ(health.find("PACLEN"), std::string::npos) << health;
  EXPECT_EQ(h.type("digisent 5\r"), "digisent 5\r?bad parameter\rcmd:");
}

TEST(TncConnect, ConstampDatesTheConnectMessage) {
  Harness h;
  h.type("constamp on\r");
  h.incoming("N0B");
  EXPECT_EQ(h.drain(), "\r*** CONNECTED to N0B\r") << "no stamp before the clock is set";
  h.radio->events->linkDown(h.radio->lastId, false, h.clock.t);
  h.type("da 2612260300\r");
  h.incoming("N0B");
  EXPECT_EQ(h.drain(), "\r*** CONNECTED to N0B [12/26/26 03:00:00]\r");
}

struct PolicyCase {
  const char* name;
  bool lockCall, monitorOnly;
  const char* typed;
  const char* answer;  // the line before the prompt
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class TncPolicyAnswers : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(TncPolicyAnswers, ALockedOrMonitoringClientIsRefusedWhatWouldChangeTheStationOrTransmit) {
  const PolicyCase& c = GetParam();
  TncPolicy policy;
  policy.lockCall = c.lockCall;
  policy.monitorOnly = c.monitorOnly;
  Harness h(nodusTncDefaults(), policy);
  h.type("my ik0abc\r");
  EXPECT_EQ(h.type(std::string(c.typed) + "\r"), std::string(c.typed) + "\r" + c.answer + "\rcmd:");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TncPolicyAnswers,
    ::testing::Values(PolicyCase{"LockedMycall", true, false, "my ik0zzz", "?locked"},
                      PolicyCase{"LockedMyalias", true, false, "mya ir0nod", "?locked"},
                      PolicyCase{"LockedBtext", true, false, "bt spam", "?locked"},
                      PolicyCase{"LockedBeacon", true, false, "beacon every 1", "?locked"},
                      PolicyCase{"LockedReset", true, false, "reset", "?locked"},
                      PolicyCase{"LockedMycallQuery", true, false, "my", "MYCALL   NOCALL"},
                      PolicyCase{"LockedFrackSet", true, false, "frack 5", "FRACK was 3"},
                      PolicyCase{"OpenMycall", false, false, "my ik0zzz", "MYCALL was IK0ABC"},
                      PolicyCase{"MonitorConnect", false, true, "c ik0tst", "?monitor only"},
                      PolicyCase{"MonitorConverse", false, true, "k", "?monitor only"},
                      PolicyCase{"MonitorUnprotoSet", false, true, "unproto cq", "?monitor only"},
                      PolicyCase{"MonitorTxdelay", false, true, "tx 100", "?monitor only"},
                      PolicyCase{"MonitorId", false, true, "id", "?monitor only"},
                      PolicyCase{"MonitorLinkState", false, true, "c", "Link state is: DISCONNECTED"},
                      PolicyCase{"MonitorOn", false, true, "m on", "MONITOR was OFF"},
                      PolicyCase{"MonitorQuery", false, true, "tx", "TXDELAY  30"}),
    [](const ::testing::TestParamInfo<PolicyCase>& i) { return std::string(i.param.name); });

TEST(TncPolicy, EveryParameterTheProgramChangesIsToldAndAStationIsLetGoWhileMonitoringOnly) {
  std::vector<std::string> told;
  TncPolicy policy;
  policy.changed = [&](const std::string& line) { told.push_back(line); };
  {
    Harness h(nodusTncDefaults(), policy);
    h.type("frack 5\rfrack\rfrack 5\rbt ciao a tutti\rreset\r");
    EXPECT_EQ(told,
              (std::vector<std::string>{"FRACK 5 (was 3)", "FRACK 5 (was 5)", "BTEXT ciao a tutti (was )",
                                        "RESET: every parameter to its default"}));
  }
  policy.monitorOnly = true;
  Harness h(nodusTncDefaults(), policy);
  h.type("k\r");
  h.incoming("N0B");
  EXPECT_EQ(h.radio->disconnects, 1);
  EXPECT_TRUE(h.radio->packets.empty());
  h.type("ciao\r");
  EXPECT_TRUE(h.radio->packets.empty()) << "nothing of the program's goes";
}

}  // namespace
}  // namespace nodus::test

namespace nodus::test {
namespace {

// Two stations at once on streams A and B: each one's output marked with
// its stream when it is not the last one's, typing going to the stream
// selected with |, a third caller refused and shown, and the checks a
// TNC-2 makes across streams.
TEST(TncStreams, TwoStationsAtOnceEachOnItsStream) {
  Harness h;
  h.type("users 2\r");
  h.incoming("N0A");
  const Connection a = h.radio->lastId;
  EXPECT_EQ(h.drain(), "\r*** CONNECTED to N0A\r");
  h.incoming("N0B");
  const Connection b = h.radio->lastId;
  EXPECT_EQ(h.drain(), "|B*** CONNECTED to N0B\r");
  EXPECT_FALSE(h.radio->events->takesCall()) << "both streams USERS allows are busy";
  h.radio->events->callRefused({"N0C", {"IR0DIG"}}, h.clock.t);
  EXPECT_EQ(h.drain(), "*** connect request: N0C VIA IR0DIG\r");
  h.radio->events->received(a, "ciao da A\r", h.clock.t);
  h.radio->events->received(b, "ciao da B\r", h.clock.t);
  h.radio->events->received(b, "ancora B\r", h.clock.t);
  EXPECT_EQ(h.drain(), "|Aciao da A\r|Bciao da B\rancora B\r");
  // Converse mode on A, the input stream; |B selects B (small letters too).
  h.type("per A\r|bper B\r");
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"per A\r", "per B\r"}));
  EXPECT_EQ(h.radio->packetsOn, (std::vector<Connection>{a, b}));
  EXPECT_TRUE(h.tnc->dcd());
  h.type("\x03");
  EXPECT_EQ(h.type("cstatus\r"),
            "cstatus\r"
            "A stream -     Link state is: CONNECTED to N0A\r"
            "B stream - IO  Link state is: CONNECTED to N0B\r"
            "C stream -     Link state is: DISCONNECTED\r"
            "D stream -     Link state is: DISCONNECTED\r"
            "E stream -     Link state is: DISCONNECTED\r"
            "F stream -     Link state is: DISCONNECTED\r"
            "G stream -     Link state is: DISCONNECTED\r"
            "H stream -     Link state is: DISCONNECTED\r"
            "I stream -     Link state is: DISCONNECTED\r"
            "J stream -     Link state is: DISCONNECTED\rcmd:");
  EXPECT_EQ(h.type("c n0z\r"), "c n0z\r?already connected to N0B\rcmd:");
  EXPECT_EQ(h.type("|Cc n0a\r"), "|Cc n0a\r?already connected to that station\rcmd:");
  EXPECT_FALSE(h.tnc->dcd()) << "DCD follows the input stream";
  EXPECT_EQ(h.type("|Bt\r"), "|Bt\r?not while several streams are in use\rcmd:");
  // A's station leaves: told on A, and B's goes on.
  h.radio->events->linkDown(a, false, h.clock.t);
  EXPECT_EQ(h.drain(), "\r|A*** DISCONNECTED\r");
  EXPECT_TRUE(h.radio->events->takesCall());
  EXPECT_TRUE(h.tnc->dcd());
  // C on stream C while B holds N0B.
  h.type("|Cc n0z\r");
  ASSERT_EQ(h.radio->calls.size(), 1u);
  EXPECT_EQ(h.radio->calls[0].call, "N0Z");
  h.radio->events->linkUp(h.radio->lastId, {"N0Z", {}}, h.clock.t);
  EXPECT_EQ(h.drain(), "|C*** CONNECTED to N0Z\r");
}

// STREAMCA names the station with its stream, STREAMDB doubles a STREAMSW
// that comes in a station's data, and a | that is no switch is typed as is.
TEST(TncStreams, StreamcaStreamdbAndAnOrdinaryBar) {
  Harness h;
  h.type("users 0\rstreamca on\rstreamdb on\r");
  h.incoming("N0A");
  h.incoming("N0B");
  h.drain();
  h.radio->events->received(h.radio->lastId, "a|b\r", h.clock.t);
  EXPECT_EQ(h.drain(), "a||b\r") << "B's output came last already";
  h.radio->events->received(h.radio->lastId - 1, "x\r", h.clock.t);
  EXPECT_EQ(h.drain(), "|A:N0A:x\r");
  h.type("1|2||3\r");
  EXPECT_EQ(h.radio->packets.back(), "1|2|3\r");
}

// With USERS 1, the default, there is one stream: | is an ordinary
// character and a second caller is refused without a word.
TEST(TncStreams, WithOneStreamTheBarIsDataAndARefusalIsSilent) {
  Harness h;
  h.incoming("N0A");
  h.drain();
  EXPECT_FALSE(h.radio->events->takesCall());
  h.radio->events->callRefused({"N0C", {}}, h.clock.t);
  h.type("a|Bc\r");
  EXPECT_EQ(h.drain(), "");
  EXPECT_EQ(h.radio->packets, (std::vector<std::string>{"a|Bc\r"}));
}

}  // namespace
}  // namespace nodus::test
