// Where a program serves a port to another one: a listening TCP socket that
// takes one client at a time, or a pseudo-terminal whose far end appears at
// a path, and the text that names which ("rfc2217://", "tcp://", "pty:",
// "agw://"), and the client's end of either, read and written without
// blocking.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace nodus {

struct ServeAt {
  enum class Kind { rfc2217, tcp, pty, agw };
  Kind kind = Kind::tcp;
  std::string host;  // 127.0.0.1 when the text gives none
  int port = 0;
  std::string path;  // of a pseudo-terminal
};

// "rfc2217://[ADDR:]PORT", "tcp://[ADDR:]PORT" (an IPv6 address in
// brackets; port 0 for any free one), "agw://[ADDR][:PORT]" (AGWPE's port
// 8000 unless given) or "pty:PATH"; false for anything else.
bool parseServeAt(const std::string& text, ServeAt& at);

class TcpListener {
 public:
  // Listens at once; a port in use or an address not of this machine throws
  // Failure. Port 0 takes a free one (port() tells which).
  TcpListener(const std::string& host, int port);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }
  // A waiting client as a non-blocking socket with keepalive, -1 when none
  // waits; `peer` gets its address and port, `host` the address alone.
  int accept(std::string& peer, std::string& host);
  // Whether only this machine can reach the port (a loopback address).
  bool loopbackOnly() const { return loopback_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool loopback_ = false;
};

class PtyPort;

// One client of a served port: a connected socket (owned, closed with it),
// or a pseudo-terminal's near end (borrowed from its PtyPort).
class ServedClient {
 public:
  enum class Read { data, none, closed, failed };

  ServedClient() = default;
  // A socket from TcpListener::accept, or -1 for no client.
  explicit ServedClient(int socket) : fd_(socket), owned_(true), socket_(true) {}
  // A pseudo-terminal's near end: never closed here.
  explicit ServedClient(const PtyPort& pty);
  ~ServedClient() { close(); }
  ServedClient(ServedClient&& other) noexcept { *this = std::move(other); }
  ServedClient& operator=(ServedClient&& other) noexcept;
  ServedClient(const ServedClient&) = delete;
  ServedClient& operator=(const ServedClient&) = delete;

  bool present() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Up to `most` bytes appended to `into`: data; none when nothing waits
  // (a pseudo-terminal with nobody at its far end reads so too); closed at
  // the end of the stream; failed with `why`.
  Read read(std::string& into, size_t most, std::string& why);
  // As much of `bytes` as the descriptor takes now (0 when it takes none);
  // -1 with `why` when the stream broke. A socket's broken pipe is no signal.
  long write(std::string_view bytes, std::string& why);
  // Whether the far end hung up, without reading what it sent.
  bool hungUp() const;
  // Reads what waits and counts it, at most `most` bytes, for a client let
  // go while still sending.
  size_t drain(size_t most);
  // The socket closed; a pseudo-terminal only forgotten.
  void close();

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool socket_ = false;
};

class PtyPort {
 public:
  // Makes the pseudo-terminal in raw mode and the symbolic link at `path`
  // to its far end; throws Failure when either cannot be made, or when
  // something other than a symbolic link is in the way.
  explicit PtyPort(std::string path);
  // Removes the link (if it is still ours) and closes the terminal.
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  // The near end, non-blocking.
  int fd() const { return master_; }
  const std::string& farEnd() const { return farEnd_; }

 private:
  std::string path_;
  std::string farEnd_;
  int master_ = -1;
  // The far end held open, so that the near end never hangs up between two
  // programs and the raw mode stays.
  int held_ = -1;
};

}  // namespace nodus
