// The stations at the far end of the simulated TNC's connection: the demo
// station that chats and swaps files with YAPP, and the station that visits
// the operator's BBS and types a few commands.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tnc/radio/sim_yapp.h"

namespace nodus {

class SimStation {
 public:
  using Emit = std::function<void(std::string_view bytes, double t)>;

  SimStation(std::string call, Emit emit);
  virtual ~SimStation() = default;

  const std::string& call() const { return call_; }
  // The connection is up.
  virtual void connected(double) {}
  // One byte from the program.
  void take(uint8_t b, double t);
  virtual double deadline() const { return yapp_.deadline(); }
  virtual void onTime(double t) { yapp_.onTime(t); }
  // Emits the next YAPP data block of a running send.
  bool sendNextBlock(double t) { return yapp_.sendNextBlock(t); }

 protected:
  // A line of the station's own, ended with CR.
  void say(std::string_view text, double t);
  virtual void onLine(const std::string& line, double t) = 0;
  virtual void onTransfer(const SimYapp::Outcome& outcome, double t) = 0;

  SimYapp yapp_;

 private:
  std::string call_;
  Emit emit_;
  std::string line_;
};

class DemoStation final : public SimStation {
 public:
  static constexpr const char* kCall = "IK0DEM";
  explicit DemoStation(Emit emit);
  void connected(double t) override;

 private:
  void onLine(const std::string& line, double t) override;
  void onTransfer(const SimYapp::Outcome& outcome, double t) override;
  void help(double t);

  std::map<std::string, std::string> files_;  // by upper-case name
};

class VisitingStation final : public SimStation {
 public:
  static constexpr const char* kCall = "IK0VIS";
  // The lines the station types, one after each BBS prompt.
  VisitingStation(Emit emit, std::vector<std::string> script);
  double deadline() const override;
  void onTime(double t) override;

 private:
  static constexpr double kTypingDelay = 1.5;
  void onLine(const std::string& line, double t) override;
  void onTransfer(const SimYapp::Outcome&, double) override {}

  std::vector<std::string> script_;
  size_t next_ = 0;
  double typeAt_;           // when the next script line goes out
  std::string uploadName_;  // set after YU, until the BBS says to send
};

}  // namespace nodus
