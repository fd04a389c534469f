// The serving end of AGWPE on the station's own channel, as Direwolf's AGWPE
// port answers: several clients, each with the calls it registered, its
// monitor and raw-frame switches and its AX.25 connections on the station's
// links. Pure: a client's bytes and the channel's frames and link events
// in, bytes for each client and requests to the channel out, so that a
// table drives it; the sockets are nodus-tnc's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/link/agw_codec.h"
#include "tnc/radio/channel.h"
#include "tnc/tnc2/tnc_monitor.h"

namespace nodus {

struct AgwServerOptions {
  // What 'G' tells of the one radio port ("KISS 127.0.0.1:8001").
  std::string portText;
  // The calls a client may register and connect from ("IK0ABC" allows every
  // SSID of it, "IK0ABC-1" that one alone); empty: any.
  std::vector<std::string> calls;
  // One line for the operator's log.
  std::function<void(const std::string&)> log;
  // The clients may monitor and ask, not transmit: no call is theirs to
  // register, send from or connect from.
  bool monitorOnly = false;
};

class AgwServer final : public ChannelUser {
 public:
  // A client's requests larger than this lose its stream (Direwolf's bound
  // is a frame of 2048 bytes and its addresses).
  static constexpr size_t kMaxRequest = 4096;
  // Bytes held for a client that does not read: past kMonitorRoom its
  // monitor frames are dropped and its connections told the station is
  // busy; past kMostHeld it is closed.
  static constexpr size_t kMonitorRoom = 16384;
  static constexpr size_t kMostHeld = 65536;
  // A client's data not yet acknowledged on one of its connections, past
  // which it is not read.
  static constexpr size_t kDataInHand = 8192;
  // Direwolf's version, which programs check (2000.15 or later).
  static constexpr uint32_t kMajor = 2005, kMinor = 127;
  // A client's refused requests logged at most.
  static constexpr int kNotesPerClient = 10;

  AgwServer(Channel& channel, Clock& clock, AgwServerOptions options);
  ~AgwServer() override;
  AgwServer(const AgwServer&) = delete;
  AgwServer& operator=(const AgwServer&) = delete;

  // A new client, by the name the log gives it; its number.
  int open(const std::string& name);
  // The client is gone: its calls are free, its connections end on the air.
  void close(int client, double t);
  // Bytes from the client. False when it must be closed (its stream is lost
  // or it reads too little): then `why` says so.
  bool fromClient(int client, std::string_view bytes, double t, std::string& why);
  // What waits for the client, and how much of it the socket took.
  std::string_view pending(int client) const;
  void sent(int client, size_t n, double t);
  // Clients closed since the last look for reading nothing (their numbers).
  std::vector<int> takeOverrun();
  // False while the client's data waits on the air: its socket is not read.
  bool readable(int client) const;

  // The connections on the air, whoever holds them.
  size_t connections() const { return connections_.size(); }

  // ChannelUser
  void frame(const Ax25Frame& f, std::string_view bytes, bool ours, double t) override;
  bool holds(const Ax25Address& call) const override { return calls_.count(callText(call)) > 0; }
  void linkEvent(const Ax25StationEvent& e, double t) override;

 private:
  struct Client {
    std::string name;
    AgwReader reader{kMaxRequest};
    bool monitor = false, raw = false;
    std::deque<std::string> out;  // whole frames; the first one partly sent
    size_t sentOfFirst = 0;
    size_t held = 0;
    bool overrun = false;
    uint64_t dropped = 0;  // monitor frames left out
    int notes = 0;         // refusals logged
  };
  struct Connection {
    int client;
    Ax25Handle link;
    std::string local, remote;  // call texts, as the client names them
    bool incoming;
    bool up = false;
  };

  void request(int id, Client& c, const AgwFrame& f, double t);
  void registerCall(int id, const AgwFrame& f);
  void sendUi(int id, const AgwFrame& f, std::string_view via, std::string_view info, double t);
  void sendRaw(int id, const AgwFrame& f, double t);
  void connect(int id, const AgwFrame& f, double t);
  void data(int id, const AgwFrame& f, double t);
  void disconnect(int id, const AgwFrame& f, double t);
  void framesOutstanding(int id, const AgwFrame& f);
  void heardList(int id, const AgwFrame& f);
  void put(int id, const AgwFrame& f, bool monitor = false);
  // The client's links wait (RNR) while it holds more than its room.
  void followRoom(int id, double t);
  bool allowed(const std::string& call) const;
  Connection* find(const std::string& local, const std::string& remote);
  void note(const std::string& line) const;
  void noteFor(int id, const std::string& line);

  Channel& channel_;
  Clock& clock_;
  AgwServerOptions options_;
  std::map<int, Client> clients_;
  int next_ = 1;
  std::map<std::string, int> calls_;  // registered call to its client
  std::vector<Connection> connections_;
  std::vector<int> overrun_;
  HeardList heard_;
};

}  // namespace nodus
