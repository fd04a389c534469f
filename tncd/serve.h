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
#include "platform/link/served_port.h"
#include "tnc/tnc2/software_tnc.h"
#include "tncd/serve_log.h"
#include "tncd/tnc_pump.h"

namespace nodus {

// The operator's limits on a socket's clients (--allow, --idle).
struct ServeLimits {
  AllowList allow;  // empty: any client
  double idle = 0;  // seconds without a byte from the client; 0: no limit
};

class TncService {
 public:
  // Listens at once (a port in use throws Failure). A pty serves from the
  // start; a socket once a client comes; no port: the TNC runs for the
  // station's other users alone.
  TncService(SoftwareTnc& tnc, Clock& clock, const std::optional<ServeAt>& at, ServeLog log,
             ServeLimits limits = {});

  // Serves until a termination signal, then ends (end()); `alongside` runs
  // in every pass and adds what its rest must wait for.
  void run(const std::function<void(WaitSet&)>& alongside = {});
  // One pass without resting: what is ready moves. Returns what the rest
  // that follows must wait for.
  WaitSet pass();
  // The end: nobody new, nothing more of the client's for the air, the
  // connection on the air ended (waiting kHangUpWait at most), and the
  // TNC's last words to the client.
  void end();
  // The TCP port listened on (a port of 0 took a free one).
  int port() const { return listener_ ? listener_->port() : 0; }
  // Whether a client holds the TNC.
  bool served() const { return client_.present(); }

 private:
  void acceptClient();
  // The client is let go; what it wrote and the TNC did not take is dropped.
  void dropClient(const std::string& why);
  // A client that closed while its bytes were held back.
  bool clientLeft() const;
  // True when it read something.
  bool readClient();
  void writeClient();

  SoftwareTnc& tnc_;
  Clock& clock_;
  ServeAt at_;
  ServeLog log_;
  ServeLimits limits_;
  std::unique_ptr<TcpListener> listener_;
  std::unique_ptr<PtyPort> pty_;
  TncPump pump_;

  ServedClient client_;
  std::string clientName_;
  double heardAt_ = 0;  // the client's last byte, or its arrival
};

}  // namespace nodus
