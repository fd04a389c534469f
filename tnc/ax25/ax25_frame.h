// AX.25 frames as they go over the air: the address field with SSIDs, the
// command/response and has-been-repeated bits and up to eight digipeaters,
// the control field of I, S and U frames modulo 8 or 128, the PID and the I
// field.
// Pure codec: bytes to a frame (or why they are none) and back, and the
// line a TNC-2 shows for a frame it hears.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nodus {

struct Ax25Address {
  std::string call;   // 1-6 capitals and digits
  int ssid = 0;       // 0-15
  bool flag = false;  // C bit of the destination and source, H bit of a digipeater
};

bool sameStation(const Ax25Address& a, const Ax25Address& b);
// A call as tnc/ax25/callsign.h takes it ("IW2ABC-5", small letters too), or
// nothing.
std::optional<Ax25Address> parseCall(std::string_view text);
// The call as a TNC-2 writes it: no "-0".
std::string callText(const Ax25Address& a);

enum class Ax25Type : uint8_t { I, RR, RNR, REJ, SREJ, SABM, SABME, UA, DISC, DM, FRMR, UI, XID, TEST };

struct Ax25Frame {
  Ax25Address dest, source;
  std::vector<Ax25Address> digis;  // in path order
  bool command = true;             // destination C bit 1, source C bit 0
  Ax25Type type = Ax25Type::UI;
  int ns = 0, nr = 0;     // modulo 8, or 128 when extended
  bool extended = false;  // I and S frames of a modulo-128 link: two control bytes
  bool pf = false;        // poll in a command, final in a response
  uint8_t pid = 0xF0;     // I and UI only
  std::string info;
};

constexpr size_t kAx25MaxDigis = 8;
// N1: the largest I field taken from the air.
constexpr size_t kAx25MaxInfo = 256;
constexpr uint8_t kAx25NoLayer3 = 0xF0;

enum class Ax25Error { none, tooShort, tooLong, badAddress, badControl };

std::string encodeAx25(const Ax25Frame& f);
// Fills out only when the bytes are a well-formed frame. The bytes do not say
// whether a frame is modulo 128: `extendedFor` is asked with the addresses
// decoded (a link running modulo 128 knows its two stations).
using Ax25ExtendedFor = std::function<bool(const Ax25Frame& addressed)>;
Ax25Error decodeAx25(std::string_view bytes, Ax25Frame& out, const Ax25ExtendedFor& extendedFor = {});

// The digipeaters of a frame in the order its answer takes them, none
// marked as repeated.
std::vector<Ax25Address> reversedPath(const std::vector<Ax25Address>& digis);
// A response of `type` to `f`, from the call it was sent to, back the way it
// came, with the final bit answering its poll.
Ax25Frame answerTo(const Ax25Frame& f, Ax25Type type);
// A command that must be answered (DM) even where no link takes it: a call,
// a DISC, or a polled I or S frame.
bool asksForAnswer(const Ax25Frame& f);

// The control field as the monitor names it: "I S2 R5 P", "RR R5 F", "SABM P".
std::string controlText(const Ax25Frame& f);
// "FROM>TO,DIGI1*,DIGI2 <I S2 R5 P>:" and the text, as MONitor ON shows a
// frame; the star marks the last digipeater that has repeated it.
std::string monitorLine(const Ax25Frame& f);

}  // namespace nodus
