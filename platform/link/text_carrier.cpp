// The TNC's connect and disconnect messages read off the received bytes: the
// table of their words, the hold on bytes that may begin one, and the
// silence that tells a real disconnect from the same words in a file.
#include "platform/link/text_carrier.h"

#include <stdexcept>
#include <utility>

namespace nodus {

namespace {

struct Words {
  std::string_view text;
  TncMessage message;
};

// The TNC's own messages, matched at the start of a line (the disconnect
// also within one): the TNC-2's, and the form other firmwares print.
constexpr Words kMessages[] = {
    {"*** CONNECTED to", TncMessage::connect},
    {"*** CONNECTED To", TncMessage::connect},  // "*** CONNECTED To Station CALL"
    {"*** DISCONNECTED", TncMessage::disconnect},
    // A station lost on the air: the disconnect follows on the next line.
    {"*** retry count exceeded\r*** DISCONNECTED", TncMessage::disconnect},
    {"*** retry count exceeded\r\n*** DISCONNECTED", TncMessage::disconnect},
    {"cmd:", TncMessage::prompt},
};
// The TNC's command prompt, which may follow the disconnect message.
constexpr std::string_view kPrompt = "cmd:";
// What may stand after the disconnect words on their own line ("fm CALL", a
// time stamp).
constexpr size_t kRestOfLine = 80;
// That rest is text: a control byte there is data of a transfer.
bool printable(uint8_t b) { return b >= ' ' && b < 127; }

constexpr uint8_t kEtx = 3;

bool lineEnd(uint8_t b) { return b == '\r' || b == '\n'; }

// The sign of a multi-stream TNC's stream tag ("|A"): printable, no letter,
// digit, blank or star.
bool streamSign(uint8_t b) {
  const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  return b > ' ' && b < 127 && b != '*' && !alnum;
}

// `text` from its first byte against the messages, or against the
// disconnect alone.
TncMessage matchWords(std::string_view text, bool disconnectOnly) {
  std::string_view words = text;
  if (!words.empty() && streamSign(uint8_t(words[0]))) {
    if (words.size() == 1) return TncMessage::partial;
    if (words[1] < 'A' || words[1] > 'Z') return TncMessage::none;
    words.remove_prefix(2);
  }
  bool partial = false;
  for (const Words& m : kMessages) {
    if (disconnectOnly && m.message != TncMessage::disconnect) continue;
    if (words.size() >= m.text.size() && words.starts_with(m.text)) return m.message;
    if (m.text.starts_with(words)) partial = true;
  }
  return partial ? TncMessage::partial : TncMessage::none;
}

}  // namespace

TncMessage matchTncMessage(std::string_view line) { return matchWords(line, false); }

void TextCarrierLink::open(const std::string& settings) {
  // The carrier is the TNC's, not the port's: reopening at another speed
  // ends no connection.
  queue_.clear();
  readable_ = 0;
  line_.clear();
  lineStart_ = true;
  dropPending_ = dropUnreported_ = false;
  inner_.open(settings);
}

void TextCarrierLink::close() {
  inner_.close();
  queue_.clear();
  readable_ = 0;
  line_.clear();
  lineStart_ = true;
  dropPending_ = dropUnreported_ = false;
}

void TextCarrierLink::service() {
  inner_.service();
  pull();
  settle(clock_.monotonicSeconds());
}

int TextCarrierLink::bytesWaiting() {
  if (readable_ == 0) {
    pull();
    settle(clock_.monotonicSeconds());
  }
  return int(readable_);
}

uint8_t TextCarrierLink::readByte() {
  if (readable_ == 0) throw std::logic_error("readByte on an empty link queue");
  const uint8_t b = queue_.front();
  queue_.pop_front();
  --readable_;
  return b;
}

bool TextCarrierLink::write(std::string_view bytes) {
  if (!inner_.write(bytes)) return false;
  for (char c : bytes) {
    etxRun_ = uint8_t(c) == kEtx ? etxRun_ + 1 : 0;
    if (etxRun_ >= 3) commandMode_ = true;
  }
  if (commandMode_ && dropPending_) {
    dropPending_ = false;
    carrier_ = false;
    lineStart_ = atLineStartAfterDisconnect();
    release();
  }
  return true;
}

bool TextCarrierLink::dcd() {
  if (source_ == CarrierSource::dcd) {
    const bool on = inner_.dcd();
    if (on) connectAt_ = -1;
    return on;
  }
  if (dropPending_) {
    pull();
    settle(clock_.monotonicSeconds());
  }
  if (dropUnreported_) {
    // The message becomes readable once the carrier has been seen gone, so
    // that a reader never takes it for data of the transfer it ended.
    dropUnreported_ = false;
    release();
  }
  return inner_.isOpen() && carrier_;
}

bool TextCarrierLink::connectWithoutDcd(double seconds) {
  if (source_ != CarrierSource::dcd || connectAt_ < 0 || connectWithoutDcdTold_) return false;
  if (inner_.dcd()) {
    connectAt_ = -1;
    return false;
  }
  if (clock_.monotonicSeconds() - connectAt_ < seconds) return false;
  connectWithoutDcdTold_ = true;
  return true;
}

double TextCarrierLink::connectWithoutDcdAt(double seconds) const {
  if (source_ != CarrierSource::dcd || connectAt_ < 0 || connectWithoutDcdTold_) return WaitSet::kNever;
  return connectAt_ + seconds;
}

void TextCarrierLink::addWaits(WaitSet& w) {
  if (queue_.size() < kReceiveLimit) inner_.addWaits(w);
  if (std::exchange(released_, false)) w.wakeAt(0);
  if (readable_ == queue_.size()) return;
  if (dropPending_)
    w.wakeAt(lastArrival_ + kSilence);
  else if (dropUnreported_)
    w.wakeAt(lastArrival_ + kSilence + kHoldLimit);
  else
    w.wakeAt(lastArrival_ + kHoldLimit);
}

void TextCarrierLink::pull() {
  if (!inner_.isOpen()) return;
  const double now = clock_.monotonicSeconds();
  while (queue_.size() < kReceiveLimit && inner_.bytesWaiting() > 0) take(inner_.readByte(), now);
}

void TextCarrierLink::take(uint8_t b, double now) {
  queue_.push_back(b);
  lastArrival_ = now;
  if (dropPending_) {
    if (afterDisconnect(b)) return;
    // More than the TNC prints after its message: the words were data, and
    // the transfer goes on with every byte.
    dropPending_ = false;
    readable_ = queue_.size() - 1;
  }
  // Within a line only a disconnect counts, and only while there is a
  // connection to end.
  const bool midLineWatched = source_ == CarrierSource::text && carrier_;
  auto match = [&] {
    return lineStart_ ? matchTncMessage(line_) : midLineWatched ? matchWords(line_, true) : TncMessage::none;
  };
  // Held only where the carrier depends on it; the message of a carrier
  // just gone stays held with it.
  auto hold = [&] {
    if (source_ == CarrierSource::dcd)
      release();
    else if (!dropUnreported_)
      release(line_.size());
  };
  if (lineEnd(b)) {
    // Within a message of two lines the line end is held with it.
    line_ += char(b);
    if (line_.size() > 1 && match() == TncMessage::partial) return hold();
    release();
    line_.clear();
    lineStart_ = true;
    return;
  }
  // Most bytes of a line begin nothing: passed on at once.
  if (!lineStart_ && line_.empty() && !(midLineWatched && (b == '*' || streamSign(b)))) return release();
  line_ += char(b);
  for (;;) {
    const TncMessage message = match();
    if (message == TncMessage::partial) return hold();
    if (message != TncMessage::none) return onMessage(message, now);
    // The first byte is data; the words may still begin after it, on a new
    // line when it ended one.
    lineStart_ = lineEnd(uint8_t(line_[0]));
    line_.erase(0, 1);
    if (line_.empty()) return release();
  }
}

void TextCarrierLink::onMessage(TncMessage message, double now) {
  if (!dropUnreported_) release(line_.size());  // what stands before it on the line is data
  lineStart_ = message == TncMessage::prompt;
  line_.clear();
  if (message == TncMessage::connect) {
    carrier_ = true;
    commandMode_ = false;
    connectAt_ = now;
  } else if (message == TncMessage::disconnect) {
    connectAt_ = -1;
    if (source_ == CarrierSource::text && carrier_ && !commandMode_) {
      dropPending_ = true;
      after_ = After::restOfLine;
      afterCount_ = 0;
      return;
    }
    carrier_ = false;
  }
  release();
}

bool TextCarrierLink::afterDisconnect(uint8_t b) {
  if (after_ == After::restOfLine) {
    if (lineEnd(b)) {
      after_ = After::lineEnd;
      return true;
    }
    return printable(b) && ++afterCount_ <= kRestOfLine;
  }
  if (after_ == After::lineEnd) {
    if (lineEnd(b)) return true;
    after_ = After::prompt;
    afterCount_ = 0;
  }
  if (afterCount_ < kPrompt.size() && b == uint8_t(kPrompt[afterCount_])) {
    ++afterCount_;
    return true;
  }
  lineStart_ = atLineStartAfterDisconnect();
  line_.clear();
  return false;
}

// After a line end or after the whole prompt, the next byte begins a line.
bool TextCarrierLink::atLineStartAfterDisconnect() const {
  return after_ == After::lineEnd ||
         (after_ == After::prompt && (afterCount_ == 0 || afterCount_ == kPrompt.size()));
}

void TextCarrierLink::settle(double now) {
  if (readable_ == queue_.size()) return;
  if (dropPending_) {
    if (now - lastArrival_ < kSilence) return;
    dropPending_ = false;
    carrier_ = false;
    dropUnreported_ = true;
    lineStart_ = atLineStartAfterDisconnect();
    return;
  }
  if (dropUnreported_) {
    // Nobody asked for the carrier: the terminal shows the message all the same.
    if (now - lastArrival_ < kSilence + kHoldLimit) return;
    dropUnreported_ = false;
  } else {
    if (now - lastArrival_ < kHoldLimit) return;
    // A line that began like a message and stopped there is data.
    lineStart_ = !line_.empty() && lineEnd(uint8_t(line_.back()));
    line_.clear();
  }
  release();
}

}  // namespace nodus
