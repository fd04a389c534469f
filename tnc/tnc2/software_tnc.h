// The TNC-2 in software: a SerialLink to the program with the command mode,
// its commands and messages, CTS and DCD, and transparent mode left only by
// three guarded Ctrl-C, over a radio side (tnc/radio/radio.h) that carries the
// connections. Runs in-process on the program's clock.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/link/serial_link.h"
#include "tnc/radio/radio.h"
#include "tnc/tnc2/paced_bytes.h"
#include "tnc/tnc2/packetiser.h"
#include "tnc/tnc2/tnc_beacons.h"
#include "tnc/tnc2/tnc_clock.h"
#include "tnc/tnc2/tnc_commands.h"
#include "tnc/tnc2/tnc_memory.h"
#include "tnc/tnc2/tnc_monitor.h"
#include "tnc/tnc2/tnc_policy.h"
#include "tnc/tnc2/tnc_stream.h"

namespace nodus {

struct TncOptions {
  // Bytes take the time of 10 bits at the link speed in each direction, as
  // on a serial line to a TNC.
  bool pacing = true;
  // The TNC's own defaults: where it starts before its memory, what RESET
  // brings back, what the memory holds the differences from. A TNC-2's
  // unless given (NODUS's own TNC: nodusTncDefaults()).
  TncSettings settings;
  // The TNC's memory (tnc/tnc2/tnc_memory.h): replayed over `settings` when the
  // TNC is made, written when a parameter changes (at most once a second,
  // and at the end); empty: none.
  std::filesystem::path memory;
  // Parameter commands run after the memory, as if typed (--mycall), and
  // again after RESET.
  std::vector<std::string> commands;
  // What the program may do, for a TNC served to one (tncd).
  TncPolicy policy;
};

class SoftwareTnc final : public SerialLink, private RadioEvents {
 public:
  // Guard times of the return to command mode at CMDTIME 1 (they scale
  // with it): silence before the first Ctrl-C, the longest gap between two,
  // silence after the third.
  static constexpr double kGuardBefore = 0.8;
  static constexpr double kGuardGap = 0.8;
  static constexpr double kGuardAfter = 1.0;
  // How long after a lost radio the message follows the drop of DCD.
  static constexpr double kLostNoteDelay = 0.5;
  // The TNC's input buffer and the program's receive queue (tb, rb); the
  // room for data received from the station in its output.
  static constexpr size_t kQueue = 10000;
  // Its output to the program, the bounds of which a TNC-2 has by its
  // buffers: monitor lines are shown while it holds less than kMonitorRoom
  // (the rest are dropped and counted), and the command interpreter takes
  // no more of the program's input while it holds kOutput or more.
  static constexpr size_t kMonitorRoom = kQueue / 2;
  static constexpr size_t kOutput = 2 * kQueue;

  SoftwareTnc(Clock& clock, std::unique_ptr<Radio> radio, TncOptions options = {});
  ~SoftwareTnc() override;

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
  // DCD follows the input stream.
  bool dcd() override { return open_ && streams_[in_].linked(); }
  std::string whyNoCts() const override { return radioUp_ ? std::string() : radioDownWhy_; }
  // Runs on the program's clock: everything it does next is a deadline, or
  // input on the radio's descriptor.
  void addWaits(WaitSet& w) override;

  // For a program that serves the TNC to another: whether the radio side is
  // up, whom its streams are connected to ("IK0ABC, IK0XYZ"; empty when
  // nobody), and the end of every connection as switching the TNC off would
  // end them.
  bool radioIsUp() const { return radioUp_; }
  std::string peers() const;
  void hangUp();
  // Drops what the program wrote and has not gone on the air yet, as a
  // client that went away gives it up; returns how many bytes.
  size_t dropInput();
  // How many bytes a write takes now without waiting for room.
  size_t inputRoom() const { return up_.size() < kQueue ? kQueue - up_.size() : 0; }

 private:
  // RadioEvents
  const TncSettings& settings() const override { return settings_; }
  void radioUp(std::string_view banner, double t) override;
  void radioDown(std::string_view why, double t) override;
  bool takesCall() const override { return freeForCall() < kStreams; }
  void callRefused(const Path& who, double t) override;
  void linkUp(Connection c, const Path& who, double t) override;
  void linkDown(Connection c, bool retryOut, double t) override;
  void received(Connection c, std::string_view data, double t) override;
  bool roomForReceived() const override { return down_.size() < kQueue; }
  void heard(const Ax25Frame& f, bool ours, double t) override;
  void note(Connection c, std::string_view line, double t) override;

  // Streams.
  TncStream& input() { return streams_[in_]; }
  size_t streamOf(Connection c) const;  // kStreams for none
  size_t freeForCall() const;           // the stream a call would take; kStreams for none
  size_t streamsInUse() const;
  bool anyInUse() const { return streamsInUse() > 0; }
  // STREAMSW switches streams only where there are several to switch.
  bool severalStreams() const { return settings_.users != 1; }
  void markStream(size_t s, double t);
  bool switchStream(uint8_t letter, double t);
  std::string streamStatus() const;
  void linkEnded(size_t s, bool retryOut, double t);

  void advance(double now);
  double guardDeadline() const;
  double timerDeadline() const;
  void onTimer(double t);
  void deliver(double now);
  // The bytes of kWireTick on the wire at its speed, at least one.
  size_t roomBlock() const;
  double deliveryWake() const;
  bool takesInput();
  void tellInputFlow();
  bool isFlowByte(uint8_t b) const;
  void fromProgram(uint8_t b, double t);
  void commandByte(uint8_t b, double t);
  void execute(const std::string& line, double t);
  std::optional<std::string> runAction(const TncCommand& c, const std::string& arg, double t);
  std::string setParameter(const TncCommand& c, const std::string& arg, double t);
  std::optional<std::string> connectCommand(const std::string& what, double t);
  std::string heardList() const;
  void transparentByte(uint8_t b, double silence, double t);
  bool editingByte(uint8_t b, double t);
  std::string& typedText();
  size_t lineStart();
  bool echoing() const;
  void echo(std::string_view bytes, double t);
  void converseByte(uint8_t b, bool literal, double t);
  void sendConverseLine(double t);
  double pactimeDeadline() const;
  double hidDeadline() const;
  void sendId(double t);
  void beaconTimer(double t);
  double beaconDeadline() const;
  void replayMemory(const TncMemoryText& memory);
  void applyStartCommands();
  void remember(double t);
  void emit(std::string_view bytes, double t);
  void showReceived(std::string_view data, double t);
  bool takingInput() const { return down_.size() < kOutput; }
  bool inputHeld();
  void prompt(double t);
  std::string promptText();
  std::string banner() const;
  void startLine(double t);
  void enterCommandMode(double t);
  void releaseHeldEtx(double t);
  void sendByte(TncStream& s, uint8_t b, double t);
  void sendGathered(TncStream& s, double t);
  double gatherDeadline() const;
  void disconnect(TncStream& s, double t);
  std::string tncTime(double t) const;
  std::string stamp(bool wanted, double t) const;

  Clock& clock_;
  std::unique_ptr<Radio> radio_;
  bool pacing_;
  TncPolicy policy_;
  TncSettings defaults_;
  TncSettings settings_;
  bool open_ = false;
  bool poweredOn_ = false;
  bool radioUp_ = false;
  std::string radioDownWhy_;  // the radio's last word on being away
  // The first word of the radio, up or away, ends the start: from then on
  // the TNC takes characters whatever the radio does.
  bool signedOn_ = false;
  double byteTime_ = 0;

  // Program to TNC, and TNC to program: bytes with the time they arrive.
  PacedBytes up_, down_;
  std::deque<uint8_t> rx_;       // the program's receive queue
  char lastDown_ = '\r';         // the last byte for the program
  bool delivered_ = false;       // rx_ took bytes since the last rest
  double lastMoved_ = -1;        // when a byte last went over the wire
  double inputFrom_ = 0;         // input held for a full output resumes no earlier
  uint64_t monitorDropped_ = 0;  // since the last prompt

  TncMemory memory_;
  std::vector<std::string> startCommands_;
  std::string memoryNote_;  // told at sign-on: what the memory could not give
  std::string banner_;      // the radio's sign-on, again after RESET

  std::array<TncStream, kStreams> streams_;
  size_t in_ = 0;               // the input stream, where typing goes
  size_t out_ = 0;              // the stream of the last output shown
  bool switchPending_ = false;  // STREAMSW typed: a stream letter may follow
  std::string line_;            // command line being typed
  bool dataMode_ = false;       // connected and passing data, or converse while disconnected
  bool dataTransparent_ = false;
  // Converse mode, and transparent bytes while unlinked: the packet being
  // typed, sent by SENDPAC, PACLEN or PACTIME.
  Packetiser converse_;
  bool passNext_ = false;      // PASS: the next character is text
  bool outputHeld_ = false;    // STOP from the terminal (XFLOW ON)
  bool inputStopped_ = false;  // XOFF told to the terminal
  HeardList heard_;
  HealthCounts health_;
  TncBeacons beacons_;
  double lastUpAt_ = -1e9;  // the last byte from the program
  int etxHeld_ = 0;         // Ctrl-C kept back while the guard times run
  double lastEtxAt_ = 0;
  TncClock tncClock_;
};

}  // namespace nodus
