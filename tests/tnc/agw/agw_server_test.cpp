// The AGWPE server on a channel of the test's own: each request's answer as
// Direwolf gives it, the monitor and raw frames, the calls each client holds,
// connections made and taken through an AX.25 station of the test, and a
// client that reads nothing.
#include "tnc/agw/agw_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "station_channel.h"
#include "test_platform.h"
#include "tnc/radio/radio.h"

namespace nodus {
// GoogleTest finds this by the argument's namespace, so it has to stand in nodus beside AgwFrame.
// The port is cast to int to print as a number, and PrintToString makes the NULs in the data
// visible.
void PrintTo(const AgwFrame& f, std::ostream* os) {
  *os << "'" << f.kind << "' port " << int(f.port) << " " << f.from << ">" << f.to << " "
      << ::testing::PrintToString(f.data);
}
}  // namespace nodus

namespace nodus::test {
namespace {

using namespace std::string_literals;

// The result is dereferenced unchecked, so the text must be a valid call.
Ax25Address call(const char* text) { return *parseCall(text); }

// One server on a test channel, with the test acting as its clients, as the radio and as the
// remote station. Nothing happens by itself: time moves only when a test or run() moves it.
struct AgwHarness {
  explicit AgwHarness(std::vector<std::string> calls = {}, bool monitorOnly = false)
      : server(channel, clock,
               {"KISS test:8001", std::move(calls), [this](const std::string& l) { log += l + "\n"; },
                monitorOnly}) {
    // The TNC's own call, kept apart from the calls that clients register.
    channel.s.mycall = "IW2AAA";
  }
  // The client's request; false when the server would close it.
  bool ask(int client, const AgwFrame& f) {
    std::string why;
    // The reason for a refusal is dropped here; a test that wants it calls fromClient itself.
    return server.fromClient(client, encodeAgw(f), clock.t, why);
  }
  // Everything the client has been sent since the last look.
  std::vector<AgwFrame> answers(int client) {
    std::string bytes;
    // The bytes are copied before sent() is told of them, since pending() gives only a view. The
    // loop ends when nothing is left to send.
    for (std::string_view p; !(p = server.pending(client)).empty();) {
      bytes += p;
      server.sent(client, p.size(), clock.t);
    }
    AgwDecoded d = decodeAgw(bytes);
    // The server must have queued whole frames only, with no bytes left over.
    EXPECT_EQ(d.used, bytes.size());
    return d.frames;
  }
  // Returns whether the channel's side took the frame for itself, which a monitored UI frame is
  // not.
  bool hear(const Ax25Frame& f) { return channel.hear(f, clock.t); }
  // The test's station answers what went on the air, for `seconds`.
  void run(Ax25Link& station, double seconds, bool repeated = false) {
    const double end = clock.t + seconds;
    while (clock.t < end) {
      // The index outlives the call, so frames sent before run() or between two runs still reach
      // the station, and none reaches it twice.
      for (; seen < channel.sent.size(); ++seen) {
        // A copy, so that marking the digipeaters below leaves the record in channel.sent as it
        // was.
        Ax25Frame f = channel.sent[seen];
        // As if a digipeater had repeated it.
        if (repeated)
          for (Ax25Address& d : f.digis) d.flag = true;
        station.receive(f, clock.t);
      }
      for (Ax25Frame& f : station.takeFrames()) {
        if (repeated)
          for (Ax25Address& d : f.digis) d.flag = true;
        hear(f);
      }
      for (Ax25Indication& i : station.takeIndications()) stationSaw.push_back(i);
      // Time goes in steps of 0.05 seconds, 20 to the second, and both ends then see the same new
      // time.
      clock.t += 0.05;
      station.tick(clock.t);
      // The channel's own timers run only when due, and what they produce is flushed so that the
      // next round can deliver it.
      if (channel.station.nextDeadline() <= clock.t) {
        channel.station.tick(clock.t);
        channel.flush(clock.t);
      }
    }
  }

  // The order of these members matters: the server is built from the channel and the clock and
  // logs into log, so all three are declared before it and outlive it.
  TestClock clock;
  StationChannel channel;
  std::string log;
  AgwServer server;
  std::vector<Ax25Indication> stationSaw;
  size_t seen = 0;
};

Ax25Frame ui(const char* from, const char* to, std::string info, std::vector<Ax25Address> via = {}) {
  Ax25Frame f;
  f.source = call(from);
  f.dest = call(to);
  f.digis = std::move(via);
  f.type = Ax25Type::UI;
  f.info = std::move(info);
  return f;
}

// The cases run in order on one client, so the later registrations meet the state the earlier ones
// left.
TEST(AgwServer, AnswersTheRequestsThatNeedNoConnectionAsDirewolfDoes) {
  AgwHarness h;
  h.channel.s.txdelay = 30;
  h.channel.s.maxframe = 4;
  const int a = h.server.open("a");
  struct Case {
    const char* what;
    AgwFrame request;
    std::vector<AgwFrame> answers;
  };
  // The s suffix keeps the NULs in the expected data. Numbers go low byte first: d5 07 is 0x07D5,
  // or 2005. The txdelay of 30 and the maxframe of 4 set above come back in the capabilities as 1e
  // and 04.
  const Case cases[] = {
      {"version", {0, 'R', 0, "", "", ""}, {{0, 'R', 0, "", "", "\xd5\x07\0\0\x7f\0\0\0"s}}},
      {"ports", {0, 'G', 0, "", "", ""}, {{0, 'G', 0, "", "", "1;Port1 KISS test:8001;\0"s}}},
      {"capabilities",
       {0, 'g', 0, "", "", ""},
       {{0, 'g', 0, "", "", "\0\x01\x1e\x0a\x3f\x0a\x04\0\x01\0\0\0"s}}},
      {"frames waiting on the port", {0, 'y', 0, "", "", ""}, {{0, 'y', 0, "", "", "\0\0\0\0"s}}},
      {"register", {0, 'X', 0, "IK0ABC", "", ""}, {{0, 'X', 0, "IK0ABC", "", "\x01"}}},
      {"register again", {0, 'X', 0, "IK0ABC", "", ""}, {{0, 'X', 0, "IK0ABC", "", "\x01"}}},
      {"a second call", {0, 'X', 0, "IK0ABC-7", "", ""}, {{0, 'X', 0, "IK0ABC-7", "", "\x01"}}},
      {"no call", {0, 'X', 0, "IK0-ABC", "", ""}, {{0, 'X', 0, "IK0-ABC", "", "\0"s}}},
      {"a port there is not", {1, 'X', 0, "IK0ABD", "", ""}, {{1, 'X', 0, "IK0ABD", "", "\0"s}}},
      {"unregister: no answer", {0, 'x', 0, "IK0ABC-7", "", ""}, {}},
      {"login: no answer", {0, 'P', 0, "", "", "user\0pass"s}, {}},
      {"monitor on: no answer", {0, 'm', 0, "", "", ""}, {}},
  };
  for (const Case& c : cases) {
    // A refused registration is still answered and leaves the client connected.
    ASSERT_TRUE(h.ask(a, c.request)) << c.what;
    EXPECT_EQ(h.answers(a), c.answers) << c.what;
  }
  // None of these requests puts a frame on the air.
  EXPECT_TRUE(h.channel.sent.empty());
}

TEST(AgwServer, ACallAnotherClientHoldsIsRefusedUntilItGoes) {
  AgwHarness h;
  const int a = h.server.open("a"), b = h.server.open("b");
  h.ask(a, {0, 'X', 0, "IK0ABC", "", ""});
  // Lower case and an SSID of 0 make no other call of it: this is IK0ABC, which the first client
  // holds. The answer repeats the call as the client wrote it.
  h.ask(b, {0, 'X', 0, "ik0abc-0", "", ""});
  EXPECT_EQ(h.answers(b), (std::vector<AgwFrame>{{0, 'X', 0, "ik0abc-0", "", "\0"s}}));
  EXPECT_NE(h.log.find("b may not register IK0ABC: a holds it"), std::string::npos) << h.log;
  h.ask(a, {0, 'x', 0, "IK0ABC", "", ""});
  h.ask(b, {0, 'X', 0, "IK0ABC", "", ""});
  EXPECT_EQ(h.answers(b), (std::vector<AgwFrame>{{0, 'X', 0, "IK0ABC", "", "\x01"}}));
  // Gone, a client's calls are free.
  h.server.close(b, 0);
  h.ask(a, {0, 'X', 0, "IK0ABC", "", ""});
  // The answer to this client's first registration was never read, so two are waiting and the last
  // one counts.
  EXPECT_EQ(h.answers(a).back().data, "\x01");
}

// A call listed without an SSID admits its other SSIDs too, so IK0ABC lets IK0ABC-9 in; one listed
// with an SSID admits that alone, so IW2XYZ-3 shuts out IW2XYZ and IW2XYZ-4.
TEST(AgwServer, OnlyTheCallsGivenMayRegisterAndSend) {
  AgwHarness h({"IK0ABC", "IW2XYZ-3"});
  const int a = h.server.open("a");
  const std::pair<const char*, bool> cases[] = {{"IK0ABC", true},  {"IK0ABC-9", true},  {"IW2XYZ-3", true},
                                                {"IW2XYZ", false}, {"IW2XYZ-4", false}, {"N0B", false}};
  for (const auto& [c, ok] : cases) {
    h.ask(a, {0, 'X', 0, c, "", ""});
    EXPECT_EQ(h.answers(a).at(0).data, ok ? "\x01" : "\0"s) << c;
    h.ask(a, {0, 'M', 0, c, "CQ", "hi"});
  }
  // Each of the six calls also tried to send a UI frame, and only the three allowed ones reached
  // the air, IW2XYZ-3 last.
  ASSERT_EQ(h.channel.sent.size(), 3u);
  EXPECT_EQ(callText(h.channel.sent[2].source), "IW2XYZ-3");
  // A connect from a call not listed is answered as one that got no reply, so the client is not
  // left waiting, and no SABM goes out.
  h.ask(a, {0, 'C', 0, "N0B", "IK0ABC", ""});
  EXPECT_EQ(
      h.answers(a),
      (std::vector<AgwFrame>{{0, 'd', 0, "IK0ABC", "N0B", "*** DISCONNECTED RETRYOUT With IK0ABC\r\0"s}}));
  EXPECT_EQ(h.channel.sent.size(), 3u);
}

TEST(AgwServer, MonitorOnlyClientsMonitorAndTransmitNothing) {
  AgwHarness h({}, true);
  const int a = h.server.open("a");
  // The UI and raw frames are dropped without an answer. Only the registration and the connect are
  // answered, and no request costs the client its connection.
  for (const AgwFrame& f :
       std::vector<AgwFrame>{{0, 'X', 0, "IK0ABC", "", ""},
                             {0, 'M', 0, "IK0ABC", "CQ", "hi"},
                             {0, 'V', 0, "IK0ABC", "CQ", "\0hi"s},
                             {0, 'K', 0, "IK0ABC", "CQ", "\0"s + encodeAx25(ui("IK0ABC", "CQ", "x"))},
                             {0, 'C', 0, "IK0ABC", "N0B", ""},
                             {0, 'm', 0, "", "", ""}})
    ASSERT_TRUE(h.ask(a, f));
  EXPECT_TRUE(h.channel.sent.empty());
  EXPECT_EQ(h.server.connections(), 0u);
  h.hear(ui("N0B", "CQ", "heard"));
  const std::vector<AgwFrame> got = h.answers(a);
  // Two refusals and one monitored frame, in the order they arose.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data, "\0"s);  // the call refused
  EXPECT_EQ(got[1].kind, 'd');    // the connect refused
  EXPECT_EQ(got[2].kind, 'U');    // the monitor goes on
}

// IK0ABC is not registered here: with no list of calls given, sending UI and raw frames needs no
// registration.
TEST(AgwServer, SendsUiFramesWithTheirDigipeatersAndRawFramesAsTheyStand) {
  AgwHarness h;
  const int a = h.server.open("a");
  h.ask(a, {0, 'M', 0, "IK0ABC", "CQ", "ciao\r"});
  // The data is a count, then ten bytes for each digipeater padded with NULs, then the text: 1 + 2
  // * 10 bytes come before "via two".
  h.ask(a, {0, 'V', 0xF0, "IK0ABC", "ID",
            "\x02"
            "IR0DIG\0\0\0\0"
            "WIDE2-2\0\0\0"
            "via two"s});
  const Ax25Frame raw = ui("N0B", "APRS", "!4500.00N/00900.00E-");
  // One byte stands before the AX.25 frame in a raw request, and it does not go on the air.
  h.ask(a, {0, 'K', 0, "N0B", "APRS", "\0"s + encodeAx25(raw)});
  h.ask(a, {0, 'K', 0, "N0B", "APRS", "\0\x01\x02"s});  // no frame: nothing goes
  h.ask(a, {0, 'V', 0, "IK0ABC", "CQ", ""});            // no count at all: no digipeater, no text
  // Five requests but four frames, as the undecodable one is dropped; the UI frame with empty data
  // is therefore the last, at index 3.
  ASSERT_EQ(h.channel.sent.size(), 4u);
  EXPECT_EQ(monitorLine(h.channel.sent[3]), "IK0ABC>CQ <UI>:");
  EXPECT_EQ(monitorLine(h.channel.sent[0]), monitorLine(ui("IK0ABC", "CQ", "ciao\r")));
  EXPECT_EQ(monitorLine(h.channel.sent[1]), "IK0ABC>ID,IR0DIG,WIDE2-2 <UI>:via two");
  EXPECT_EQ(encodeAx25(h.channel.sent[2]), encodeAx25(raw));
}

// The first client asks for the text monitor, the second for raw frames and the third for nothing,
// so each frame checks all three cases at once.
TEST(AgwServer, MonitorsInDirewolfsTextAndPassesRawFramesToThoseWhoAsked) {
  AgwHarness h;
  const int a = h.server.open("a"), b = h.server.open("b"), c = h.server.open("c");
  h.ask(a, {0, 'm', 0, "", "", ""});
  h.ask(b, {0, 'k', 0, "", "", ""});
  const Ax25Frame heard = ui("N0B", "CQ", "hi", {call("IR0DIG")});
  EXPECT_FALSE(h.hear(heard));
  Ax25Frame i;
  i.source = call("N0B");
  i.dest = call("IK0XYZ");
  i.type = Ax25Type::I;
  i.ns = 3;
  i.nr = 5;
  i.pf = true;
  i.info = "data";
  h.hear(i);
  Ax25Frame rr = i;
  rr.type = Ax25Type::RR;
  rr.command = false;
  rr.info.clear();
  h.hear(rr);
  // A client's own frame comes back to the text monitor as kind T, not U, and the raw monitor does
  // not get it.
  h.ask(a, {0, 'M', 0, "IK0ABC", "BEACON", "up"});
  EXPECT_EQ(
      h.answers(a),
      (std::vector<AgwFrame>{
          {0, 'U', 0, "N0B", "CQ", " 1:Fm N0B To CQ Via IR0DIG <UI pid=F0 Len=2 P=0 >[10:52:07]\rhi\r\0"s},
          {0, 'I', 0, "N0B", "IK0XYZ",
           " 1:Fm N0B To IK0XYZ <I S3 R5 pid=F0 Len=4 P=1 >[10:52:07]\rdata\r\0"s},
          {0, 'S', 0, "N0B", "IK0XYZ", " 1:Fm N0B To IK0XYZ <RR R5 F=1 >[10:52:07]\r\0"s},
          {0, 'T', 0, "IK0ABC", "BEACON",
           " 1:Fm IK0ABC To BEACON <UI pid=F0 Len=2 P=0 >[10:52:07]\rup\r\0"s}}));
  // Raw: what was heard, with the byte before the frame; not our own.
  const std::vector<AgwFrame> raw = h.answers(b);
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0], (AgwFrame{0, 'K', 0, "N0B", "CQ", "\0"s + encodeAx25(heard)}));
  EXPECT_TRUE(h.answers(c).empty());
  // A frame of AX.25 1.x, both C bits alike, is shown "PF" as Direwolf does.
  std::string old = encodeAx25(heard);
  // Byte 13 is the SSID byte of the source, after seven bytes of destination and six of call. Its
  // top bit is the C bit; the destination of this command has its own set already, so now both
  // are.
  old[13] = char(old[13] | 0x80);
  // The frame and its bytes are handed over separately because encoding the frame again would lose
  // the changed bit; the raw client must get these very bytes.
  h.channel.user->frame(heard, old, false, h.clock.t);
  EXPECT_EQ(h.answers(a).at(0).data, " 1:Fm N0B To CQ Via IR0DIG <UI pid=F0 Len=2 PF=0 >[10:52:07]\rhi\r\0"s);
  EXPECT_EQ(h.answers(b).at(0).data, "\0"s + old);
  // Both are switches.
  h.ask(a, {0, 'm', 0, "", "", ""});
  h.hear(heard);
  EXPECT_TRUE(h.answers(a).empty());
}

TEST(AgwServer, ACallToARegisteredCallGoesToItsClientAndDataPassesBothWays) {
  AgwHarness h;
  const int a = h.server.open("a"), b = h.server.open("b");
  h.ask(a, {0, 'X', 0, "IK0ABC", "", ""});
  h.ask(b, {0, 'X', 0, "IK0DEF", "", ""});
  h.ask(b, {0, 'm', 0, "", "", ""});
  // The answers to the registrations are taken away, so that later looks hold only what the
  // connection brings.
  h.answers(a);
  h.answers(b);
  Ax25Link station(call("N0B"));
  station.connect(call("IK0ABC"), {}, h.clock.t);
  h.run(station, 1);
  std::vector<AgwFrame> got = h.answers(a);
  ASSERT_EQ(got.size(), 1u);
  // For a connection that came in, the text says "To Station"; one the client asked for says "With
  // Station". The remote call stands first in both, the reverse of the client's requests.
  EXPECT_EQ(got[0], (AgwFrame{0, 'C', 0, "N0B", "IK0ABC", "*** CONNECTED To Station N0B\r\0"s}));
  // Both sides queue their data before time moves on, so it crosses on the same connection.
  station.send("hello\r", h.clock.t);
  h.ask(a, {0, 'D', 0xF0, "IK0ABC", "N0B", "ciao\r"});
  h.run(station, 2);
  got = h.answers(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (AgwFrame{0, 'D', 0xF0, "N0B", "IK0ABC", "hello\r"}));
  ASSERT_FALSE(h.stationSaw.empty());
  EXPECT_EQ(h.stationSaw.back().text, "ciao\r");
  h.ask(a, {0, 'Y', 0, "IK0ABC", "N0B", ""});
  // Four zero bytes: the two seconds were enough for the station to acknowledge everything.
  EXPECT_EQ(h.answers(a), (std::vector<AgwFrame>{{0, 'Y', 0, "IK0ABC", "N0B", "\0\0\0\0"s}}));
  // The other client sees the connection on its monitor only.
  for (const AgwFrame& f : h.answers(b))
    EXPECT_TRUE(f.kind == 'I' || f.kind == 'S' || f.kind == 'T') << f.kind;
  // The calls name a live connection, but it belongs to the other client, so the data is refused
  // and logged.
  h.ask(b, {0, 'D', 0xF0, "IK0ABC", "N0B", "not mine"});
  EXPECT_NE(h.log.find("b sent data for no connection of its own"), std::string::npos);
  h.ask(a, {0, 'd', 0, "IK0ABC", "N0B", ""});
  h.run(station, 2);
  EXPECT_EQ(h.answers(a),
            (std::vector<AgwFrame>{{0, 'd', 0, "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s}}));
  EXPECT_EQ(station.state(), Ax25LinkState::disconnected);
  EXPECT_EQ(h.server.connections(), 0u);
}

TEST(AgwServer, ConnectsThroughDigipeatersAndEndsTheConnectionsOfAClientThatGoes) {
  AgwHarness h;
  const int a = h.server.open("a");
  // One digipeater: the count byte, then its call in a field of ten bytes.
  h.ask(a, {0, 'v', 0, "IK0ABC", "N0B", "\x01IR0DIG\0\0\0\0"s});
  ASSERT_FALSE(h.channel.sent.empty());
  EXPECT_EQ(h.channel.sent[0].digis.size(), 1u);
  EXPECT_EQ(callText(h.channel.sent[0].digis[0]), "IR0DIG");
  Ax25Link station(call("N0B"));
  // The frames already sent are still waiting for the station, which is created only now. They
  // count as repeated, since an end must not act on a frame its digipeater has yet to pass on.
  h.run(station, 1, true);
  EXPECT_EQ(h.answers(a),
            (std::vector<AgwFrame>{{0, 'C', 0, "N0B", "IK0ABC", "*** CONNECTED With Station N0B\r\0"s}}));
  // Closing the client has to disconnect its stations on the air too, not just forget them; the
  // station sees that in the run below.
  h.server.close(a, h.clock.t);
  h.run(station, 2, true);
  EXPECT_EQ(station.state(), Ax25LinkState::disconnected);
  EXPECT_EQ(h.server.connections(), 0u);
}

TEST(AgwServer, ACallToTheTncOrToAStrangerIsNoClients) {
  AgwHarness h;
  const int a = h.server.open("a");
  h.ask(a, {0, 'X', 0, "IK0ABC", "", ""});
  h.answers(a);
  Ax25Frame sabm;
  sabm.source = call("N0B");
  sabm.type = Ax25Type::SABM;
  sabm.pf = true;
  sabm.dest = call("IK0XYZ");
  // Nobody here holds this call, so the SABM is not taken and no answer goes out, not even a
  // refusal.
  EXPECT_FALSE(h.hear(sabm));
  EXPECT_TRUE(h.channel.sent.empty());
  sabm.dest = call("IW2AAA");
  // The TNC's own call is taken, but by the TNC: the client hears nothing and the server counts no
  // connection.
  EXPECT_TRUE(h.hear(sabm));
  EXPECT_TRUE(h.answers(a).empty());
  EXPECT_EQ(h.server.connections(), 0u);
}

TEST(AgwServer, AClientThatReadsNothingLosesItsMonitorFirstThenIsClosed) {
  AgwHarness h;
  const int a = h.server.open("a");
  h.ask(a, {0, 'm', 0, "", "", ""});
  // At least 400000 bytes of monitor text, of which no more than kMonitorRoom may stay queued; the
  // rest is dropped and the client stays open.
  for (int i = 0; i < 2000; ++i) h.hear(ui("N0B", "CQ", std::string(200, 'x')));
  EXPECT_LE(h.server.pending(a).size(), AgwServer::kMonitorRoom);
  EXPECT_TRUE(h.server.takeOverrun().empty());
  // Answers still go, past the monitor's room, up to the bound.
  bool open = true;
  int asked = 0;
  // The limit on the count only keeps a server without a bound from hanging the test.
  for (; open && asked < 10000; ++asked) open = h.ask(a, {0, 'G', 0, "", "", ""});
  EXPECT_FALSE(open);
  // Each answer takes 60 bytes, a header of 36 and a text of 24 with its NUL. The requests must at
  // least have filled the space between the monitor's room and the full bound.
  EXPECT_GT(asked * 60, int(AgwServer::kMostHeld - AgwServer::kMonitorRoom));
  EXPECT_EQ(h.server.takeOverrun(), std::vector<int>{a});
  EXPECT_NE(h.log.find("a reads nothing: closed"), std::string::npos) << h.log;
}

TEST(AgwServer, AClientRepeatingARefusedRequestIsLoggedAFewTimesOnly) {
  AgwHarness h;
  const int a = h.server.open("a");
  for (int i = 0; i < 1000; ++i) h.ask(a, {0, 'D', 0xF0, "IK0ABC", "N0B", "no connection"});
  // The one line beyond kNotesPerClient is the notice that further refusals go unlogged.
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), '\n'), AgwServer::kNotesPerClient + 1) << h.log;
  EXPECT_NE(h.log.find("a: its further refusals are not logged"), std::string::npos);
}

TEST(AgwServer, AStreamWithAFrameTooLongForAnyRequestIsLost) {
  AgwHarness h;
  const int a = h.server.open("a");
  std::string why;
  // One byte over the limit is enough: the call returns false and gives the reason, which the
  // caller uses to close the client.
  EXPECT_FALSE(h.server.fromClient(
      a, encodeAgw({0, 'D', 0, "A", "B", std::string(AgwServer::kMaxRequest + 1, 'x')}), 0, why));
  EXPECT_NE(why.find("longer than 4096 bytes"), std::string::npos) << why;
}

}  // namespace
}  // namespace nodus::test
