// The small YAPP of the simulated stations: takes uploads into memory and
// sends a file from memory. Written apart from the program's own YAPP so that
// each side checks the other byte for byte.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace nodus {

class SimYapp {
 public:
  struct Outcome {
    bool received = false;  // an upload (else a send)
    bool ok = false;
    std::string name;
    std::string data;  // the file of an upload
  };
  using Emit = std::function<void(std::string_view bytes, double t)>;
  using Done = std::function<void(const Outcome&, double t)>;

  SimYapp(Emit emit, Done done) : emit_(std::move(emit)), done_(std::move(done)) {}

  // One byte from the program at time t; false when it is no part of a YAPP
  // exchange (ordinary text for the station).
  bool take(uint8_t b, double t);
  // Starts a send: SI now, again every 18 s, six times at most.
  void send(std::string name, std::string data, double t);
  // Emits the next data block (or EF after the last) while sending; false
  // when there is nothing to emit.
  bool sendNextBlock(double t);
  double deadline() const;
  void onTime(double t);

 private:
  enum class State {
    idle,
    sawEnq,
    rxType,
    rxRepeatedSi,
    rxHeaderLength,
    rxHeader,
    rxPacket,
    rxDataLength,
    rxData,
    rxEof,
    rxEnd,
    rxEndSoh,
    txInvite,
    txReady,
    txAnswer,
    txReceiveFile,
    txResumeLength,
    txResume,
    txData,
    txAckEof,
    txEof,
    txAckEnd,
    txEnd,
  };
  static constexpr double kSiWait = 18;
  static constexpr int kSiAttempts = 6;
  static constexpr double kSilenceLimit = 60;  // a peer that stops answering
  static constexpr size_t kMaxFile = 9999999;  // what the size field of HD can hold

  bool busy() const { return state_ != State::idle && state_ != State::sawEnq; }
  void finish(bool ok, double t);
  void headerReceived(double t);
  void startData(size_t offset, double t);

  Emit emit_;
  Done done_;
  State state_ = State::idle;
  std::string name_, data_, field_;
  size_t need_ = 0;  // bytes still to collect into field_ or data_
  size_t size_ = 0;  // announced size while receiving
  size_t pos_ = 0;   // next byte to send
  int attempts_ = 0;
  double last_ = 0;  // time of the last SI or the last byte taken
};

}  // namespace nodus
