// nodus-tnc's AGWPE port: the listening socket and its clients' sockets
// around the AGWPE server of tnc/, which answers them on the station's own
// channel beside the TNC-2 and its program.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/link/allow_list.h"
#include "platform/link/served_port.h"
#include "platform/wait_set.h"
#include "tnc/agw/agw_server.h"
#include "tncd/serve_log.h"

namespace nodus {

class AgwService {
 public:
  // Listens at once (a port in use throws Failure); takes the clients
  // `allow` lets in (empty: any).
  AgwService(AgwServer& server, const ServeAt& at, ServeLog log, AllowList allow = {});
  AgwService(const AgwService&) = delete;
  AgwService& operator=(const AgwService&) = delete;

  // One pass without resting at `now`: clients come, their requests are
  // answered, what waits for them is written; the rest's share is added to
  // `w`.
  void pass(double now, WaitSet& w);
  // Every client goes (at the end of the program).
  void closeAll(double now);
  int port() const { return listener_.port(); }
  size_t clients() const { return clients_.size(); }

 private:
  struct Peer {
    ServedClient client;
    int id;
    std::string name;
  };

  void accept();
  // False when the client went.
  bool read(Peer& p, double now);
  // False with `why` when its stream broke.
  bool write(Peer& p, double now, std::string& why);
  void drop(Peer& p, const std::string& why, double now);

  AgwServer& server_;
  ServeLog log_;
  AllowList allow_;
  TcpListener listener_;
  std::vector<Peer> clients_;
};

}  // namespace nodus
