// Steps that the end-to-end tests on the Direwolf rig share, whatever radio
// side NODUS uses: NODUS started on an instance of the rig, a line each way,
// a YAPP file each way, the operator's F2, a station at the BBS, and what
// the far Direwolf logged as protocol errors.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "tmux_terminal.h"

namespace nodus::test {

// How NODUS reaches its Direwolf: AGWPE (Direwolf's link) or KISS (ours).
enum class NodusSide { agwpe, kiss };
inline void PrintTo(NodusSide side, std::ostream* os) { *os << (side == NodusSide::kiss ? "KISS" : "AGWPE"); }

// NODUS in tmux at 80 x 25 on instance 0 of the rig, signed on; over KISS
// with the key-up time the rig's Direwolf has.
inline void startNodus(std::unique_ptr<TmuxTerminal>& term, DirewolfRig& rig, NodusSide side,
                       const std::string& mycall) {
  const bool kiss = side == NodusSide::kiss;
  const std::string device = kiss ? "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0))
                                  : "agw://127.0.0.1:" + std::to_string(rig.agwPort(0));
  term = std::make_unique<TmuxTerminal>(80, 25, NODUS_BINARY,
                                        std::vector<std::string>{"--device", device, "--mycall", mycall});
  std::string s = term->waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  const std::string banner = kiss ? "TNC-2 software on KISS 127\\.0\\.0\\.1:[0-9]+, MYCALL "
                                  : "TNC-2 software on AGWPE 127\\.0\\.0\\.1:[0-9]+ port 0, MYCALL ";
  ASSERT_TRUE(has(s, banner + mycall)) << s;
  if (!kiss) return;
  term->typeLine("tx 10");
  s = term->waitFor("TXDELAY was 30");
  ASSERT_TRUE(has(s, "TXDELAY was 30")) << s;
}

// The "Protocol Error" lines of a Direwolf log. Its link logs every error
// indication of AX.25, two of which a lost frame alone brings about in a
// sound link: E, a DM to its poll once our DISC was lost, and F, the SABM
// again once our UA was lost; `lossy` leaves those two out.
inline std::string protocolErrors(const std::string& log, bool lossy) {
  std::string found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("Protocol Error ");
    if (at == std::string::npos) continue;
    const char kind = at + 15 < line.size() ? line[at + 15] : ' ';
    if (!(lossy && (kind == 'E' || kind == 'F'))) found += line + "\n";
  }
  return found;
}

// A line from NODUS to the station, and one back (texts with no character
// special to a regular expression).
inline void chatEachWay(TmuxTerminal& term, AgwStation& station, const std::string& ours,
                        const std::string& theirs, double limit) {
  term.typeLine(ours);
  EXPECT_TRUE(station.awaitText(ours + "\r", limit)) << station.received();
  station.send(theirs + "\r");
  const std::string s = term.waitFor(theirs, limit);
  EXPECT_TRUE(has(s, "\n" + theirs + "\n")) << s;
}

// F3 Y: NODUS receives the file the station sends, byte for byte.
inline void receiveWithF3(TmuxTerminal& term, AgwStation& station, const std::string& name,
                          const std::string& data, double limit) {
  captureWithYapp(term, "y", "", name);
  std::string why;
  ASSERT_TRUE(station.yappSend(name, data, limit, why)) << why << "\n" << term.screen();
  const std::string s = term.waitFor("Trasferimento YAPP OK !!", limit);
  EXPECT_TRUE(has(s, "Trasferimento YAPP OK !!")) << s;
  EXPECT_TRUE(fileBytes(term.dir() / name) == data);
}

// F4 Y: NODUS sends the file (written into its folder first); the station
// takes it byte for byte.
inline void sendWithF4(TmuxTerminal& term, AgwStation& station, const std::string& name,
                       const std::string& data, double limit) {
  std::ofstream(term.dir() / name, std::ios::binary) << data;
  sendWithYapp(term, name);
  std::string got, why, named;
  ASSERT_TRUE(station.yappReceive(named, got, limit, why)) << why << "\n" << term.screen();
  EXPECT_EQ(named, name);
  EXPECT_TRUE(got == data) << got.size();
}

// The station has seen the link end, and NODUS is back at the prompt.
inline void expectDisconnected(TmuxTerminal& term, AgwStation& station, double limit) {
  EXPECT_TRUE(station.waitDisconnected(limit)) << term.screen();
  const std::string s = term.waitFor("\\*\\*\\* DISCONNECTED\ncmd:", limit);
  EXPECT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
}

// F2: the disconnect reaches the station and NODUS is back at the prompt.
inline void disconnectWithF2(TmuxTerminal& term, AgwStation& station, double limit) {
  term.keys("F2");
  expectDisconnected(term, station, limit);
}

// F8: the BBS on c:\bbs\, a folder that holds the one file given.
inline void openBbsWith(TmuxTerminal& term, const std::string& name, const std::string& data) {
  std::filesystem::create_directory(term.dir() / "bbs");
  std::ofstream(term.dir() / "bbs" / name, std::ios::binary) << data;
  openBbs(term, "c:\\bbs\\");
}

// The station waits for the BBS prompt, sends H and gets the help with YD.
inline void askBbsHelp(AgwStation& station, double limit) {
  ASSERT_TRUE(station.awaitText("? >", limit)) << station.received();
  station.send("H\r");
  ASSERT_TRUE(station.awaitText("? >", limit)) << station.received();
  EXPECT_NE(station.received().find("YD"), std::string::npos);
}

// YD: the station fetches a file of the BBS, byte for byte, and gets the
// prompt again.
inline void fetchWithYd(TmuxTerminal& term, AgwStation& station, const std::string& name,
                        const std::string& data, double limit) {
  station.send("YD " + name + "\r");
  std::string named, got, why;
  ASSERT_TRUE(station.yappReceive(named, got, limit, why)) << why << "\n" << term.screen();
  EXPECT_EQ(named, name);
  EXPECT_TRUE(got == data) << got.size();
  ASSERT_TRUE(station.awaitText("? >", limit)) << station.received();
}

}  // namespace nodus::test
