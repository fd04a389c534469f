// Steps that the end-to-end tests on the Direwolf rig share, whatever radio
// side NODUS uses: the operator's F2 and a station asking the BBS for help.
#pragma once
#include <gtest/gtest.h>

#include "agw_station.h"
#include "nodus_menus.h"
#include "tmux_terminal.h"

namespace nodus::test {

// F2: the disconnect reaches the station and NODUS is back at the prompt.
inline void disconnectWithF2(TmuxTerminal& term, AgwStation& station, double limit) {
  term.keys("F2");
  EXPECT_TRUE(station.waitDisconnected(limit));
  const std::string s = term.waitFor("\\*\\*\\* DISCONNECTED\ncmd:");
  EXPECT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
}

// The station waits for the BBS prompt, sends H and gets the help with YD.
inline void askBbsHelp(AgwStation& station, double limit) {
  ASSERT_TRUE(station.awaitText("? >", limit)) << station.received();
  station.send("H\r");
  ASSERT_TRUE(station.awaitText("? >", limit)) << station.received();
  EXPECT_NE(station.received().find("YD"), std::string::npos);
}

}  // namespace nodus::test
