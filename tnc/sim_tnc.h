// The built-in simulated TNC: a TNC-2 as far as NODUS relies on one (power,
// command mode, CONM, DA, connect and disconnect, transparent mode left only
// by three guarded Ctrl-C), with stations at the far end. Runs in-process on
// the program's clock; both directions are paced at the line rate.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/link/serial_link.h"
#include "tnc/sim_station.h"

namespace nodus {

struct SimTncOptions {
  // Bytes take the time of 10 bits at the link speed in each direction.
  bool pacing = true;
};

class SimulatedTnc final : public SerialLink {
 public:
  // Guard times of the return to command mode: silence before the first
  // Ctrl-C, the longest gap between two, silence after the third.
  static constexpr double kGuardBefore = 0.8;
  static constexpr double kGuardGap = 0.8;
  static constexpr double kGuardAfter = 1.0;
  // The TNC's input buffer and the program's receive queue (tb, rb).
  static constexpr size_t kQueue = 10000;

  explicit SimulatedTnc(Clock& clock, SimTncOptions options = {});
  ~SimulatedTnc() override;

  void open(const std::string& settings) override;
  void close() override {
    open_ = false;
    rx_.clear();
  }
  bool isOpen() const override { return open_; }
  void service() override;
  int bytesWaiting() override;
  uint8_t readByte() override;
  bool write(std::string_view bytes) override;
  bool cts() override;
  bool dcd() override { return station_ != nullptr; }

 private:
  void advance(double now);
  double guardDeadline() const;
  double timerDeadline() const;
  void onTimer(double t);
  void deliver(double now);
  void fromProgram(uint8_t b, double t);
  void commandByte(uint8_t b, double t);
  void execute(const std::string& line, double t);
  void emit(std::string_view bytes, double t);
  void connect(std::unique_ptr<SimStation> station, double t);
  void disconnect(double t);
  void enterCommandMode(double t);
  void releaseHeldEtx(double t);
  std::string tncTime(double t) const;
  bool setClock(const std::string& digits, double t);

  Clock& clock_;
  SimTncOptions options_;
  bool open_ = false;
  bool poweredOn_ = false;
  double byteTime_ = 0;

  // Program to TNC, and TNC to program: bytes with the time they arrive.
  std::deque<std::pair<double, uint8_t>> up_, down_;
  double upFreeAt_ = 0, downFreeAt_ = 0;
  std::deque<uint8_t> rx_;  // the program's receive queue

  std::string line_;          // command line being typed
  bool transparent_ = false;  // CONMODE TRANS
  bool dataMode_ = false;     // connected and passing data
  std::unique_ptr<SimStation> station_;
  double lastUpAt_ = -1e9;  // the last byte from the program
  int etxHeld_ = 0;         // Ctrl-C kept back while the guard times run
  double lastEtxAt_ = 0;
  bool clockSet_ = false;
  int64_t clockBase_ = 0;  // seconds since 1970 set by DA
  double clockSetAt_ = 0;
};

}  // namespace nodus
