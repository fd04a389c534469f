// What the in-process benchmarks run the program's routines on: the real
// clock, files and shell, an in-memory link and the real descriptor link on a
// socket pair, each with its far end held by the benchmark.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "core/nodus.h"
#include "dos/dos_shell.h"
#include "harness.h"
#include "platform/link/fd_link.h"

namespace nodus::bench {

// A link with no device: what the peer delivers is read back at once, and
// what the program writes reaches the peer when the link is serviced, as
// with a device's output queue.
class MemoryLink final : public SerialLink {
 public:
  // Called with the bytes the program wrote since the last call.
  std::function<void(std::string_view)> onWritten;
  // Called when the program finds the queue empty: the peer may deliver more.
  std::function<void()> onEmpty;
  void deliver(std::string_view bytes) { in_.append(bytes); }

  void open(const std::string&) override { open_ = true; }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  void service() override;
  int bytesWaiting() override;
  uint8_t readByte() override;
  bool write(std::string_view bytes) override;
  // A TNC that is on and connected.
  bool cts() override { return true; }
  bool dcd() override { return true; }
  // The peer delivers whenever asked: a rest on this link never sleeps.
  void addWaits(WaitSet& w) override { w.wakeAt(0); }

 private:
  bool open_ = true;
  std::string in_, out_;
  size_t head_ = 0;
};

// The real descriptor link of the serial device and RFC 2217 links, on a
// socket pair whose far end the benchmark holds: real reads, real polls,
// the real clear-to-send wait, with the modem lines set by the benchmark.
class SocketLink final : public FdLink {
 public:
  // Opened at once; open() after close() makes a fresh pair.
  explicit SocketLink(Clock& clock);
  ~SocketLink() override { close(); }
  void open(const std::string& settings) override;
  // The far end: what is written here arrives at the program.
  int device() const { return device_; }
  bool ctsOn = true, dcdOn = false;

 private:
  void received(const char* bytes, size_t size) override { queueReceived(bytes, size); }
  bool lineCts() override { return ctsOn; }
  bool lineDcd() override { return dcdOn; }
  void released() override;
  int device_ = -1;
};

// The screen and keyboard a benchmark runs on, and how keys are typed there.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual Console& console() = 0;
  virtual void type(const std::string& keys) = 0;
};

// One program context on a fresh drive C:.
struct Rig {
  Rig(SerialLink& link, Console& con, Clock& clock);
  ~Rig();

  TempDir dir;
  std::unique_ptr<DosFiles> files;
  std::unique_ptr<DosShell> shell;
  std::unique_ptr<Nodus> n;
  // Host path of a file on drive C:.
  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
};

// Deterministic file content of any size, every byte value present.
std::string sampleContent(size_t size);
void writeHostFile(const std::string& path, const std::string& data);
std::string readHostFile(const std::string& path);

}  // namespace nodus::bench
