// Telnet as both ends of RFC 2217 speak it: the command and option codes,
// the doubling of IAC in data, a reader that splits a stream into data,
// option verbs and subnegotiations, and the option states that answer a
// verb only when it changes something, so that no negotiation loops.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nodus::telnet {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSuppressGoAhead = 3, kOptComPort = 44;

// The COM-PORT-OPTION commands, as the client sends them; the server's
// answers carry the same code plus kServerReply.
constexpr uint8_t kSignature = 0, kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                  kSetControl = 5, kNotifyLineState = 6, kNotifyModemState = 7, kFlowSuspend = 8,
                  kFlowResume = 9, kSetLineStateMask = 10, kSetModemStateMask = 11, kPurgeData = 12;
constexpr uint8_t kServerReply = 100;
// Modem-state bits, the UART's own.
constexpr uint8_t kModemCts = 0x10, kModemDcd = 0x80, kModemCtsDelta = 0x01, kModemDcdDelta = 0x08;

// Appends data to wire with every IAC doubled.
void escape(std::string_view data, std::string& wire);
// IAC verb option.
std::string verb(uint8_t verb, uint8_t option);
// IAC SB option command value IAC SE, the value escaped.
std::string subnegotiation(uint8_t option, uint8_t command, std::string_view value);

class Reader {
 public:
  // A subnegotiation longer than this is cut (its start is kept).
  static constexpr size_t kSubLimit = 64;

  struct Handler {
    virtual ~Handler() = default;
    virtual void option(uint8_t verb, uint8_t option) = 0;
    // What stood between IAC SB and IAC SE, unescaped.
    virtual void subnegotiation(std::string_view body) = 0;
  };

  // Forgets a command or subnegotiation half read (a new peer).
  void reset();
  // Appends the data bytes of `bytes` to `data` and hands the rest to h.
  void read(std::string_view bytes, std::string& data, Handler& h);

 private:
  enum class Parse { data, iac, verb, sub, subIac };
  Parse parse_ = Parse::data;
  uint8_t verb_ = 0;
  std::string sub_;
};

class Options {
 public:
  // What this end enables on its side when asked (DO), and on the peer's
  // side when offered (WILL).
  Options(std::initializer_list<uint8_t> offered, std::initializer_list<uint8_t> accepted);

  void reset();
  // Asks for an option of ours (WILL) or of the peer's (DO).
  void offer(uint8_t option, std::string& wire);
  void ask(uint8_t option, std::string& wire);
  // Both: the option on either side (BINARY and SUPPRESS-GO-AHEAD).
  void offerAndAsk(uint8_t option, std::string& wire) {
    offer(option, wire);
    ask(option, wire);
  }
  // Handles a verb from the peer, appending the answer if one is due.
  void negotiate(uint8_t verb, uint8_t option, std::string& wire);
  // An option of the peer's that we asked for counts as on once the peer
  // uses it without having answered; true when it is on.
  bool agreedByUse(uint8_t option) {
    if (theirs_[option] == State::asked) theirs_[option] = State::on;
    return theirs(option);
  }
  bool ours(uint8_t option) const { return ours_[option] == State::on; }
  bool theirs(uint8_t option) const { return theirs_[option] == State::on; }

 private:
  // refused: answered no once; the same request again is not answered.
  enum class State : uint8_t { off, asked, on, refused };
  std::array<bool, 256> offered_{}, accepted_{};
  std::array<State, 256> ours_{}, theirs_{};
};

}  // namespace nodus::telnet
