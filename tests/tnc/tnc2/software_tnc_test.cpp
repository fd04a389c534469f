// The software TNC on its simulated radio, seen from the program's side of the
// wire: command mode, the modem lines, the guarded Ctrl-C, pacing, and the
// stations, whose YAPP is driven here by a small scripted peer.
#include "tnc/tnc2/software_tnc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/version.h"
#include "test_platform.h"
#include "tnc/radio/sim_radio.h"

namespace nodus::test {
namespace {

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";
const std::string kPrompt = "\r [NODUS v." NODUS_VERSION NODUS_VERSION_LETTER
                            "] Yapp Rx/Tx, Lharc e Dos Automatici ! (B,H,LH,YH,YD,YU,YW) ? >\r";

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

// A TNC on the test clock, and the program's side of the wire.
struct SimHarness {
  explicit SimHarness(bool pacing = false) : tnc(clock, std::make_unique<SimRadio>(), options(pacing)) {}
  static TncOptions options(bool pacing) {
    TncOptions o;
    o.settings = nodusTncDefaults();
    o.pacing = pacing;
    return o;
  }

  // Everything the TNC has delivered by now.
  std::string drain() {
    std::string s;
    while (tnc.bytesWaiting() > 0) s += char(tnc.readByte());
    return s;
  }
  void send(const std::string& s) { ASSERT_TRUE(tnc.write(s)); }
  // Sends at the current time, then lets `seconds` of silence pass.
  std::string sendAndWait(const std::string& s, double seconds = 0) {
    send(s);
    clock.t += seconds;
    return drain();
  }
  void openAndSkipBanner() {
    tnc.open(kSettings);
    drain();
  }
  void connectDemo() {
    openAndSkipBanner();
    send("conm t\r");
    send("c ik0dem\r");
    drain();
  }
  // The three Ctrl-C of the program's disconnect, with its own timing.
  void guardedEtx(double before = 1.0, double gap = 0.4, double after = 2.0) {
    clock.t += before;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) clock.t += gap;
      send("\x03");
    }
    clock.t += after;
  }

  TestClock clock;
  SoftwareTnc tnc;
};

class SimTncTest : public ::testing::Test, public SimHarness {
 protected:
  explicit SimTncTest(bool pacing = false) : SimHarness(pacing) {}
};

TEST_F(SimTncTest, SignsOnOnceWithHowToUseARealTnc) {
  EXPECT_FALSE(tnc.cts());
  tnc.open(kSettings);
  EXPECT_TRUE(tnc.cts());
  EXPECT_FALSE(tnc.dcd());
  const std::string banner = drain();
  EXPECT_NE(banner.find("TNC-2 simulated"), std::string::npos);
  EXPECT_NE(banner.find("--device /dev/ttyUSB0"), std::string::npos);
  EXPECT_NE(banner.find("rfc2217://host:port"), std::string::npos);
  // One line of at most 80 columns, then the prompt.
  EXPECT_LE(banner.find('\r'), 80u);
  EXPECT_EQ(banner.substr(banner.find('\r')), "\rcmd:");
  tnc.close();
  tnc.open(kSettings);
  EXPECT_EQ(drain(), "");  // reopening does not switch it on again
}

TEST_F(SimTncTest, RefusesASpeedATncCannotUse) {
  EXPECT_THROW(tnc.open("com1:9601,n,8,1"), Failure);
  EXPECT_THROW(tnc.open("com1:abc,n,8,1"), Failure);
  EXPECT_FALSE(tnc.isOpen());
  EXPECT_THROW(tnc.write("x"), Failure);
}

TEST_F(SimTncTest, CommandModeEchoesAndAnswers) {
  openAndSkipBanner();
  struct Case {
    double later;  // seconds of silence before the line
    std::string typed, answer;
  };
  const Case cases[] = {
      {0, "\r", "\rcmd:"},
      {0, "conm t\r", "conm t\rCONMODE was CONVERS\rcmd:"},
      {0, "CONM\r", "CONM\rCONMODE  TRANS\rcmd:"},
      {0, "conm x\r", "conm x\r?bad parameter\rcmd:"},
      {0, "da\r", "da\r?clock not set\rcmd:"},
      {0, "DA 931221105207\r", "DA 931221105207\rcmd:"},
      {0, "DA\r", "DA\rDAYTIME 12/21/93 10:52:07\rcmd:"},
      {65, "daytime\r", "daytime\rDAYTIME 12/21/93 10:53:12\rcmd:"},
      {0, "da 931232105207\r", "da 931232105207\r?bad parameter\rcmd:"},
      {0, "da 93122110\r", "da 93122110\r?bad parameter\rcmd:"},
      {0, "xyz\r", "xyz\rEH?\rcmd:"},
      {0, "ab\bx\x7f\r", "ab\b \bx\b \b\rEH?\rcmd:"},
      {0, "d\r", "d\r?not while disconnected\rcmd:"},
      {0, "c\r", "c\rLink state is: DISCONNECTED\rcmd:"},
      {0, "c nobody\r", "c nobody\r*** retry count exceeded\r*** DISCONNECTED\rcmd:"},
      {0, "\x03\r", "\rcmd:\rcmd:"},  // Ctrl-C in command mode: a new prompt
      {0, "c nobody via ir0aaa,ir0bbb-2\r",
       "c nobody via ir0aaa,ir0bbb-2\r*** retry count exceeded\r*** DISCONNECTED\rcmd:"},
      {0, "c ik0dem vai x\r", "c ik0dem vai x\r?VIA\rcmd:"},
      {0, "c ik0dem v\r", "c ik0dem v\r?VIA\rcmd:"},
      {0, "c ik0demo1\r", "c ik0demo1\r?callsign IK0DEMO1 has 8 letters and digits, at most 6\rcmd:"},
      {0, "c ik0dem via ir0-16\r", "c ik0dem via ir0-16\r?VIA\rcmd:"},
      {0, "t\r", "t\r"},  // transparent while disconnected, left by the guarded Ctrl-C
      {1, "\x03\x03\x03", ""},
      {2, "k\r", "\rcmd:k\r"},  // converse while disconnected: lines go as UI
      {0, "\x03", "\rcmd:"},
      {0, "my\r", "my\rMYCALL   NOCALL\rcmd:"},
      {0, "mycall ik0abc-0\r", "mycall ik0abc-0\rMYCALL was NOCALL\rcmd:"},
      {0, "my i*0abc\r",
       "my i*0abc\r?callsign I*0ABC may hold only letters and digits before the -SSID\rcmd:"},
      {0, "MY\r", "MY\rMYCALL   IK0ABC\rcmd:"},
      {0, "mon\r", "mon\rMONITOR  OFF\rcmd:"},
      {0, "monitor on\r", "monitor on\rMONITOR was OFF\rcmd:"},
      {0, "mon maybe\r", "mon maybe\r?bad parameter\rcmd:"},
      {0, "pacl 64\r", "pacl 64\rPACLEN was 0\rcmd:"},
      {0, "paclen\r", "paclen\rPACLEN   64\rcmd:"},
      {0, "pacl 256\r", "pacl 256\r?range\rcmd:"},
      {0, "pacl $80\r", "pacl $80\rPACLEN was 64\rcmd:"},
      {0, "pacl 0\r", "pacl 0\rPACLEN was 128\rcmd:"},
      {0, "pacl\r", "pacl\rPACLEN   0\rcmd:"},
      {0, "pacl -1\r", "pacl -1\r?bad parameter\rcmd:"},
      {0, "max 7\r", "max 7\rMAXFRAME was 4\rcmd:"},
      {0, "max 8\r", "max 8\r?range\rcmd:"},
      {0, "max x\r", "max x\r?bad parameter\rcmd:"},
      {0, "? bbs\r",
       "? bbs\rBBS: BBS [lines]: a station visits your BBS (F8 first); lines parted by ;\rcmd:"},
      {0, "? nothing\r", "? nothing\rEH?\rcmd:"},
  };
  for (const Case& c : cases) {
    clock.t += c.later;
    EXPECT_EQ(sendAndWait(c.typed), c.answer) << c.typed;
    EXPECT_FALSE(tnc.dcd()) << c.typed;
  }
}

TEST_F(SimTncTest, ConnectRaisesDcdAndDisconnectDropsIt) {
  connectDemo();
  EXPECT_TRUE(tnc.dcd());
  EXPECT_EQ(sendAndWait("ciao\r").find("IK0DEM: Hai scritto: ciao\r"), 0u);
  guardedEtx();
  EXPECT_EQ(drain(), "\rcmd:");
  EXPECT_TRUE(tnc.dcd());  // command mode; the connection stays
  EXPECT_EQ(sendAndWait("c\r"), "c\rLink state is: CONNECTED to IK0DEM\rcmd:");
  EXPECT_EQ(sendAndWait("d\r"), "d\r*** DISCONNECTED\rcmd:");
  EXPECT_FALSE(tnc.dcd());
}

TEST_F(SimTncTest, GreetsWithWhatTheDemoStationCanDo) {
  openAndSkipBanner();
  const std::string out = sendAndWait("C IK0DEM\r");
  EXPECT_EQ(out.find("C IK0DEM\r*** CONNECTED to IK0DEM\rIK0DEM: Ciao!"), 0u);
  EXPECT_NE(out.find("yapp"), std::string::npos);
  EXPECT_NE(out.find("auto"), std::string::npos);
  EXPECT_NE(out.find("F4"), std::string::npos);
  // Data for the station now, not a command.
  EXPECT_EQ(sendAndWait("c ik0dem\r").find("IK0DEM: Hai scritto: c ik0dem\r"), 0u);
}

TEST_F(SimTncTest, TheDemoStationLeavesTheProgramsOwnLinesUnanswered) {
  connectDemo();
  // A BBS prompt and a message of the program get no answer: no endless chat.
  EXPECT_EQ(sendAndWait(kPrompt + " Comando non abilitato\r"), "");
  EXPECT_EQ(sendAndWait("lista\r").find("IK0DEM: Ho:"), 0u);
}

TEST_F(SimTncTest, OnlyThreeGuardedCtrlCLeaveTransparentMode) {
  struct Case {
    const char* what;
    double before, gap, after;
    bool commandMode;
  };
  const Case cases[] = {
      {"the program's own timing", 1.0, 0.4, 2.0, true}, {"a little slack", 0.9, 0.6, 1.2, true},
      {"no silence before", 0.1, 0.4, 2.0, false},       {"too far apart", 1.0, 1.0, 2.0, false},
      {"no silence after", 1.0, 0.4, 0.2, false},
  };
  for (const Case& c : cases) {
    SimHarness t;
    t.connectDemo();
    t.send("x");
    t.guardedEtx(c.before, c.gap, c.after);
    // A byte that follows too soon spoils the escape.
    if (c.after < SoftwareTnc::kGuardAfter) t.send("y");
    t.clock.t += 3;
    const std::string out = t.drain();
    EXPECT_EQ(out.find("cmd:") != std::string::npos, c.commandMode) << c.what;
    // In command mode "d" disconnects; otherwise it reaches the station.
    t.send("\rd\r");
    t.clock.t += 3;
    t.drain();
    EXPECT_EQ(t.tnc.dcd(), !c.commandMode) << c.what;
  }
}

TEST_F(SimTncTest, ConverseModeReturnsOnOneCtrlC) {
  openAndSkipBanner();
  send("c ik0dem\r");  // CONMODE is still CONVERS
  drain();
  EXPECT_EQ(sendAndWait("\x03"), "\rcmd:");
  EXPECT_EQ(sendAndWait("trans\r"), "trans\r");  // back to the connection
  EXPECT_EQ(sendAndWait("lista\r").substr(0, 11), "IK0DEM: Ho:");
}

// The program's half of a YAPP exchange, byte for byte.
class SimYappTest : public SimTncTest {
 protected:
  // Uploads a file as the program's yappSend does; returns the station's answers.
  std::string upload(const std::string& name, const std::string& data) {
    EXPECT_EQ(sendAndWait(bytes({5, 1})), bytes({6, 1}));  // SI, RR
    std::string size = " " + std::to_string(data.size());
    size.insert(0, 8 - size.size(), ' ');
    EXPECT_EQ(sendAndWait(bytes({1, int(name.size() + 10)}) + name + '\0' + size + '\0'), bytes({6, 2}));
    for (size_t at = 0; at < data.size(); at += 256) {
      const std::string block = data.substr(at, 256);
      EXPECT_EQ(sendAndWait(bytes({2, int(block.size() & 0xFF)}) + block), "");
    }
    EXPECT_EQ(sendAndWait(bytes({3, 1})), bytes({6, 3}));  // EF, AF
    const std::string end = sendAndWait(bytes({4, 1}));    // ET
    EXPECT_EQ(end.substr(0, 2), bytes({6, 4}));            // AT
    return end.substr(2);
  }

  // Receives a file the station sends after `line`, with an optional resume
  // request; checks every packet on the way.
  std::string download(const std::string& line, int resumeFrom = -1) {
    const std::string before = sendAndWait(line);
    EXPECT_EQ(before.substr(before.size() - 2), bytes({5, 1})) << "SI after the announcement";
    std::string hd = sendAndWait(bytes({6, 1}));  // RR
    EXPECT_EQ(hd[0], 1);
    EXPECT_EQ(size_t(uint8_t(hd[1])), hd.size() - 2);
    const size_t nul = hd.find('\0', 2);
    const std::string size = hd.substr(nul + 1, 8);
    EXPECT_EQ(size.size(), 8u);
    EXPECT_EQ(hd.back(), '\0');
    const size_t total = std::stoul(size);
    std::string data;
    if (resumeFrom >= 0) {
      const std::string offset = " " + std::to_string(resumeFrom);
      data = sendAndWait(bytes({21, int(offset.size() + 3), 'R', 0}) + offset + '\0');
    } else {
      data = sendAndWait(bytes({6, 2}));
    }
    std::string file;
    size_t at = 0;
    while (at < data.size() && data[at] == 2) {
      const size_t n = uint8_t(data[at + 1]) == 0 ? 256 : uint8_t(data[at + 1]);
      blockSizes.push_back(n);
      file += data.substr(at + 2, n);
      at += 2 + n;
    }
    EXPECT_EQ(data.substr(at), bytes({3, 1})) << "EF after the data";
    EXPECT_EQ(file.size() + size_t(std::max(resumeFrom, 0)), total);
    EXPECT_EQ(sendAndWait(bytes({6, 3})), bytes({4, 1}));  // AF, ET
    EXPECT_EQ(sendAndWait(bytes({6, 4})).find("IK0DEM: Inviato"), 0u);
    return file;
  }

  std::vector<size_t> blockSizes;
};

TEST_F(SimYappTest, TakesAnUploadAndSendsItBackUnchanged) {
  connectDemo();
  std::string data;
  for (int i = 0; i < 600; ++i) data += char(i % 256);
  data.replace(300, 3, "\x03\x03\x03");  // Ctrl-C inside data are data
  const std::string answer = upload("PROVA.BIN", data);
  EXPECT_NE(answer.find("Ricevuto PROVA.BIN: 600 byte"), std::string::npos) << answer;
  EXPECT_EQ(download("yapp prova.bin\r"), data);
  EXPECT_EQ(blockSizes, (std::vector<size_t>{256, 256, 88}));
}

TEST_F(SimYappTest, HonoursAResumeRequest) {
  connectDemo();
  std::string whole = download("invia\r");
  ASSERT_GT(whole.size(), 1100u);
  blockSizes.clear();
  EXPECT_EQ(download("yapp DEMO.TXT\r", 1024), whole.substr(1024));
  EXPECT_EQ(blockSizes.front(), 256u);
}

TEST_F(SimYappTest, AutoSendsTheInitUnaskedAndRepeatsIt) {
  connectDemo();
  const std::string first = sendAndWait("auto\r");
  EXPECT_NE(first.find("AutoYapp"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 2), bytes({5, 1}));
  clock.t += 17.95;
  EXPECT_EQ(drain(), "");
  clock.t += 0.1;
  for (int attempt = 2; attempt <= 6; ++attempt) {
    EXPECT_EQ(drain(), bytes({5, 1})) << attempt;
    clock.t += 18;
  }
  EXPECT_NE(drain().find("non riuscito"), std::string::npos);
}

TEST_F(SimYappTest, StillReadsLinesUntilTheReceiverIsReady) {
  connectDemo();
  sendAndWait("yapp\r");
  EXPECT_EQ(sendAndWait("lista\r").find("IK0DEM: Ho: DEMO.TXT 2640"), 0u);
  EXPECT_EQ(download("yapp\r").size(), 2640u);
}

TEST_F(SimYappTest, ACancelEndsTheStationsSend) {
  connectDemo();
  sendAndWait("yapp\r");
  sendAndWait(bytes({6, 1}));
  sendAndWait(bytes({6, 2}));
  EXPECT_NE(sendAndWait(bytes({24, 0})).find("non riuscito"), std::string::npos);
  EXPECT_EQ(sendAndWait("lista\r").substr(0, 11), "IK0DEM: Ho:");  // chatting again
}

TEST_F(SimTncTest, AVisitorTypesItsLinesAfterEachBbsPromptAndLeavesOnD) {
  openAndSkipBanner();
  send("conm t\r");
  drain();
  EXPECT_NE(sendAndWait("bbs\r").find("*** CONNECTED to IK0VIS\r"), std::string::npos);
  EXPECT_TRUE(tnc.dcd());
  clock.t += 10;
  EXPECT_EQ(drain(), "");  // it waits for the prompt
  for (const char* line : {"H\r", "YW\r", "B\r"}) {
    send(kPrompt);
    clock.t += 1.0;
    EXPECT_EQ(drain(), "") << line;  // typing takes a moment
    clock.t += 1.0;
    EXPECT_EQ(drain(), line);
  }
  guardedEtx();
  EXPECT_EQ(sendAndWait("d\r"), "\rcmd:d\r*** DISCONNECTED\rcmd:");
  EXPECT_FALSE(tnc.dcd());
}

TEST_F(SimTncTest, AVisitorUploadsAfterYuWhenTheBbsSaysSo) {
  openAndSkipBanner();
  sendAndWait("conm t\r");
  sendAndWait("visita YU SALUTI.TXT; B\r");
  send(kPrompt);
  clock.t += 2;
  EXPECT_EQ(drain(), "YU SALUTI.TXT\r");
  EXPECT_EQ(sendAndWait(" Ok invia il file ......\r"), bytes({5, 1}));
  const std::string hd = sendAndWait(bytes({6, 1}));
  EXPECT_EQ(hd.substr(0, 12), bytes({1, 20}) + "SALUTI.TXT");
}

class PacedSimTncTest : public SimTncTest {
 protected:
  PacedSimTncTest() : SimTncTest(true) {}
};

TEST_F(PacedSimTncTest, DeliversAtTheLineRate) {
  tnc.open(kSettings);
  clock.t = 0.0505;  // 48 byte times at 9600 bit/s, 10 bits a byte
  EXPECT_EQ(drain().size(), 48u);
  clock.t = 0.0515;
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(PacedSimTncTest, AStationsSendStreamsWithoutGapsWhenReadLate) {
  tnc.open(kSettings);
  send("conm t\rc ik0dem\ryapp\r");
  clock.t = 5;
  const std::string before = drain();
  ASSERT_EQ(before.substr(before.size() - 2), bytes({5, 1}));
  send(bytes({6, 1}));  // RR
  clock.t = 5.5;
  drain();              // HD
  send(bytes({6, 2}));  // RF, at the station two byte times later
  const double byteTime = 10.0 / 9600, dataStart = 5.5 + 2 * byteTime;
  const double wire = (2640 + 11 * 2 + 2) * byteTime;  // data, block headers, EF
  clock.t = dataStart + wire - 0.01;                   // read only now, all at once
  std::string data = drain();
  EXPECT_NE(data.substr(data.size() - 2), bytes({3, 1}));
  clock.t = dataStart + wire + 0.0001;
  data += drain();
  EXPECT_EQ(data.size(), 2640u + 11 * 2 + 2);
  EXPECT_EQ(data.substr(data.size() - 2), bytes({3, 1}));  // EF right on time
}

// Rests as the program makes them, each to the TNC's own wake-up, until
// `count` bytes have been read; the clock then stands at the last rest's end.
int restsToRead(SimHarness& h, size_t count, std::string& got) {
  int rests = 0;
  while (got.size() < count) {
    WaitSet w;
    h.tnc.addWaits(w);
    if (w.deadline == WaitSet::kNever) break;
    h.clock.t = std::max(h.clock.t, w.deadline);
    got += h.drain();
    ++rests;
  }
  return rests;
}

TEST_F(PacedSimTncTest, WakesTheProgramATickAtATimeWhileBytesFlowAndAtOnceForTheLast) {
  const double byteTime = 10.0 / 9600, tick = 0.1;
  struct Case {
    const char* what;
    bool download;  // the demo station's file, or the echo of a long line typed at once
    size_t bytes;
  };
  const Case cases[] = {{"a station's file", true, 2640 + 11 * 2 + 2}, {"the echo of a line", false, 120}};
  for (const Case& c : cases) {
    SimHarness h(true);
    h.tnc.open(kSettings);
    h.clock.t = 1;
    h.drain();
    double start = 0;
    if (c.download) {
      h.send("conm t\rc ik0dem\ryapp\r");
      h.clock.t = 5;
      h.drain();
      h.send(bytes({6, 1}));  // RR
      h.clock.t = 5.5;
      h.drain();              // HD
      h.send(bytes({6, 2}));  // RF, at the station two byte times later
      start = 5.5 + 2 * byteTime;
    } else {
      h.send(std::string(c.bytes, 'x'));
      start = h.clock.t;
    }
    std::string got;
    const int rests = restsToRead(h, c.bytes, got);
    EXPECT_EQ(got.size(), c.bytes) << c.what;
    // Not a rest for every few bytes...
    const double wire = double(c.bytes) * byteTime;
    EXPECT_LE(rests, int(wire / tick) + 2) << c.what;
    // ...and the last byte read the moment it arrives, not a tick later (an
    // echo comes back a byte time after its byte went in).
    EXPECT_NEAR(h.clock.t, start + wire + (c.download ? 0 : byteTime), 1e-9) << c.what;
  }
}

TEST_F(PacedSimTncTest, HoldsClearToSendOffWhileItsBufferIsFull) {
  tnc.open(kSettings);
  send("conm t\rc ik0dem\r");
  clock.t = 1;
  drain();
  send(std::string(SoftwareTnc::kQueue, 'x'));
  EXPECT_FALSE(tnc.cts());
  const double before = clock.t;
  // Waits until a tenth of a second of the wire is free, not for every
  // byte: a send byte by byte rests ten times a second.
  send("y");
  EXPECT_GE(clock.t - before, 0.1 - 10.0 / 9600);
  EXPECT_LT(clock.t - before, 0.1 + 2 * 10.0 / 9600);
  const double second = clock.t;
  send("y");  // there is room now
  EXPECT_EQ(clock.t, second);
  EXPECT_FALSE(
      tnc.write(std::string(SoftwareTnc::kQueue, 'z')));  // more than 2.5 s of wire: the device time-out
}

}  // namespace
}  // namespace nodus::test
