// The test station: a small AGWPE client on one Direwolf of the rig, with a
// YAPP sender and receiver of its own over the connection, written apart
// from NODUS's YAPP so that each checks the other. Every wait is bounded.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/link/agw_codec.h"

namespace nodus::test {

class AgwStation {
 public:
  // Connects to the AGWPE server on 127.0.0.1:`port` and registers `call`;
  // throws std::runtime_error when that fails.
  AgwStation(int port, std::string call);
  ~AgwStation();
  AgwStation(const AgwStation&) = delete;
  AgwStation& operator=(const AgwStation&) = delete;

  // Connects to `to`, through the digipeaters `via` in order; false when no
  // connection came within `seconds`.
  bool call(const std::string& to, double seconds, const std::vector<std::string>& via = {});
  // Waits for a connection, from whoever.
  bool waitConnected(double seconds);
  bool waitDisconnected(double seconds);
  void disconnect();
  bool connected() const { return !peer_.empty(); }
  const std::string& peer() const { return peer_; }

  // A UI frame to `to` ('M'), or through the digipeaters `via` ('V'), as a
  // station calls CQ.
  void sendUi(const std::string& to, std::string_view text, const std::vector<std::string>& via = {});
  // From now on the station keeps the unnumbered frames its Direwolf hears
  // ('m': Direwolf's monitor text, "<UI" for a UI frame).
  void watchChannel();
  // Waits for a UI frame from `from` to `to` whose text holds `text`, heard
  // after the last one this found; false when none came within `seconds`.
  bool awaitUi(const std::string& from, const std::string& to, std::string_view text, double seconds);

  // Sends bytes on the connection in 'D' frames of at most 256 bytes.
  void send(std::string_view bytes);

  // Everything received on the connection so far, and the reading position
  // of the YAPP routines and awaitText.
  const std::string& received() const { return received_; }
  size_t cursor = 0;
  // Waits until `text` arrives after the cursor and moves the cursor past it.
  bool awaitText(std::string_view text, double seconds);
  // Services the socket until done() holds or `seconds` pass.
  bool waitUntil(const std::function<bool()>& done, double seconds);

  // Offers a file with YAPP and sends it (from the offset of a resume
  // request, when NODUS asks for one). `why` says where it failed. Both
  // routines give up as soon as the link is lost: nothing more can come.
  bool yappSend(const std::string& name, const std::string& data, double seconds, std::string& why);
  // Takes a file NODUS sends with YAPP.
  bool yappReceive(std::string& name, std::string& data, double seconds, std::string& why);
  // Where the last send started (0, or the resume offset).
  size_t resumedFrom = 0;
  // The data phase of the last transfer on the steady clock, in seconds:
  // from RF to the acknowledged end of file.
  double dataStart = 0, dataEnd = 0;

 private:
  void put(const AgwFrame& f);
  void pump(int ms);
  // The next `n` received bytes after the cursor, waiting for them while
  // the link holds.
  bool take(size_t n, std::string& out, double seconds);
  // awaitText while the link holds.
  bool awaitLinked(std::string_view text, double seconds);
  bool seek(std::string_view text, double seconds, bool whileLinked);
  // Services the socket until done() holds, the link is lost or `seconds`
  // pass; whether done() holds.
  bool waitLinked(const std::function<bool()>& done, double seconds);

  int fd_ = -1;
  std::string call_, peer_, in_;
  std::string received_;
  std::vector<AgwFrame> ui_;  // the UI frames heard while watching
  size_t uiCursor_ = 0;
};

}  // namespace nodus::test
