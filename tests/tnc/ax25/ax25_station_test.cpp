// The AX.25 station: where each frame heard goes (a link, a new link, the
// digipeater, a DM, the monitor alone), and links named by their handles.
#include "tnc/ax25/ax25_station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nodus::test {
namespace {

Ax25Address call(const char* text) { return *parseCall(text); }

struct FrameSpec {
  const char* from;
  const char* to;
  Ax25Type type;
  std::vector<const char*> via = {};
  bool repeated = false;  // every digipeater has repeated it
  bool pf = false;
};

Ax25Frame make(const FrameSpec& s) {
  Ax25Frame f;
  f.source = call(s.from);
  f.dest = call(s.to);
  f.type = s.type;
  f.pf = s.pf;
  for (const char* d : s.via) {
    Ax25Address a = call(d);
    a.flag = s.repeated;
    f.digis.push_back(a);
  }
  if (s.type == Ax25Type::I || s.type == Ax25Type::UI) f.info = "ciao";
  return f;
}

std::string pathOf(const Ax25Frame& f) {
  std::string s = callText(f.source) + ">" + callText(f.dest);
  for (const Ax25Address& d : f.digis) s += "," + callText(d) + (d.flag ? "*" : "");
  return s;
}

// IW2AAA, alias IW2DIG, holding a link with IK0BBB that IK0BBB started.
struct Held {
  Ax25Station station{call("IW2AAA")};
  Ax25Handle bbb = 0;
  explicit Held(int mostLinks) {
    station.setAlias(call("IW2DIG"));
    station.setMostLinks(mostLinks);
    EXPECT_EQ(station.receive(make({"IK0BBB", "IW2AAA", Ax25Type::SABM, {}, false, true}), 0),
              Ax25Sorted::newLink);
    std::vector<Ax25StationEvent> e = station.takeEvents();
    EXPECT_EQ(e.size(), 1u);
    bbb = e.at(0).link;
    station.takeFrames();
  }
};

TEST(Ax25Station, SortsEveryFrameHeardToItsPlace) {
  struct Case {
    const char* name;
    FrameSpec frame;
    int mostLinks = 2;
    bool conok = true;
    Ax25Sorted sorted;
    std::vector<std::string> out = {};  // the frames sent, as "FROM>TO,DIGI*"
    Ax25Type answer = Ax25Type::UI;     // the type of the first frame sent
    size_t links = 1;
    bool dataForBbb = false;
  };
  const Case cases[] = {
      {"ours", {"IK0BBB", "IW2AAA", Ax25Type::I}, 2, true, Ax25Sorted::link, {}, {}, 1, true},
      {"others'", {"IK0CCC", "IK0DDD", Ax25Type::I, {}, false, true}, 2, true, Ax25Sorted::monitor},
      {"UI to us", {"IK0CCC", "IW2AAA", Ax25Type::UI}, 2, true, Ax25Sorted::monitor},
      {"repeated for us by a digipeater",
       {"IK0BBB", "IW2AAA", Ax25Type::I, {"IR0DIG"}, true},
       2,
       true,
       Ax25Sorted::link,
       {},
       {},
       1,
       true},
      {"for us before the digipeater repeated it",
       {"IK0BBB", "IW2AAA", Ax25Type::I, {"IR0DIG"}},
       2,
       true,
       Ax25Sorted::notYet},
      {"through us as digipeater",
       {"IK0CCC", "IK0DDD", Ax25Type::UI, {"IW2AAA", "IR0DIG"}},
       2,
       true,
       Ax25Sorted::digipeated,
       {"IK0CCC>IK0DDD,IW2AAA*,IR0DIG"},
       Ax25Type::UI},
      {"through MYALIAS as digipeater",
       {"IK0CCC", "IK0DDD", Ax25Type::I, {"IW2DIG", "IR0DIG"}},
       2,
       true,
       Ax25Sorted::digipeated,
       {"IK0CCC>IK0DDD,IW2DIG*,IR0DIG"},
       Ax25Type::I},
      {"a call to MYALIAS",
       {"IK0CCC", "IW2DIG", Ax25Type::SABM, {}, false, true},
       2,
       true,
       Ax25Sorted::newLink,
       {"IW2DIG>IK0CCC"},
       Ax25Type::UA,
       2},
      {"a stranger's poll",
       {"IK0EEE", "IW2AAA", Ax25Type::RR, {"IR0DIG", "IR1DIG"}, true, true},
       2,
       true,
       Ax25Sorted::answered,
       {"IW2AAA>IK0EEE,IR1DIG,IR0DIG"},
       Ax25Type::DM},
      {"a stranger's frame that asks nothing",
       {"IK0EEE", "IW2AAA", Ax25Type::RR},
       2,
       true,
       Ax25Sorted::monitor},
      {"a second SABM from the station linked",
       {"IK0BBB", "IW2AAA", Ax25Type::SABM, {}, false, true},
       2,
       true,
       Ax25Sorted::link,
       {"IW2AAA>IK0BBB"},
       Ax25Type::UA},
      {"a call with no link free",
       {"IK0FFF", "IW2AAA", Ax25Type::SABME, {"IR0DIG"}, true, true},
       1,
       true,
       Ax25Sorted::busy,
       {"IW2AAA>IK0FFF,IR0DIG"},
       Ax25Type::DM},
      {"a call with CONOK OFF",
       {"IK0FFF", "IW2AAA", Ax25Type::SABM, {}, false, true},
       2,
       false,
       Ax25Sorted::refused,
       {"IW2AAA>IK0FFF"},
       Ax25Type::DM},
  };
  for (const Case& k : cases) {
    Held h(k.mostLinks);
    h.station.setConok(k.conok);
    EXPECT_EQ(h.station.receive(make(k.frame), 1), k.sorted) << k.name;
    const std::vector<Ax25Frame> sent = h.station.takeFrames();
    std::vector<std::string> out;
    for (const Ax25Frame& f : sent) out.push_back(pathOf(f));
    EXPECT_EQ(out, k.out) << k.name;
    if (!sent.empty()) {
      EXPECT_EQ(sent[0].type, k.answer) << k.name;
      // An answer is a response with the final bit of the poll.
      if (k.answer == Ax25Type::UA || k.answer == Ax25Type::DM) {
        EXPECT_FALSE(sent[0].command) << k.name;
        EXPECT_EQ(sent[0].pf, k.frame.pf) << k.name;
      }
    }
    EXPECT_EQ(h.station.links(), k.links) << k.name;
    EXPECT_NE(h.station.link(h.bbb), nullptr) << k.name;
    std::string data;
    for (const Ax25StationEvent& e : h.station.takeEvents())
      if (e.indication.kind == Ax25Indication::Kind::data && e.link == h.bbb) data += e.indication.text;
    EXPECT_EQ(data, k.dataForBbb ? "ciao" : "") << k.name;
    const bool refused = k.sorted == Ax25Sorted::refused || k.sorted == Ax25Sorted::busy;
    EXPECT_EQ(h.station.takeRefused().size(), refused ? 1u : 0u) << k.name;
  }
}

TEST(Ax25Station, DigipeatOffLeavesFramesForUsAsDigipeaterAlone) {
  Held h(1);
  h.station.setDigipeat(false);
  EXPECT_EQ(h.station.receive(make({"IK0CCC", "IK0DDD", Ax25Type::UI, {"IW2AAA"}}), 1), Ax25Sorted::notYet);
  EXPECT_TRUE(h.station.takeFrames().empty());
}

// A link is named by its handle from its connect to its end; a handle is
// never used again, so that a late request for an ended link does nothing.
// The owner's connects are not limited by the links a call may find.
TEST(Ax25Station, HandlesNameOneLinkEachAndEndWithIt) {
  Ax25Station s(call("IW2AAA"));
  s.setMostLinks(2);
  const Ax25Handle first = s.connect(call("IK0BBB"), {call("IR0DIG")}, 0);
  const Ax25Handle second = s.connect(call("IK0CCC"), {}, 0);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  std::vector<Ax25Frame> calls = s.takeFrames();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(pathOf(calls[0]), "IW2AAA>IK0BBB,IR0DIG");
  // IK0CCC answers; the path of the link's connected event is the way to it.
  Ax25Frame ua = answerTo(calls[1], Ax25Type::UA);
  EXPECT_EQ(s.receive(ua, 1), Ax25Sorted::link);
  std::vector<Ax25StationEvent> e = s.takeEvents();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].link, second);
  EXPECT_EQ(e[0].indication.kind, Ax25Indication::Kind::connected);
  s.takeFrames();  // the XID of the 2.2 link
  // IK0BBB refuses: its link ends and its handle names nothing.
  Ax25Frame dm = answerTo(calls[0], Ax25Type::DM);
  dm.digis[0].flag = true;
  dm.pf = false;  // with F a 2.0 station's answer to SABME: it would be called again
  EXPECT_EQ(s.receive(dm, 1), Ax25Sorted::link);
  e = s.takeEvents();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].link, first);
  EXPECT_EQ(e[0].indication.kind, Ax25Indication::Kind::refused);
  EXPECT_EQ(s.link(first), nullptr);
  s.send(first, "lost", 2);
  s.disconnect(first, 2);
  EXPECT_TRUE(s.takeFrames().empty());
  const Ax25Handle third = s.connect(call("IK0DDD"), {}, 3);
  const Ax25Handle fourth = s.connect(call("IK0EEE"), {}, 3);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_NE(fourth, third);
  EXPECT_EQ(s.links(), 3u);
  EXPECT_FALSE(s.takesCall());
}

// The calls of the channel's other user: a call to one makes a link even
// with CONOK OFF and no stream free, a connect goes from one, and its link
// waits (RNR) while its owner is full; a call nobody holds is others'.
TEST(Ax25Station, CallsTheOtherUserHoldsAreTakenForIt) {
  Held h(1);
  h.station.setConok(false);
  h.station.setRegistered([](const Ax25Address& a) { return callText(a) == "IK0ABC"; });
  EXPECT_EQ(h.station.receive(make({"IK0CCC", "IK0ABC", Ax25Type::SABM, {}, false, true}), 1),
            Ax25Sorted::newLink);
  const Ax25Handle taken = h.station.newest();
  ASSERT_NE(h.station.link(taken), nullptr);
  EXPECT_EQ(callText(h.station.link(taken)->mycall()), "IK0ABC");
  EXPECT_EQ(h.station.receive(make({"IK0DDD", "IK0XYZ", Ax25Type::SABM, {}, false, true}), 1),
            Ax25Sorted::monitor);
  h.station.takeFrames();
  h.station.takeEvents();
  const Ax25Handle made = h.station.connect(call("IK0ABC"), call("IK0EEE"), {}, 2);
  std::vector<Ax25Frame> out = h.station.takeFrames();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(pathOf(out[0]), "IK0ABC>IK0EEE");
  // Its frames reach it even once the call is no longer held.
  h.station.setRegistered({});
  EXPECT_EQ(h.station.receive(answerTo(out[0], Ax25Type::UA), 3), Ax25Sorted::link);
  h.station.takeFrames();
  h.station.setLinkBusy(taken, true);
  Ax25Frame i = make({"IK0CCC", "IK0ABC", Ax25Type::I, {}, false, true});
  EXPECT_EQ(h.station.receive(i, 4), Ax25Sorted::link);
  out = h.station.takeFrames();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().type, Ax25Type::RNR);
  EXPECT_NE(made, taken);
}

}  // namespace
}  // namespace nodus::test
