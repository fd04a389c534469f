// The bytes between a served port's client and the TNC: the client's bytes
// held until the TNC takes them, the TNC's output held until the client
// does, both bounded; for an RFC 2217 client the Telnet on the way and the
// TNC's CTS and DCD as its modem lines. No descriptor: bytes in, bytes out.
#pragma once
#include <string>
#include <string_view>

#include "platform/link/rfc2217_server.h"
#include "tnc/tnc2/software_tnc.h"
#include "tncd/serve_log.h"

namespace nodus {

class TncPump {
 public:
  // Bytes held for the client or for the TNC before reading stops.
  static constexpr size_t kHeld = 16384;

  // `telnet`: the client speaks RFC 2217.
  TncPump(SoftwareTnc& tnc, bool telnet, ServeLog log);

  // A client came: the Telnet negotiation and the modem lines go first.
  void start();
  // The client is gone: what was held for it is dropped.
  void stop();
  // Whether the client's bytes are taken now.
  bool reading() const;
  // Bytes from the client (on the wire's terms).
  void fromClient(std::string_view bytes);
  // The client's bytes into the TNC while it is clear to send and has room.
  void feedTnc();
  // The TNC's output for the client, while the client takes it.
  void readTnc();
  // The radio side and the connection, logged as they change, and the
  // modem lines told to an RFC 2217 client.
  void followLines();
  // What waits for the client, and how much of it went.
  std::string_view toClient() const { return toClient_; }
  void sent(size_t n) { toClient_.erase(0, n); }
  // The TNC holds output the client would take now: the rest should not wait.
  bool moreFromTnc();
  // The client's bytes the TNC holds back, kHeld or more of them.
  bool heldBack() const { return toTnc_.size() >= kHeld; }
  // Drops the client's bytes that have not gone on the air, here and in the
  // TNC; returns how many.
  size_t dropUnsent();

 private:
  // The client asked for a pause (FLOWCONTROL-SUSPEND) or dropped its RTS.
  bool clientHoldsOff() const;
  bool clearToSend();

  SoftwareTnc& tnc_;
  bool telnet_;
  ServeLog log_;
  Rfc2217Server server_;
  bool client_ = false;
  std::string toClient_;  // on the wire's terms (escaped for RFC 2217)
  std::string toTnc_;     // data the TNC has not taken yet
  bool radioUp_ = false;
  std::string peer_;
};

}  // namespace nodus
