// The AX.25 data link from the protocol's own examples: two links joined by
// a channel of the test that delays every frame and loses the ones a test
// names, on the test's clock. Frames cross as bytes, through the codec.
#include "tnc/ax25/ax25_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tnc/ax25/ax25_xid.h"

namespace nodus::test {
namespace {

using Kind = Ax25Indication::Kind;

Ax25Address call(const char* text) { return *parseCall(text); }

// What a station's link handed its owner.
struct Owner {
  std::string data;
  std::vector<Kind> events;
  std::string lastCall;
  void take(Ax25Link& link) {
    for (Ax25Indication& i : link.takeIndications()) {
      if (i.kind == Kind::data) {
        data += i.text;
      } else {
        events.push_back(i.kind);
        lastCall = i.text;
      }
    }
  }
};

struct Heard {
  char from;  // 'a' or 'b'
  Ax25Frame frame;
  double at = 0;  // when its link handed it over
};

// Station A (IW2AAA) and station B (IK0BBB) on one channel.
struct Channel {
  static constexpr double kDelay = 0.2;  // each frame takes this long to arrive
  static constexpr double kStep = 0.05;

  Channel(Ax25LinkParams pa = {}, Ax25LinkParams pb = {}) : a(call("IW2AAA"), pa), b(call("IK0BBB"), pb) {}

  Ax25Link a, b;
  Owner ownerA, ownerB;
  double now = 0;
  std::vector<Heard> heard;
  // Returns true for a frame the channel loses.
  std::function<bool(const Heard&)> lose = [](const Heard&) { return false; };
  // A digipeater on the way marks the frames it repeats.
  bool digipeat = false;
  // With a speed, each side's frames go out one after the other, as a TNC
  // sends its queue, and take this long per byte.
  double airPerByte = 0;
  double freeAt[2] = {0, 0};

  struct InFlight {
    double at;
    char to;
    std::string wire;
  };
  std::vector<InFlight> flying;

  void collect(char from, Ax25Link& link) {
    for (Ax25Frame& f : link.takeFrames()) {
      Heard h{from, f, now};
      heard.push_back(h);
      if (lose(h)) continue;
      if (digipeat)
        for (Ax25Address& d : f.digis) d.flag = true;
      std::string wire = encodeAx25(f);
      double& free = freeAt[from == 'a' ? 0 : 1];
      free = std::max(free, now) + double(wire.size()) * airPerByte;
      flying.push_back({free + kDelay, from == 'a' ? 'b' : 'a', std::move(wire)});
    }
  }
  void settle() {
    collect('a', a);
    collect('b', b);
    ownerA.take(a);
    ownerB.take(b);
  }
  void run(double seconds) {
    const double end = now + seconds;
    settle();
    while (now < end) {
      now += kStep;
      std::vector<InFlight> due;
      std::erase_if(flying, [&](const InFlight& f) {
        if (f.at > now) return false;
        due.push_back(f);
        return true;
      });
      for (const InFlight& f : due) {
        Ax25Link& to = f.to == 'a' ? a : b;
        Ax25Frame frame;
        ASSERT_EQ(decodeAx25(f.wire, frame, [&](const Ax25Frame& x) { return to.extendedFor(x); }),
                  Ax25Error::none);
        to.receive(frame, now);
      }
      a.tick(now);
      b.tick(now);
      settle();
    }
  }
  int count(char from, Ax25Type type, bool pollOrFinal = false) const {
    int n = 0;
    for (const Heard& h : heard)
      if (h.from == from && h.frame.type == type && (!pollOrFinal || h.frame.pf)) ++n;
    return n;
  }
  void connect() {
    a.connect(b.mycall(), {}, now);
    run(2);
    ASSERT_EQ(a.state(), Ax25LinkState::connected);
    ASSERT_EQ(b.state(), Ax25LinkState::connected);
    heard.clear();
  }
};

std::string pattern(size_t n, char seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(seed + i % 23);
  return s;
}

Ax25LinkParams version20() {
  Ax25LinkParams p;
  p.extendedWindow = 0;
  return p;
}

// A 2.2 station calls with SABME; a 2.0 one refuses SABME with FRMR, and a
// station that answers DM gets SABM too.
TEST(Ax25Link, ConnectIsSabmeOrSabmAnsweredByUaAndBothSidesHearOfIt) {
  struct Case {
    const char* name;
    Ax25LinkParams b;
    bool dmForSabme;
    std::vector<Ax25Type> frames;
    bool extended;
  };
  const Case cases[] = {
      {"2.2", {}, false, {Ax25Type::SABME, Ax25Type::UA}, true},
      {"2.0", version20(), false, {Ax25Type::SABME, Ax25Type::FRMR, Ax25Type::SABM, Ax25Type::UA}, false},
      {"2.0 with DM",
       version20(),
       true,
       {Ax25Type::SABME, Ax25Type::DM, Ax25Type::SABM, Ax25Type::UA},
       false},
  };
  for (const Case& k : cases) {
    Channel c({}, k.b);
    if (k.dmForSabme) {
      // Such a station's answer, put in place of the FRMR on the way.
      c.lose = [&](const Heard& h) {
        if (h.frame.type != Ax25Type::FRMR) return false;
        Ax25Frame dm = h.frame;
        dm.type = Ax25Type::DM;
        dm.info.clear();
        c.heard.back().frame = dm;
        c.flying.push_back({c.now + Channel::kDelay, 'a', encodeAx25(dm)});
        return true;
      };
    }
    c.a.connect(call("IK0BBB"), {}, 0);
    c.run(2);
    std::vector<Ax25Type> frames;
    for (const Heard& h : c.heard) frames.push_back(h.frame.type);
    EXPECT_EQ(frames, k.frames) << k.name;
    EXPECT_TRUE(c.heard[0].frame.command && c.heard[0].frame.pf) << k.name;
    EXPECT_TRUE(!c.heard.back().frame.command && c.heard.back().frame.pf) << k.name;
    EXPECT_EQ(c.a.extended(), k.extended) << k.name;
    EXPECT_EQ(c.b.extended(), k.extended) << k.name;
    EXPECT_EQ(c.ownerA.events, std::vector<Kind>{Kind::connected}) << k.name;
    EXPECT_EQ(c.ownerA.lastCall, "IK0BBB");
    // A link of 2.0 alone tells its owner of the FRMR it answered SABME with.
    const std::vector<Kind> toldB =
        k.extended ? std::vector<Kind>{Kind::connected} : std::vector<Kind>{Kind::frmr, Kind::connected};
    EXPECT_EQ(c.ownerB.events, toldB) << k.name;
    EXPECT_EQ(c.ownerB.lastCall, "IW2AAA");
    // The measured round trip shortens T1 below FRACK.
    if (k.extended) {
      EXPECT_LT(c.a.t1(), 3.0);
    }
  }
}

// The caller of a 2.2 link offers its XID with the first frame it sends, in
// the same transmission and just ahead of it, whether that is its own data
// or its acknowledgement of the station's: sent alone after UA it took a
// turn of the channel as the station began to send. The station answers.
TEST(Ax25Link, TheCallersXidGoesWithItsFirstFrame) {
  struct Case {
    const char* name;
    bool callerSends;
    Ax25Type first;
  };
  for (const Case& k : {Case{"own data", true, Ax25Type::I}, Case{"acknowledgement", false, Ax25Type::RR}}) {
    Channel c;
    c.connect();
    c.run(5);
    EXPECT_EQ(c.heard.size(), 0u) << k.name;  // nothing of its own after UA
    (k.callerSends ? c.a : c.b).send("hello", c.now);
    c.settle();
    // The station's I frame arrives, and T2 sends the acknowledgement.
    if (!k.callerSends) c.run(Channel::kDelay + 0.6);
    // What A handed its TNC at one moment: one transmission.
    std::vector<Ax25Type> handed;
    for (const Heard& h : c.heard)
      if (h.from == 'a') handed.push_back(h.frame.type);
    EXPECT_EQ(handed, (std::vector<Ax25Type>{Ax25Type::XID, k.first})) << k.name;
    c.run(2);
    EXPECT_EQ(c.count('b', Ax25Type::XID), 1) << k.name;
    EXPECT_EQ(c.count('a', Ax25Type::XID), 1) << k.name;
  }
}

TEST(Ax25Link, ASecondCallerGetsDmAndHearsBusy) {
  Channel c;
  c.connect();
  Ax25Link third(call("IZ9CCC"));
  third.connect(call("IK0BBB"), {}, c.now);
  // SABME, and after its DM the SABM of a 2.0 call: both refused.
  for (Ax25Type asked : {Ax25Type::SABME, Ax25Type::SABM}) {
    std::vector<Ax25Frame> sabm = third.takeFrames();
    ASSERT_EQ(sabm.size(), 1u);
    EXPECT_EQ(sabm[0].type, asked);
    c.b.receive(sabm[0], c.now);
    std::vector<Ax25Frame> answer = c.b.takeFrames();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].type, Ax25Type::DM);
    EXPECT_EQ(callText(answer[0].dest), "IZ9CCC");
    third.receive(answer[0], c.now + 0.1);
  }
  EXPECT_EQ(third.state(), Ax25LinkState::disconnected);
  std::vector<Ax25Indication> told = third.takeIndications();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, Kind::refused);
  EXPECT_EQ(told[0].text, "IK0BBB");
  EXPECT_EQ(c.b.state(), Ax25LinkState::connected);  // A's connection goes on
  EXPECT_EQ(callText(c.b.remote()), "IW2AAA");
}

TEST(Ax25Link, DataBothWaysNeverRunsPastTheWindowOrPaclen) {
  struct Case {
    int window, extendedWindow, modulo;
  };
  for (const Case k : {Case{3, 0, 8}, Case{3, 20, 128}}) {
    Ax25LinkParams p;
    p.window = k.window;
    p.extendedWindow = k.extendedWindow;
    p.paclen = 100;
    Channel c(p, p);
    c.connect();
    const std::string toB = pattern(5000, 'a'), toA = pattern(3500, 'A');
    c.a.send(toB, c.now);
    c.b.send(toA, c.now);
    // Track what each side has sent and not yet seen acknowledged.
    int topA = 0, ackedA = 0, maxOutstanding = 0;
    c.lose = [&](const Heard& h) {
      if (h.from == 'a' && h.frame.type == Ax25Type::I) {
        EXPECT_LE(h.frame.info.size(), 100u);
        topA = (h.frame.ns + 1) % k.modulo;
      } else if (h.from == 'b') {
        ackedA = h.frame.nr;
      }
      maxOutstanding = std::max(maxOutstanding, (topA - ackedA + k.modulo) % k.modulo);
      return false;
    };
    c.run(60);
    EXPECT_EQ(c.ownerB.data, toB) << k.modulo;
    EXPECT_EQ(c.ownerA.data, toA) << k.modulo;
    EXPECT_EQ(maxOutstanding, k.modulo == 8 ? k.window : k.extendedWindow);
    EXPECT_EQ(c.a.bytesOutstanding(), 0u);
    EXPECT_EQ(c.count('a', Ax25Type::REJ) + c.count('b', Ax25Type::REJ), 0);
  }
}

// The repairs of the protocol's examples, on six frames of 128 bytes sent
// at once: a 2.2 station keeps what follows a gap and asks for each missing
// frame with SREJ; a 2.0 one asks with REJ and gets the rest again. What
// the owner has at 0.9 s shows the kept frames waiting for the gap.
TEST(Ax25Link, LostIFramesAreRepairedWithSrejOn22AndRejOn20) {
  struct Case {
    const char* name;
    bool v20;
    std::vector<int> lost;  // N(S) lost once each
    bool loseFirstSrej;
    int rej, srej, iFrames, polls, framesAt09;
  };
  const Case cases[] = {
      // SREJ 1 with F (N(R) = V(R)): only frame 1 again, then RR 6 at once.
      {"one lost", false, {1}, false, 0, 1, 7, 0, 6},
      // SREJ 1 F, then SREJ 3 at frame 4: both again in one go.
      {"two lost", false, {1, 3}, false, 0, 2, 8, 0, 6},
      // Nothing follows it to show the gap: B acknowledges 0-4 after T2,
      // and A's T1 polls and sends frame 5 again.
      {"the last of the window", false, {5}, false, 0, 0, 7, 1, 5},
      // The SREJ is lost: frames 2-5 wait, A's T1 polls, and B answers
      // the poll with SREJ 1 F again.
      {"a lost SREJ", false, {1}, true, 0, 2, 7, 1, 1},
      // Frame 1 is lost again when sent for SREJ 1: frame 3, asked after
      // it, comes back alone, and B asks for 1 once more at once, not at
      // A's poll a T1 later.
      {"a frame lost again", false, {1, 3, 1}, false, 0, 3, 9, 0, 1},
      // Window 4: REJ 1, and 1-3 again with 4; then 5.
      {"2.0: REJ", true, {1}, false, 1, 0, 9, 0, 5},
  };
  for (const Case& k : cases) {
    const Ax25LinkParams p = k.v20 ? version20() : Ax25LinkParams{};
    Channel c(p, p);
    c.connect();
    std::vector<int> lost = k.lost;
    bool srejLost = !k.loseFirstSrej;
    c.lose = [&](const Heard& h) {
      if (h.from == 'b' && h.frame.type == Ax25Type::SREJ && !srejLost) return srejLost = true;
      if (h.from != 'a' || h.frame.type != Ax25Type::I) return false;
      const auto once = std::find(lost.begin(), lost.end(), h.frame.ns);
      if (once == lost.end()) return false;
      lost.erase(once);
      return true;
    };
    const std::string text = pattern(6 * 128, '0');
    c.a.send(text, c.now);
    c.run(0.9);
    EXPECT_EQ(c.ownerB.data, text.substr(0, size_t(k.framesAt09) * 128)) << k.name;
    c.run(10);
    EXPECT_TRUE(lost.empty() && srejLost) << k.name;
    EXPECT_EQ(c.ownerB.data, text) << k.name;
    EXPECT_EQ(c.count('b', Ax25Type::REJ), k.rej) << k.name;
    EXPECT_EQ(c.count('b', Ax25Type::SREJ), k.srej) << k.name;
    EXPECT_EQ(c.count('a', Ax25Type::I), k.iFrames) << k.name;
    EXPECT_EQ(c.count('a', Ax25Type::RR, true), k.polls) << k.name;
    EXPECT_EQ(c.a.bytesOutstanding(), 0u) << k.name;
    EXPECT_EQ(c.a.state(), Ax25LinkState::connected) << k.name;
  }
}

TEST(Ax25Link, ALostAckIsRecoveredByT1AndAPoll) {
  Channel c;
  c.connect();
  bool lost = false;
  c.lose = [&](const Heard& h) {
    if (!lost && h.from == 'b' && h.frame.type == Ax25Type::RR) return lost = true;
    return false;
  };
  c.a.send("one frame", c.now);
  c.run(10);
  EXPECT_EQ(c.ownerB.data, "one frame");
  // A polled with RR P, B answered RR F, and the frame was not sent again.
  EXPECT_EQ(c.count('a', Ax25Type::RR, true), 1);
  EXPECT_EQ(c.count('b', Ax25Type::RR, true), 1);
  EXPECT_EQ(c.count('a', Ax25Type::I), 1);
  EXPECT_EQ(c.a.state(), Ax25LinkState::connected);
  EXPECT_EQ(c.a.bytesOutstanding(), 0u);
}

TEST(Ax25Link, ABusyStationIsPolledAndGetsTheRestOnceItIsFree) {
  Channel c;
  c.connect();
  c.b.setBusy(true);
  c.run(1);
  EXPECT_EQ(c.count('b', Ax25Type::RNR), 1);
  const std::string text = pattern(800, 'k');
  c.a.send(text, c.now);
  c.run(8);
  EXPECT_TRUE(c.ownerB.data.empty());
  EXPECT_EQ(c.count('a', Ax25Type::I), 0);
  EXPECT_GE(c.count('a', Ax25Type::RR, true), 2);  // polled, and polled again
  EXPECT_NE(c.a.state(), Ax25LinkState::disconnected);
  c.b.setBusy(false);
  c.run(10);
  EXPECT_EQ(c.ownerB.data, text);
}

TEST(Ax25Link, EveryByteArrivesInOrderOverAChannelThatLosesOneFrameInTen) {
  for (bool v20 : {false, true}) {
    const Ax25LinkParams p = v20 ? version20() : Ax25LinkParams{};
    Channel c(p, p);
    c.connect();
    std::mt19937 random(14);
    c.lose = [&](const Heard&) { return random() % 10 == 0; };
    const std::string toB = pattern(6000, 'a'), toA = pattern(4000, 'A');
    c.a.send(toB, c.now);
    c.b.send(toA, c.now);
    c.run(300);
    EXPECT_EQ(c.ownerB.data, toB) << v20;
    EXPECT_EQ(c.ownerA.data, toA) << v20;
    // Each version repairs with its own frame, and never the other's.
    const int rej = c.count('a', Ax25Type::REJ) + c.count('b', Ax25Type::REJ);
    const int srej = c.count('a', Ax25Type::SREJ) + c.count('b', Ax25Type::SREJ);
    EXPECT_GT(v20 ? rej : srej, 0) << v20;
    EXPECT_EQ(v20 ? srej : rej, 0) << v20;
    EXPECT_EQ(c.a.state(), Ax25LinkState::connected) << v20;
  }
}

TEST(Ax25Link, AConnectNobodyAnswersEndsAfterTheRetryCount) {
  Ax25LinkParams p;
  p.retries = 4;
  p.frack = 2;
  Channel c(p);
  c.lose = [](const Heard&) { return true; };
  c.a.connect(call("IK0BBB"), {}, 0);
  c.run(9);
  EXPECT_EQ(c.a.state(), Ax25LinkState::connecting);
  c.run(2);
  EXPECT_EQ(c.count('a', Ax25Type::SABME), 1);  // then SABM, for a station of 2.0
  EXPECT_EQ(c.count('a', Ax25Type::SABM), 4);
  EXPECT_EQ(c.ownerA.events, std::vector<Kind>{Kind::retryExceeded});
  EXPECT_EQ(c.a.state(), Ax25LinkState::disconnected);
  EXPECT_EQ(c.a.nextDeadline(), std::numeric_limits<double>::infinity());
}

TEST(Ax25Link, AStationThatFallsSilentMidTransferEndsInRetryCountExceeded) {
  Channel c;
  c.connect();
  c.a.send(pattern(300, 'q'), c.now);
  c.lose = [](const Heard& h) { return h.from == 'b'; };
  c.run(400);
  EXPECT_EQ(c.a.state(), Ax25LinkState::disconnected);
  EXPECT_EQ(c.ownerA.events.back(), Kind::retryExceeded);
  EXPECT_EQ(c.count('a', Ax25Type::RR, true), 10);
  const size_t sent = c.heard.size();
  c.run(600);
  EXPECT_EQ(c.heard.size(), sent);  // and then silence
}

// Polls in a row wait twice as long each time, up to a quarter of the air
// time of a full window of the station's longest frames (63 on a 2.2 link,
// 7 on 2.0): a station that sends a burst we do not hear hears none of our
// polls either, and ten polls a T1 apart gave up on a burst of 38 s at
// 1200 bit/s. At 9600 bit/s, or on 2.0, the polls stay about a T1 apart.
TEST(Ax25Link, PollsInARowBackOffUpToAQuarterOfTheStationsWindow) {
  struct Case {
    const char* name;
    bool v20;
    double airRate;
  };
  for (const Case& k : {Case{"2.2 at 1200", false, 1200}, Case{"2.2 at 9600", false, 9600},
                        Case{"2.0 at 1200", true, 1200}}) {
    Ax25LinkParams p = k.v20 ? version20() : Ax25LinkParams{};
    p.airRate = k.airRate;
    Channel c(p, p);
    c.connect();
    c.a.send("x", c.now);
    c.lose = [](const Heard& h) { return h.from == 'b'; };
    c.run(400);
    std::vector<double> polls;
    for (const Heard& h : c.heard)
      if (h.from == 'a' && h.frame.type == Ax25Type::RR && h.frame.command && h.frame.pf)
        polls.push_back(h.at);
    ASSERT_EQ(polls.size(), 10u) << k.name;
    const double window = (k.v20 ? 7 : 63) * 276 * 8 / k.airRate;
    // T1 is FRACK once it has run out.
    for (size_t i = 1; i < polls.size(); ++i) {
      const double expected = std::min(3.0 * (1 << (i - 1)), std::max(3.0, window / 4));
      EXPECT_NEAR(polls[i] - polls[i - 1], expected, Channel::kStep + 1e-9) << k.name << " poll " << i;
    }
  }
}

TEST(Ax25Link, EitherSideEndsTheConnectionWithDiscAndUa) {
  for (char who : {'a', 'b'}) {
    Channel c;
    c.connect();
    (who == 'a' ? c.a : c.b).disconnect(c.now);
    c.run(2);
    EXPECT_EQ(c.count(who, Ax25Type::DISC, true), 1) << who;
    EXPECT_EQ(c.count(who == 'a' ? 'b' : 'a', Ax25Type::UA, true), 1) << who;
    EXPECT_EQ(c.a.state(), Ax25LinkState::disconnected);
    EXPECT_EQ(c.b.state(), Ax25LinkState::disconnected);
    EXPECT_EQ(c.ownerA.events.back(), Kind::disconnected);
    EXPECT_EQ(c.ownerB.events.back(), Kind::disconnected);
  }
}

TEST(Ax25Link, ADisconnectRightAfterDataDeliversTheDataFirst) {
  Channel c;
  c.connect();
  const std::string text = pattern(900, 'd');
  c.a.send(text, c.now);
  c.a.disconnect(c.now);
  c.run(10);
  EXPECT_EQ(c.ownerB.data, text);
  EXPECT_EQ(c.ownerB.events.back(), Kind::disconnected);
  EXPECT_EQ(c.a.state(), Ax25LinkState::disconnected);
}

TEST(Ax25Link, AHangUpDropsWhatWaitsAndSendsDiscAtOnceAndDropQueuedOnlyTheUnframed) {
  Channel c;
  c.connect();
  c.a.send(pattern(20000, 'h'), c.now);
  c.run(0.1);
  const size_t framed = c.a.bytesOutstanding() - c.a.dropQueued();
  EXPECT_GT(framed, 0u);
  EXPECT_LE(framed, size_t(c.a.window()) * 256) << "what went in frames stays";
  EXPECT_EQ(c.a.bytesOutstanding(), framed);
  c.a.send(pattern(20000, 'i'), c.now);
  c.a.hangUp(c.now);
  EXPECT_EQ(c.a.bytesOutstanding(), 0u);
  c.run(2);
  EXPECT_EQ(c.count('a', Ax25Type::DISC, true), 1);
  EXPECT_EQ(c.ownerB.events.back(), Kind::disconnected);
  EXPECT_EQ(c.a.state(), Ax25LinkState::disconnected);
  EXPECT_LT(c.ownerB.data.size(), 20000u);
}

TEST(Ax25Link, DigipeatersAreUsedBothWaysAndScaleT1) {
  Channel c;
  c.digipeat = true;
  c.a.connect(call("IK0BBB"), {call("RELAY-1"), call("WIDE")}, 0);
  EXPECT_DOUBLE_EQ(c.a.t1(), 3.0 * 5);
  c.run(2);
  ASSERT_EQ(c.b.state(), Ax25LinkState::connected);
  c.b.send("back", c.now);
  c.run(3);
  EXPECT_EQ(c.ownerA.data, "back");
  for (const Heard& h : c.heard) {
    ASSERT_EQ(h.frame.digis.size(), 2u);
    // Each side sends its frames along its own path, nothing repeated yet.
    EXPECT_EQ(callText(h.frame.digis[0]), h.from == 'a' ? "RELAY-1" : "WIDE");
    EXPECT_EQ(callText(h.frame.digis[1]), h.from == 'a' ? "WIDE" : "RELAY-1");
    EXPECT_FALSE(h.frame.digis[0].flag || h.frame.digis[1].flag);
  }
  // A copy heard before the digipeaters repeated it is left to them.
  Ax25Frame direct = c.heard.front().frame;
  direct.type = Ax25Type::DISC;
  direct.source = call("IK0BBB");
  direct.dest = call("IW2AAA");
  c.a.receive(direct, c.now);
  EXPECT_EQ(c.a.state(), Ax25LinkState::connected);
  EXPECT_TRUE(c.a.takeFrames().empty());
}

// IK0BBB calls the link with SABME; the frame, for more frames of the station.
Ax25Frame calledWithSabme(Ax25Link& link) {
  Ax25Frame sabme;
  sabme.dest = call("IW2AAA");
  sabme.source = call("IK0BBB");
  sabme.type = Ax25Type::SABME;
  sabme.pf = true;
  link.receive(sabme, 0);
  return sabme;
}

// A 2.2 caller's XID after UA: answered with ours, F for its P, and its
// window and I field bound what we send.
TEST(Ax25Link, AnXidCommandIsAnsweredAndItsWindowAndInfoFieldAreKept) {
  Ax25Link link(call("IW2AAA"));
  const Ax25Frame sabme = calledWithSabme(link);
  ASSERT_TRUE(link.extended());
  link.takeFrames();
  Ax25Frame xid = sabme;
  xid.type = Ax25Type::XID;
  Ax25Xid theirs;
  theirs.windowRx = 5;
  theirs.infoRx = 40;
  xid.info = encodeXid(theirs);
  link.receive(xid, 0.1);
  std::vector<Ax25Frame> answer = link.takeFrames();
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, Ax25Type::XID);
  EXPECT_FALSE(answer[0].command);
  EXPECT_TRUE(answer[0].pf);
  const std::optional<Ax25Xid> ours = parseXid(answer[0].info, {});
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->windowRx, 63);  // frames after a gap are kept up to that many
  EXPECT_EQ(ours->infoRx, kAx25MaxInfo);
  EXPECT_TRUE(ours->srej && ours->rej);
  link.send(std::string(1000, 'x'), 0.2);
  std::vector<Ax25Frame> sent = link.takeFrames();
  ASSERT_EQ(sent.size(), 5u);
  for (const Ax25Frame& f : sent) {
    EXPECT_TRUE(f.extended);
    EXPECT_EQ(f.info.size(), 40u);
  }
}

// A later XID that names only some parameters, or none, leaves the others as
// the station said them before, not as our own.
TEST(Ax25Link, AnXidWithoutSomeParametersKeepsTheStationsEarlierValues) {
  Ax25Link link(call("IW2AAA"));
  const Ax25Frame sabme = calledWithSabme(link);
  Ax25Frame xid = sabme;
  xid.type = Ax25Type::XID;
  Ax25Xid theirs;
  theirs.windowRx = 5;
  theirs.infoRx = 40;
  xid.info = encodeXid(theirs);
  link.receive(xid, 0.1);
  // The window alone, then an empty XID.
  xid.info = std::string("\x82\x80\x00\x03\x08\x01\x03", 7);
  link.receive(xid, 0.2);
  xid.info.clear();
  link.receive(xid, 0.3);
  link.takeFrames();
  link.send(std::string(1000, 'x'), 0.4);
  std::vector<Ax25Frame> sent = link.takeFrames();
  ASSERT_EQ(sent.size(), 3u);
  for (const Ax25Frame& f : sent) EXPECT_EQ(f.info.size(), 40u);
}

// SREJ asks for one frame again: with F clear it acknowledges nothing, with F
// set it acknowledges the frames before it.
TEST(Ax25Link, SrejSendsOneFrameAgainAndWithFAcknowledgesThoseBefore) {
  Channel c;
  c.connect();
  c.lose = [](const Heard&) { return true; };  // the test answers for B
  const std::string text = pattern(6 * 128, 's');
  c.a.send(text, c.now);
  c.settle();
  ASSERT_EQ(c.count('a', Ax25Type::I), 6);
  const size_t before = c.a.bytesOutstanding();
  auto srej = [&](int nr, bool f) {
    Ax25Frame r;
    r.dest = call("IW2AAA");
    r.source = call("IK0BBB");
    r.command = false;
    r.type = Ax25Type::SREJ;
    r.extended = true;
    r.nr = nr;
    r.pf = f;
    c.heard.clear();
    c.a.receive(r, c.now);
    c.settle();
    ASSERT_EQ(c.heard.size(), 1u);
    EXPECT_EQ(c.heard[0].frame.type, Ax25Type::I);
    EXPECT_EQ(c.heard[0].frame.ns, nr);
    EXPECT_EQ(c.heard[0].frame.info, text.substr(size_t(nr) * 128, 128));
  };
  srej(2, false);
  EXPECT_EQ(c.a.bytesOutstanding(), before);
  srej(4, true);
  EXPECT_EQ(c.a.bytesOutstanding(), before - 4 * 128);
}

// Bytes written while frames are out wait for the acknowledgement and then
// go together, not one frame per write.
TEST(Ax25Link, WritesWhileFramesAreOutGoInOneBurstOnTheAcknowledgement) {
  Channel c;
  c.connect();
  c.a.send(pattern(100, 'w'), c.now);
  c.settle();
  EXPECT_EQ(c.count('a', Ax25Type::I), 1);
  for (int i = 0; i < 5; ++i) c.a.send(pattern(128, char('A' + i)), c.now);
  c.settle();
  EXPECT_EQ(c.count('a', Ax25Type::I), 1);
  c.run(3);
  EXPECT_EQ(c.count('a', Ax25Type::I), 6);
  EXPECT_EQ(c.ownerB.data.size(), 100u + 5 * 128);
}

// With nothing out, a piece shorter than a frame goes at once; whole frames
// wait for the owner to pause or for a window's worth, so that the TNC gets
// the first burst whole and keys up once for it.
TEST(Ax25Link, WritesWithNothingOutGoWholeAsTheFirstBurst) {
  struct Case {
    const char* name;
    std::vector<size_t> writes;
    int atOnce, afterPause;
  };
  const Case cases[] = {
      {"a short piece", {100}, 1, 1},
      {"whole frames", {128, 128, 128}, 0, 3},
      {"whole frames and a short end", {128, 128, 40}, 3, 3},
      {"a window's worth", std::vector<size_t>(32, 128), 32, 32},
      {"more than a window", std::vector<size_t>(40, 128), 32, 32},
  };
  for (const Case& k : cases) {
    Channel c;
    c.connect();
    ASSERT_EQ(c.a.window(), 32);
    size_t total = 0;
    for (size_t n : k.writes) {
      c.a.send(pattern(n, 'q'), c.now);
      total += n;
    }
    c.settle();
    EXPECT_EQ(c.count('a', Ax25Type::I), k.atOnce) << k.name;
    // The owner pauses: a tick later the burst has gone, in one piece.
    c.a.tick(c.now + 0.1);
    c.settle();
    EXPECT_EQ(c.count('a', Ax25Type::I), k.afterPause) << k.name;
    c.run(20);
    EXPECT_EQ(c.ownerB.data.size(), total) << k.name;
  }
  // The tail of what was written, held by the KISS radio for more, joins
  // the burst of the frames before it.
  Channel c;
  c.connect();
  c.a.send(pattern(128, 't'), c.now);
  c.a.send(pattern(128, 'u'), c.now);
  c.a.tick(c.now + 0.05);
  c.a.send(pattern(40, 'v'), c.now + 0.05);
  c.settle();
  EXPECT_EQ(c.count('a', Ax25Type::I), 3);
}

// The frame that fills the window asks for the answer with P, and only it;
// the receiver answers a poll at once, and a station that sends all we take
// (63 frames on a 2.2 link, 7 on 2.0) without a poll at once too, as it can
// send no more; fewer without a poll wait for T2.
TEST(Ax25Link, AWindowsEndIsPolledAndAnsweredAtOnce) {
  struct Case {
    const char* name;
    int window, extendedWindow, frames;
    bool stripPoll;
    // N(S) of the I frames sent with P; the channel takes P off when
    // `stripPoll`, as from a station that does not poll.
    std::vector<int> polled;
    bool answeredAtOnce;
  };
  const Case cases[] = {
      {"2.2, a window of 32", 4, 32, 40, false, {31}, true},
      {"2.0, a window of 4", 4, 0, 6, false, {3}, true},
      {"2.2, 63 without the poll", 4, 63, 63, true, {62}, true},
      {"2.0, 7 without the poll", 7, 0, 7, true, {6}, true},
      {"2.2, 32 without the poll", 4, 32, 32, true, {31}, false},
  };
  for (const Case& k : cases) {
    Ax25LinkParams p;
    p.window = k.window;
    p.extendedWindow = k.extendedWindow;
    // The receiver as NODUS starts: its own window of 32 or 4.
    Channel c(p, {});
    c.connect();
    std::vector<int> polled;
    double lastSentAt = -1, answerAt = -1;
    bool answerFinal = false;
    int answerNr = -1;
    c.lose = [&](const Heard& h) {
      if (h.from == 'a' && h.frame.type == Ax25Type::I && h.frame.ns < k.frames) {
        if (h.frame.pf) polled.push_back(h.frame.ns);
        if (h.frame.ns == std::min(k.frames, c.a.window()) - 1) lastSentAt = c.now;
        if (k.stripPoll && h.frame.pf) {
          Ax25Frame plain = h.frame;
          plain.pf = false;
          c.flying.push_back({c.now + Channel::kDelay, 'b', encodeAx25(plain)});
          return true;
        }
      }
      if (h.from == 'b' && h.frame.type == Ax25Type::RR && answerAt < 0) {
        answerAt = c.now;
        answerFinal = h.frame.pf;
        answerNr = h.frame.nr;
      }
      return false;
    };
    c.a.send(pattern(size_t(k.frames) * 128, 'p'), c.now);
    c.run(10);
    EXPECT_EQ(c.ownerB.data.size(), size_t(k.frames) * 128) << k.name;
    EXPECT_EQ(polled, k.polled) << k.name;
    ASSERT_GE(lastSentAt, 0) << k.name;
    ASSERT_GE(answerAt, 0) << k.name;
    // At once: the next step after the frame arrives; else after T2.
    const double waited = answerAt - lastSentAt - Channel::kDelay;
    if (k.answeredAtOnce) {
      EXPECT_LT(waited, p.respTime / 2) << k.name;
    } else {
      EXPECT_GE(waited, p.respTime - Channel::kStep) << k.name;
    }
    EXPECT_EQ(answerFinal, !k.stripPoll) << k.name;
    EXPECT_EQ(answerNr, std::min(k.frames, c.a.window())) << k.name;  // the whole burst
  }
}

// T2 waits for the next frame of a burst: at 1200 bit/s a frame of 256 bytes
// takes longer on the air than RESPTIME, and the burst is still answered
// once, after its last frame.
TEST(Ax25Link, ABurstIsAnsweredOnceAtAnySpeed) {
  for (const double rate : {9600.0, 1200.0}) {
    Ax25LinkParams p;
    p.paclen = 256;
    p.airRate = rate;
    Channel c(p, p);
    c.airPerByte = 8 / rate;
    c.connect();
    const std::string text = pattern(10 * 256, 'r');
    c.a.send(text, c.now);
    c.run(60);
    EXPECT_EQ(c.ownerB.data, text) << rate;
    // One acknowledgement of its own (a poll's answer aside).
    EXPECT_EQ(c.count('b', Ax25Type::RR) - c.count('b', Ax25Type::RR, true), 1) << rate;
    EXPECT_EQ(c.count('a', Ax25Type::I), 10) << rate;  // nothing sent twice
  }
}

// Over KISS the frames wait in the TNC's queue: T1 runs from when a burst
// will have gone out, at the speed the link measures, so a long burst is not
// polled while still going out, and a lost one is polled for soon after.
TEST(Ax25Link, T1WaitsForALongBurstToGoOutAndNoLonger) {
  Channel c;
  c.airPerByte = 8.0 / 9600;
  c.connect();
  double lostAt = -1, polledAt = -1;
  c.lose = [&](const Heard& h) {
    if (h.from != 'a') return false;
    if (h.frame.type == Ax25Type::RR && h.frame.pf && polledAt < 0 && lostAt >= 0) polledAt = c.now;
    // The third burst of 32 frames, once.
    if (h.frame.type != Ax25Type::I || h.frame.ns < 64 || h.frame.ns >= 96 || polledAt >= 0) return false;
    if (lostAt < 0) lostAt = c.now;
    return true;
  };
  const std::string text = pattern(20000, 'b');
  c.a.send(text, c.now);
  c.run(120);
  EXPECT_EQ(c.ownerB.data, text);
  ASSERT_GE(lostAt, 0);
  ASSERT_GE(polledAt, 0);
  // One poll, for the lost burst, after the 3.9 s it takes on the air and
  // within a few turnarounds of that.
  EXPECT_EQ(c.count('a', Ax25Type::RR, true), 1);
  const double burstAir = 32 * (128 + 18) * 8.0 / 9600;
  EXPECT_GT(polledAt - lostAt, burstAir);
  EXPECT_LT(polledAt - lostAt, burstAir + 3);
}

// A full window's acknowledgement that the channel loses goes once more
// when the station stays silent, well before the station's T1 would poll.
TEST(Ax25Link, ALostAcknowledgementOfAFullWindowIsSentOnceMore) {
  Ax25LinkParams slow;
  slow.frack = 10;  // the sender's T1: far beyond the receiver's repeat
  Channel c(slow, {});
  c.connect();
  int rrs = 0;
  c.lose = [&](const Heard& h) { return h.from == 'b' && h.frame.type == Ax25Type::RR && ++rrs == 1; };
  const std::string text = pattern(40 * 128, 'f');
  c.a.send(text, c.now);
  c.run(8);
  EXPECT_EQ(c.ownerB.data, text);
  EXPECT_EQ(c.count('a', Ax25Type::RR, true), 0);  // no poll was needed
  EXPECT_EQ(c.a.bytesOutstanding(), 0u);
  EXPECT_EQ(c.count('b', Ax25Type::RR), 3);  // the lost one, again, and the last frames'
}

// A station of 2.2 that does not negotiate answers our XID with FRMR: the
// link goes on with the defaults.
TEST(Ax25Link, AnXidRefusedWithFrmrLeavesTheLinkUp) {
  Channel c;
  c.lose = [](const Heard& h) { return h.frame.type == Ax25Type::XID; };
  c.connect();
  c.a.send("x", c.now);  // the XID goes with it
  c.run(1);
  ASSERT_EQ(c.count('a', Ax25Type::XID), 1);
  ASSERT_TRUE(c.a.extended());
  Ax25Frame frmr;
  frmr.dest = call("IW2AAA");
  frmr.source = call("IK0BBB");
  frmr.command = false;
  frmr.type = Ax25Type::FRMR;
  frmr.info = std::string("\xAF\x00\x01", 3);
  c.a.receive(frmr, c.now);
  EXPECT_EQ(c.a.state(), Ax25LinkState::connected);
  EXPECT_EQ(c.a.window(), 32);
  // Not after the XID: a FRMR ends the link.
  c.a.receive(frmr, c.now);
  EXPECT_EQ(c.a.state(), Ax25LinkState::disconnecting);
}

// The trace tells every frame both ways, each state entered and each timer,
// and marks the I frames that go a second time and those not kept.
TEST(Ax25Link, TheTraceTellsFramesStatesAndTimersAndWhatWentTwice) {
  Channel c({}, version20());
  std::vector<std::string> lines;
  c.a.setTrace([&](const Ax25TraceEvent& e) { lines.push_back(traceLine(e)); });
  std::vector<std::string> linesB;
  c.b.setTrace([&](const Ax25TraceEvent& e) { linesB.push_back(traceLine(e)); });
  c.connect();
  bool lost = false;
  c.lose = [&](const Heard& h) {
    if (!lost && h.from == 'a' && h.frame.type == Ax25Type::I && h.frame.ns == 1) return lost = true;
    return false;
  };
  c.a.send(pattern(3 * 128, 't'), c.now);
  c.run(10);
  auto has = [](const std::vector<std::string>& in, const std::string& text) {
    int n = 0;
    for (const std::string& l : in) n += l.find(text) != std::string::npos;
    return n;
  };
  EXPECT_EQ(has(lines, " tx SABME C ns=0 nr=0 PF len=0"), 1);
  EXPECT_EQ(has(lines, " rx FRMR R"), 1);  // B speaks 2.0
  EXPECT_EQ(has(lines, " state connecting"), 1);
  EXPECT_EQ(has(lines, " rx UA R"), 1);
  EXPECT_EQ(has(lines, " state connected"), 1);
  EXPECT_GE(has(lines, " start T1 "), 2);
  EXPECT_EQ(has(lines, " tx I C ns=1 nr=0 - len=128"), 2);
  // Frame 1 was lost: B drops frame 2, asks with REJ, and both go again.
  EXPECT_EQ(has(linesB, " drop I C ns=2"), 1);
  EXPECT_EQ(has(lines, " rx REJ R ns=0 nr=1"), 1);
  EXPECT_EQ(has(lines, " again"), 2);
  EXPECT_GE(has(linesB, " start T2 "), 1);
  // Every line starts with the time it happened.
  for (const std::string& l : lines) EXPECT_GE(std::stod(l), 0) << l;
}

// A copy with P of a frame already taken, nothing kept: the poll is answered
// with RR F at V(R), not with an SREJ for a frame the station never sent.
// With a frame kept after a gap, the same poll gets SREJ F for the gap.
TEST(Ax25Link, APolledCopyGetsRrWithNothingKeptAndSrejWithAGap) {
  Ax25Link b(call("IW2AAA"));
  const Ax25Frame sabme = calledWithSabme(b);
  ASSERT_TRUE(b.extended());
  b.takeFrames();
  auto iFrame = [&](int ns, bool p) {
    Ax25Frame f = sabme;
    f.type = Ax25Type::I;
    f.extended = true;
    f.ns = ns;
    f.pf = p;
    f.info = "frame " + std::to_string(ns);
    b.receive(f, 0.1);
    return b.takeFrames();
  };
  iFrame(0, false);
  std::vector<Ax25Frame> answer = iFrame(0, true);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, Ax25Type::RR);
  EXPECT_TRUE(answer[0].pf);
  EXPECT_EQ(answer[0].nr, 1);
  answer = iFrame(2, false);  // frame 1 lost: kept, and 1 asked for
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, Ax25Type::SREJ);
  EXPECT_EQ(answer[0].nr, 1);
  answer = iFrame(0, true);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, Ax25Type::SREJ);
  EXPECT_TRUE(answer[0].pf);
  EXPECT_EQ(answer[0].nr, 1);
  std::string data;
  for (const Ax25Indication& i : b.takeIndications())
    if (i.kind == Kind::data) data += i.text + ";";
  EXPECT_EQ(data, "frame 0;");
  iFrame(1, false);
  for (const Ax25Indication& i : b.takeIndications())
    if (i.kind == Kind::data) data += i.text + ";";
  EXPECT_EQ(data, "frame 0;frame 1;frame 2;");
}

// The station's own poll, its N(R) short of what we sent: frames that went
// out well before it are sent again with the answer (one where the station
// keeps frames after a gap, all from N(R) on a 2.0 link); frames that may
// still wait in our TNC's queue, or a busy station, are left to T1.
struct PollCase {
  const char* name;
  bool version22;
  bool ourT1RanOut;  // our own poll is out first
  Ax25Type poll;
  double at;
  std::vector<int> resent;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class Ax25LinkStationsPoll : public ::testing::TestWithParam<PollCase> {};

TEST_P(Ax25LinkStationsPoll, SendsAgainWhatItShowsLost) {
  const PollCase& p = GetParam();
  Ax25LinkParams params;
  params.airRate = 1e6;  // the frames are on the air as soon as handed
  Ax25Link link(call("IW2AAA"), params);
  Ax25Frame station;
  station.dest = call("IW2AAA");
  station.source = call("IK0BBB");
  station.type = p.version22 ? Ax25Type::SABME : Ax25Type::SABM;
  station.pf = true;
  link.receive(station, 0);
  link.send(pattern(3 * 128, 'p'), 0.1);
  ASSERT_EQ(link.framesOutstanding(), 3);
  if (p.ourT1RanOut) {
    link.tick(link.nextDeadline());
    ASSERT_EQ(link.state(), Ax25LinkState::recovering);
  }
  link.takeFrames();
  station.type = p.poll;
  station.extended = p.version22;
  station.command = true;
  station.nr = 1;
  link.receive(station, p.at);
  const std::vector<Ax25Frame> answer = link.takeFrames();
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(answer[0].type, Ax25Type::RR);
  EXPECT_FALSE(answer[0].command);
  EXPECT_TRUE(answer[0].pf);
  std::vector<int> resent;
  for (const Ax25Frame& f : answer)
    if (f.type == Ax25Type::I) resent.push_back(f.ns);
  EXPECT_EQ(resent, p.resent);
  EXPECT_EQ(link.framesOutstanding(), 2);
  EXPECT_EQ(link.state(), Ax25LinkState::connected);
  EXPECT_GT(link.nextDeadline(), p.at);  // T1 covers what went again
}

INSTANTIATE_TEST_SUITE_P(Cases, Ax25LinkStationsPoll,
                         ::testing::Values(PollCase{"Version22", true, false, Ax25Type::RR, 2.8, {1}},
                                           PollCase{"Version20", false, false, Ax25Type::RR, 2.8, {1, 2}},
                                           PollCase{"AfterOurT1", true, true, Ax25Type::RR, 3.5, {1}},
                                           PollCase{"WhileQueued", true, false, Ax25Type::RR, 1.0, {}},
                                           PollCase{"StationBusy", true, false, Ax25Type::RNR, 2.8, {}}),
                         [](const ::testing::TestParamInfo<PollCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace nodus::test
