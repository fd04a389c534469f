// nodus-tnc's loop: the software TNC served to one client at a time over a
// TCP stream, an RFC 2217 port or a pseudo-terminal, with the TNC staying
// switched on while no client is there, as a TNC whose cable is unplugged.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/link/allow_list.h"
#include "platform/link/rfc2217_server.h"
#include "platform/link/served_port.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus {

struct ServeLog {
  bool verbose = false;
  // One line to stderr; `detail` lines only with -v.
  void line(const std::string& text) const;
  void detail(const std::string& text) const {
    if (verbose) line(text);
  }
};

// The operator's limits on a socket's clients (--allow, --idle).
struct ServeLimits {
  AllowList allow;  // empty: any client
  double idle = 0;  // seconds without a byte from the client; 0: no limit
};

class TncService {
 public:
  // Bytes held for the client or for the TNC before reading stops.
  static constexpr size_t kHeld = 16384;
  // How long the end waits for the connection on the air to go.
  static constexpr double kHangUpWait = 10;

  // Listens at once (a port in use throws Failure). A pty serves from the
  // start; a socket once a client comes; no port: the TNC runs for the
  // station's other users alone.
  TncService(SoftwareTnc& tnc, Clock& clock, const std::optional<ServeAt>& at, ServeLog log,
             ServeLimits limits = {});
  ~TncService();

  // Serves until a termination signal, then ends the connection on the air;
  // `alongside` runs in every pass and adds what its rest must wait for.
  void run(const std::function<void(WaitSet&)>& alongside = {});
  // One pass without resting: what is ready moves. Returns what the rest
  // that follows must wait for.
  WaitSet pass();
  // The TCP port listened on (a port of 0 took a free one).
  int port() const { return listener_ ? listener_->port() : 0; }

 private:
  void acceptClient();
  // The client is let go; what it wrote and the TNC did not take is dropped.
  void dropClient(const std::string& why);
  // A client that closed while its bytes were held back.
  bool clientLeft() const;
  // Bytes a closed client left in its socket, read and counted.
  size_t drainClient();
  bool reading() const;
  // True when it read something.
  bool readClient();
  void feedTnc();
  void readTnc();
  bool clearToSend();
  // The client asked for a pause (FLOWCONTROL-SUSPEND) or dropped its RTS.
  bool clientHoldsOff() const;
  void followLines();
  void writeClient();

  SoftwareTnc& tnc_;
  Clock& clock_;
  ServeAt at_;
  ServeLog log_;
  ServeLimits limits_;
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<PtyPort> pty_;
  Rfc2217Server telnet_;

  int client_ = -1;
  std::string clientName_;
  double heardAt_ = 0;    // the client's last byte, or its arrival
  std::string toClient_;  // on the wire's terms (escaped for RFC 2217)
  std::string toTnc_;     // data the TNC has not taken yet
  bool radioUp_ = false;
  std::string peer_;
};

}  // namespace nodus
