// The Telnet reader and option states that the RFC 2217 client and server
// share.
#include "platform/link/telnet.h"

namespace nodus::telnet {

void escape(std::string_view data, std::string& wire) {
  wire.reserve(wire.size() + data.size());
  for (char c : data) {
    wire.push_back(c);
    // The cast matters: where char is signed, byte 255 reads as -1 and would never equal kIac.
    if (uint8_t(c) == kIac) wire.push_back(c);
  }
}

std::string verb(uint8_t verb, uint8_t option) { return {char(kIac), char(verb), char(option)}; }

std::string subnegotiation(uint8_t option, uint8_t command, std::string_view value) {
  std::string wire{char(kIac), char(kSb), char(option), char(command)};
  // Only the value is escaped. Option 44, command 1 and the value 00 00 25 80 (9600) give FF FA 2C
  // 01 00 00 25 80 FF F0.
  escape(value, wire);
  wire += {char(kIac), char(kSe)};
  return wire;
}

void Reader::reset() {
  parse_ = Parse::data;
  sub_.clear();
}

// The state lives in members, so a command may be split at any byte between two calls. When the
// handler runs, `data` already holds what came before that command.
void Reader::read(std::string_view bytes, std::string& data, Handler& h) {
  data.reserve(data.size() + bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    switch (parse_) {
      case Parse::data:
        if (b == kIac)
          parse_ = Parse::iac;
        else
          data.push_back(char(b));
        break;
      case Parse::iac:
        // The default for a command without an argument: it ends with this byte.
        parse_ = Parse::data;
        if (b == kIac) {
          data.push_back(char(b));
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          parse_ = Parse::verb;
        } else if (b == kSb) {
          sub_.clear();
          parse_ = Parse::sub;
        }  // other commands (NOP, GA, ...) carry nothing for us
        break;
      case Parse::verb:
        parse_ = Parse::data;
        h.option(verb_, b);
        break;
      case Parse::sub:
        // Past kSubLimit bytes are dropped but still parsed, so the closing IAC SE is found and
        // the stream stays in step.
        if (b == kIac)
          parse_ = Parse::subIac;
        else if (sub_.size() < kSubLimit)
          sub_.push_back(char(b));
        break;
      case Parse::subIac:
        if (b == kIac) {
          if (sub_.size() < kSubLimit) sub_.push_back(char(b));
          parse_ = Parse::sub;
        } else if (b == kSe) {
          parse_ = Parse::data;
          // The view is of sub_, which the next subnegotiation clears: a handler must copy what it
          // keeps. The body may be empty.
          h.subnegotiation(sub_);
        } else {
          // An unterminated subnegotiation: drop it and read the command.
          parse_ = Parse::iac;
          // The loop's ++i brings the same byte round again: after IAC SB ... IAC, a WILL is read
          // as a verb. At i = 0 the unsigned wrap is undone by that ++i.
          --i;
        }
        break;
    }
  }
}

Options::Options(std::initializer_list<uint8_t> offered, std::initializer_list<uint8_t> accepted) {
  for (uint8_t o : offered) offered_[o] = true;
  for (uint8_t o : accepted) accepted_[o] = true;
}

// What is offered and accepted stays; only the negotiated states are forgotten.
void Options::reset() {
  ours_.fill(State::off);
  theirs_.fill(State::off);
}

void Options::offer(uint8_t option, std::string& wire) {
  ours_[option] = State::asked;
  wire += verb(kWill, option);
}

void Options::ask(uint8_t option, std::string& wire) {
  theirs_[option] = State::asked;
  wire += verb(kDo, option);
}

void Options::negotiate(uint8_t how, uint8_t option, std::string& wire) {
  // DO and DONT speak of our side, WILL and WONT of the peer's; the two are tracked apart.
  const bool aboutUs = how == kDo || how == kDont;
  const bool enable = how == kDo || how == kWill;
  State& state = aboutUs ? ours_[option] : theirs_[option];
  const bool supported = aboutUs ? offered_[option] : accepted_[option];
  const uint8_t yes = aboutUs ? kWill : kDo, no = aboutUs ? kWont : kDont;
  if (enable) {
    if (state == State::on || state == State::refused) return;
    // The peer's yes to our own request: answering it would start a loop.
    if (state == State::asked) {
      state = State::on;
    } else if (supported) {
      state = State::on;
      wire += verb(yes, option);
    } else {
      state = State::refused;
      wire += verb(no, option);
    }
  } else {
    // A refused option stays refused here, so a later request for it still gets no answer.
    if (state == State::off || state == State::refused) return;
    const bool wasOn = state == State::on;
    state = State::off;
    // Only an option that was on is confirmed off; from asked, this verb is the peer's no to us
    // and needs no reply.
    if (wasOn) wire += verb(no, option);
  }
}

}  // namespace nodus::telnet
