// The AX.25 frame codec: shifted address bytes with the extension bit, the
// control byte of each frame type, and the checks that keep a damaged frame
// from the air out of the data link.
#include "tnc/ax25/ax25_frame.h"

#include "tnc/ax25/callsign.h"

namespace nodus {

namespace {
// Converts AX.25 frames between bytes and Ax25Frame, and builds answers and monitor text from the
// decoded form. Encoding and decoding share the two control tables, so a type added there is known
// to both and to controlText. The bytes alone do not tell modulo 8 from modulo 128, so decodeAx25
// asks its caller through extendedFor once the addresses are read. No state is kept between calls.
constexpr size_t kAddressBytes = 7;
// The P/F bit of a one-byte control field; modulo 128 frames carry it in bit 0 of their second
// byte instead.
constexpr uint8_t kPf = 0x10;

struct UFrame {
  Ax25Type type;
  uint8_t control;  // without the P/F bit
  const char* name;
};
constexpr UFrame kUFrames[] = {
    {Ax25Type::SABM, 0x2F, "SABM"}, {Ax25Type::SABME, 0x6F, "SABME"}, {Ax25Type::UA, 0x63, "UA"},
    {Ax25Type::DISC, 0x43, "DISC"}, {Ax25Type::DM, 0x0F, "DM"},       {Ax25Type::FRMR, 0x87, "FRMR"},
    {Ax25Type::UI, 0x03, "UI"},     {Ax25Type::XID, 0xAF, "XID"},     {Ax25Type::TEST, 0xE3, "TEST"}};

struct SFrame {
  Ax25Type type;
  uint8_t bits;  // bits 2-3 of the control byte
  const char* name;
};
constexpr SFrame kSFrames[] = {{Ax25Type::RR, 0, "RR"},
                               {Ax25Type::RNR, 1, "RNR"},
                               {Ax25Type::REJ, 2, "REJ"},
                               {Ax25Type::SREJ, 3, "SREJ"}};

bool callCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Shifting each character left leaves bit 0 clear, which says that more address bytes follow; only
// the SSID byte of the last address sets it. SSID 1 with the flag clear gives 0x62, or 0x63 when
// last. A call over six characters is cut, a shorter one padded with spaces.
void putAddress(std::string& out, const Ax25Address& a, bool last) {
  for (size_t i = 0; i < 6; ++i) out += char((i < a.call.size() ? a.call[i] : ' ') << 1);
  out += char(0x60 | (a.flag ? 0x80 : 0) | ((a.ssid & 0x0F) << 1) | (last ? 1 : 0));
}

bool getAddress(std::string_view b, Ax25Address& a) {
  a.call.clear();
  bool padding = false;
  for (size_t i = 0; i < 6; ++i) {
    const uint8_t raw = uint8_t(b[i]);
    // A set bit 0 here would end the address field in the middle of a call.
    if (raw & 1) return false;
    const char c = char(raw >> 1);
    if (c == ' ') {
      padding = true;
    } else if (padding || !callCharacter(c)) {
      return false;
    } else {
      a.call += c;
    }
  }
  const uint8_t s = uint8_t(b[6]);
  a.ssid = (s >> 1) & 0x0F;
  a.flag = (s & 0x80) != 0;
  return !a.call.empty();
}

}  // namespace

std::string controlText(const Ax25Frame& f) {
  std::string s;
  if (f.type == Ax25Type::I) {
    s = "I S" + std::to_string(f.ns) + " R" + std::to_string(f.nr);
  } else {
    for (const SFrame& x : kSFrames)
      if (x.type == f.type) s = std::string(x.name) + " R" + std::to_string(f.nr);
    for (const UFrame& x : kUFrames)
      if (x.type == f.type) s = x.name;
  }
  // The same bit reads as poll in a command and final in a response, as in "RR R3 F".
  if (f.pf) s += f.command ? " P" : " F";
  return s;
}

// The flag is left out, since it differs between frames of the same station.
bool sameStation(const Ax25Address& a, const Ax25Address& b) { return a.call == b.call && a.ssid == b.ssid; }

std::optional<Ax25Address> parseCall(std::string_view text) {
  // Must come before the conversion below, as std::stoi throws on text that is not a number.
  if (!callProblem(text).empty()) return std::nullopt;
  const std::string call = normalCall(text);
  const size_t dash = call.find('-');
  Ax25Address a;
  a.call = call.substr(0, dash);
  if (dash != std::string::npos) a.ssid = std::stoi(call.substr(dash + 1));
  return a;
}

// SSID 0 has no suffix. AgwServer looks up its registered calls by this text, so its form is also
// a key.
std::string callText(const Ax25Address& a) {
  return a.ssid == 0 ? a.call : a.call + "-" + std::to_string(a.ssid);
}

std::string encodeAx25(const Ax25Frame& f) {
  std::string out;
  Ax25Address dest = f.dest, source = f.source;
  // The C bits are set opposite to each other from f.command, on copies; whatever flags the caller
  // left in dest and source are ignored. The digipeaters keep theirs.
  dest.flag = f.command;
  source.flag = !f.command;
  putAddress(out, dest, false);
  putAddress(out, source, f.digis.empty());
  for (size_t i = 0; i < f.digis.size(); ++i) putAddress(out, f.digis[i], i + 1 == f.digis.size());
  const uint8_t pf = f.pf ? kPf : 0;
  // Modulo 128: N(S) or the S bits in the first byte, N(R) and P/F in the second.
  const auto numbered = [&](uint8_t low) {
    if (f.extended) {
      out += char(low);
      out += char((f.nr & 0x7F) << 1 | (f.pf ? 1 : 0));
    } else {
      out += char((f.nr & 7) << 5 | pf | low);
    }
  };
  if (f.type == Ax25Type::I) {
    numbered(uint8_t((f.ns & (f.extended ? 0x7F : 7)) << 1));
    out += char(f.pid);
  } else {
    for (const SFrame& x : kSFrames)
      if (x.type == f.type) numbered(uint8_t(x.bits << 2 | 1));
    // These types keep a single control byte even when f.extended is set.
    for (const UFrame& x : kUFrames)
      if (x.type == f.type) out += char(x.control | pf);
    if (f.type == Ax25Type::UI) out += char(f.pid);
  }
  out += f.info;
  return out;
}

Ax25Error decodeAx25(std::string_view b, Ax25Frame& out, const Ax25ExtendedFor& extendedFor) {
  // Filled in here and moved to `out` only at the end, so a refused frame leaves the caller's
  // untouched.
  Ax25Frame f;
  // Addresses: destination, source, digipeaters; the last has bit 0 set.
  size_t at = 0;
  std::vector<Ax25Address> addresses;
  for (;;) {
    if (b.size() < at + kAddressBytes) return Ax25Error::tooShort;
    Ax25Address a;
    if (!getAddress(b.substr(at, kAddressBytes), a)) return Ax25Error::badAddress;
    addresses.push_back(a);
    const bool last = uint8_t(b[at + 6]) & 1;
    at += kAddressBytes;
    if (last) break;
    // Reached only when the last address read did not end the field, so a full path of digipeaters
    // still passes.
    if (addresses.size() == 2 + kAx25MaxDigis) return Ax25Error::badAddress;
  }
  if (addresses.size() < 2) return Ax25Error::badAddress;
  f.dest = addresses[0];
  f.source = addresses[1];
  f.digis.assign(addresses.begin() + 2, addresses.end());
  // Both C bits alike is the old version 1 form: taken as a command.
  f.command = f.dest.flag || !f.source.flag;
  if (b.size() <= at) return Ax25Error::tooShort;
  const uint8_t c = uint8_t(b[at++]);
  f.pf = (c & kPf) != 0;
  f.nr = c >> 5;
  // U frames have one control byte in either modulo, so they are not asked about. The callback
  // sees the addresses and the command bit, but the type is not set yet; without a callback the
  // frame is read as modulo 8.
  if ((c & 3) != 3 && extendedFor && extendedFor(f)) {
    if (b.size() <= at) return Ax25Error::tooShort;
    const uint8_t c2 = uint8_t(b[at++]);
    f.extended = true;
    f.pf = (c2 & 1) != 0;
    f.nr = c2 >> 1;
    // In an extended S frame the upper four bits of the first byte must be zero.
    if ((c & 1) == 1 && (c & 0xF0) != 0) return Ax25Error::badControl;
  }
  bool known = false;
  bool hasPid = false, hasInfo = false;
  if ((c & 1) == 0) {
    f.type = Ax25Type::I;
    f.ns = (c >> 1) & (f.extended ? 0x7F : 7);
    known = hasPid = hasInfo = true;
  } else if ((c & 3) == 1) {
    for (const SFrame& x : kSFrames)
      if (x.bits == ((c >> 2) & 3)) f.type = x.type, known = true;
  } else {
    // The top three bits belong to the type here, not to an N(R).
    f.nr = 0;
    for (const UFrame& x : kUFrames)
      if (x.control == (c & ~kPf)) f.type = x.type, known = true;
    hasPid = f.type == Ax25Type::UI;
    hasInfo = hasPid || f.type == Ax25Type::FRMR || f.type == Ax25Type::XID || f.type == Ax25Type::TEST;
  }
  if (!known) return Ax25Error::badControl;
  if (hasPid) {
    if (b.size() <= at) return Ax25Error::tooShort;
    f.pid = uint8_t(b[at++]);
  }
  if (b.size() - at > kAx25MaxInfo) return Ax25Error::tooLong;
  // Bytes after a frame that carries no information field refuse the whole frame, rather than
  // being dropped.
  if (!hasInfo && b.size() > at) return Ax25Error::tooLong;
  f.info = b.substr(at);
  out = std::move(f);
  return Ax25Error::none;
}

std::vector<Ax25Address> reversedPath(const std::vector<Ax25Address>& digis) {
  std::vector<Ax25Address> path(digis.rbegin(), digis.rend());
  // On the way back no digipeater has repeated the frame yet.
  for (Ax25Address& d : path) d.flag = false;
  return path;
}

// Copies the poll bit into the final bit and returns by the reverse path. N(R), the modulo and any
// information are not taken from f, so a caller that needs them sets them afterwards.
Ax25Frame answerTo(const Ax25Frame& f, Ax25Type type) {
  Ax25Frame a;
  a.dest = f.source;
  a.dest.flag = false;
  a.source = f.dest;
  a.source.flag = false;
  a.digis = reversedPath(f.digis);
  a.command = false;
  a.type = type;
  a.pf = f.pf;
  return a;
}

bool asksForAnswer(const Ax25Frame& f) {
  if (!f.command) return false;
  switch (f.type) {
    case Ax25Type::SABM:
    case Ax25Type::SABME:
    case Ax25Type::DISC:
      return true;
    case Ax25Type::I:
    case Ax25Type::RR:
    case Ax25Type::RNR:
    case Ax25Type::REJ:
    case Ax25Type::SREJ:
      return f.pf;
    default:
      return false;
  }
}

std::string monitorLine(const Ax25Frame& f) {
  std::string s = callText(f.source) + ">" + callText(f.dest);
  // Only the last digipeater that repeated the frame gets the star: with C and D done and E to
  // come, the path reads ",C,D*,E".
  size_t repeated = 0;
  for (size_t i = 0; i < f.digis.size(); ++i)
    if (f.digis[i].flag) repeated = i + 1;
  for (size_t i = 0; i < f.digis.size(); ++i) {
    s += "," + callText(f.digis[i]);
    if (i + 1 == repeated) s += "*";
  }
  s += " <" + controlText(f) + ">:";
  // The information is appended as received, control characters included.
  if (f.type == Ax25Type::I || f.type == Ax25Type::UI) s += f.info;
  return s;
}

}  // namespace nodus
