// The TNC's parameters as its commands set them and the radio sides read
// them, with the kinds of value they hold: a path of calls, a timer of the
// TNC-2's kind.
#pragma once
#include <string>
#include <vector>

namespace nodus {

// Whom to connect to, or where UI frames go: the station and up to eight
// digipeaters, all checked calls in capitals.
struct Path {
  std::string call;
  std::vector<std::string> via;
  bool operator==(const Path&) const = default;
};

// A timer of the TNC-2's kind: every n units, or once after n units without
// traffic (BEacon, PACTime); n 0 is off.
struct EveryAfter {
  bool after = false;
  int n = 0;
  bool operator==(const EveryAfter&) const = default;
};

// A number whose 0 stands for another value, as PACLEN 0 stands for 256:
// typed, shown and kept as set, used as its effective value.
struct ZeroMeans {
  int value = 0;
  int zero = 0;  // what 0 stands for
  int effective() const { return value == 0 ? zero : value; }
  bool operator==(const ZeroMeans&) const = default;
};

// The TNC's parameters, set by its commands and read by the radio sides.
// Their defaults are the rows of the command table: a new TncSettings holds
// them (its constructor stands beside the rows, in tnc/tnc2/tnc_commands.cpp).
struct TncSettings {
  TncSettings();

  // Identity and unproto.
  std::string mycall, myalias;
  Path unproto;
  std::string btext, ctext;
  EveryAfter beacon;
  bool hid, cmsg, cmsgdisc, conok, digipeat;
  int users;  // how many streams take a call (0: every one)
  // Modes.
  std::string conmode;  // "CONVERS" or "TRANS"
  bool newmode, nomode;
  // The link. PACLEN: the most data bytes in one frame.
  ZeroMeans paclen{.zero = 256};
  int maxframe;   // frames sent before an acknowledgement is needed
  int emaxframe;  // the same on an AX.25 2.2 link (modulo 128); 0: 2.0 alone
  int frack;      // FRack, seconds: T1 before a round trip is measured
  int retry;      // RETry: N2
  int resptime;   // RESptime, 100 ms: T2
  int check;      // CHeck, 10 s: T3
  // The monitor.
  bool monitor, mall, mcon, mrpt, mcom, mstamp, constamp, headerln, dayusa;
  // Radio timing, in the TNC-2's units.
  int hbaud;     // HBaud, bit/s: the radio's rate on the air
  int txdelay;   // TXdelay, 10 ms: key-up before the data
  int persist;   // PErsist, 0-255: the chance to send in a free slot
  int slottime;  // SLottime, 10 ms
  int dwait, axdelay, axhang;
  bool ppersist;
  // Packetising and the terminal of a TNC-2.
  int sendpac, command, cmdtime, nulls;
  EveryAfter pactime;
  bool cpactime, echo, flow, autolf, lfadd, lfignore, nucr, nulf, cr, eightbitconv;
  // The line editor's characters (0: none) and XON/XOFF flow: START and
  // STOP from the terminal hold the TNC's output, XON and XOFF to the
  // terminal hold its input.
  int del, canline, canpac, redispla, pass, start, stop, xon, xoff;
  bool bkondel, xflow;
  // Kept and shown, so that a TNC-2's parameter file is taken whole; they
  // have no effect here (the help says so).
  bool ackprior, ax25l2v2, budlist, conperm, escape, fulldup, kiss, lcok, passall, pidcheck, rxblock, trace,
      trflow, txflow, txuifram, xmitok;
  int awlen, parity, screenln, calset, clkadj, tries;
  // The streams of a multi-connect TNC-2 (one connection here).
  int streamsw;
  bool streamca, streamdb, lcstream;
  std::string lcalls, mfilter;  // "IK0ABC,IK0XYZ"; "$07,$0C"
  // No command: false where the program shows the lines it sends in
  // converse mode itself (NODUS's line editor), so ECHO covers command
  // mode alone.
  bool echoConverse = true;
  // The speed of the line to the program (Alt-2); a KISS TNC on a serial
  // port runs at it too. No command: the program sets it.
  long speed = 9600;
};

// A path as the TNC-2 writes it: "CQ VIA IR0ABC,IR0DEF".
std::string pathText(const Path& p);

}  // namespace nodus
