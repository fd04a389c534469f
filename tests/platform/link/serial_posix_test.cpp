// The serial device link against a pseudo-terminal: the slave is the device,
// the test plays the TNC on the master side.
#include "platform/link/serial_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/failure.h"
#include "helpers.h"
#include "test_platform.h"

namespace nodus {
namespace {

using test::restOnLink;
using test::waitsOf;

namespace fs = std::filesystem;

// Runs PosixSerialLink on a real kernel terminal. The fixture opens a pseudo-terminal, gives the
// link the slave's path and keeps the master, so a test writes to the master what a device would
// send and reads from it what the link put out. A test makes the link, opens it with a settings
// text, drives service() and compares what arrives at either end. The lock tests also look into a
// temporary folder, where the link leaves a file naming the process that holds the device.
const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

class PtyLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-blocking, so that drainMaster() ends when nothing is waiting instead of stopping the
    // test. O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slavePath = ptsname(master);
    lockDir = test::makeTempFolder("nodus-lock");
    // The lock is named after the last part of the device path: /dev/pts/7 gives LCK..7.
    lockFile = lockDir / ("LCK.." + fs::path(slavePath).filename().string());
  }
  void TearDown() override {
    // The link goes first, while the master and the lock folder are still there for its
    // destructor.
    link.reset();
    if (master >= 0) ::close(master);
    fs::remove_all(lockDir);
  }
  // The new link is built before the old one is destroyed, so a test that makes a second one
  // closes the first beforehand. The returned reference ends with the next call.
  PosixSerialLink& makeLink(const std::string& dir) {
    link = std::make_unique<PosixSerialLink>(slavePath, clock, dir);
    return *link;
  }
  PosixSerialLink& makeLink() { return makeLink(lockDir.string()); }

  // Services the link until done() holds; false after about five seconds.
  bool serviceUntil(const std::function<bool()>& done) {
    // done() runs after each service() and before the rest, so it may collect bytes as it checks;
    // 500 rests of 0.01 s give the limit.
    for (int i = 0; i < 500; ++i) {
      link->service();
      if (done()) return true;
      restOnLink(clock, *link, 0.01, master);
    }
    return false;
  }
  // An empty terminal gives -1 and an end gives 0; both stop the loop, so an empty result can mean
  // either.
  std::string drainMaster() {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    return got;
  }
  std::string takeReceived() {
    std::string got;
    while (link->bytesWaiting() > 0) got.push_back(char(link->readByte()));
    return got;
  }

  // Declared before the link, which is given it, and so destroyed after it.
  SystemClock clock;
  int master = -1;
  std::string slavePath;
  fs::path lockDir, lockFile;
  std::unique_ptr<PosixSerialLink> link;
};

TEST_F(PtyLinkTest, OpensRaw8N1AtTheSpeedOfTheSettings) {
  makeLink().open("com1:4800,n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
  ASSERT_TRUE(link->isOpen());
  // The line settings belong to the terminal and not to a descriptor, so a second open of the
  // slave reads back what the link has set.
  int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(slave, &tio), 0);
  ::close(slave);
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B4800));
  EXPECT_EQ(cfgetispeed(&tio), speed_t(B4800));
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
  // With ICANON bytes would wait for a line end, with ISIG a 0x03 would become a signal, and OPOST
  // could turn LF into CR LF.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  // A pseudo-terminal has no modem lines: a TNC switched on, no connection.
  EXPECT_TRUE(link->cts());
  EXPECT_FALSE(link->dcd());
}

TEST_F(PtyLinkTest, HardwareFlowControlIsTheKernelsOnlyWhileItIsWanted) {
  // The second pass uses the same terminal as the first, so a CRTSCTS left on would show.
  for (bool hardware : {true, false}) {
    makeLink().setHardwareFlow(hardware);
    link->open("com1:9600,n,8,1");
    int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    ::close(slave);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, hardware);
    link->close();
  }
}

TEST_F(PtyLinkTest, BytesPassBothWaysUnchanged) {
  makeLink().open(kSettings);
  std::string out, in;
  // 7 and 256 have no common factor, so every 256 bytes run through all byte values, among them
  // XON, XOFF, Ctrl-C, CR and LF, which a terminal not set raw would act on or change.
  for (int i = 0; i < 30000; ++i) out.push_back(char(i * 7 % 256));
  for (int i = 0; i < 30000; ++i) in.push_back(char(255 - i % 256));

  std::string atTnc, atLink;
  size_t fed = 0;
  for (size_t i = 0; i < out.size(); i += 1000) {
    ASSERT_TRUE(link->write(std::string_view(out).substr(i, 1000)));
    link->service();
    atTnc += drainMaster();
    // The master may take a part or nothing; fed counts what it took, and the wait below sends the
    // remainder.
    ssize_t n = ::write(master, in.data() + fed, std::min<size_t>(1000, in.size() - fed));
    if (n > 0) fed += size_t(n);
    atLink += takeReceived();
  }
  ASSERT_TRUE(serviceUntil([&] {
    atTnc += drainMaster();
    if (fed < in.size()) {
      ssize_t n = ::write(master, in.data() + fed, in.size() - fed);
      if (n > 0) fed += size_t(n);
    }
    atLink += takeReceived();
    // At least, not exactly: a surplus byte ends the wait too, and the comparisons below then find
    // it.
    return atTnc.size() >= out.size() && atLink.size() >= in.size();
  }));
  EXPECT_EQ(atTnc, out);
  EXPECT_EQ(atLink, in);
}

TEST_F(PtyLinkTest, QueuedOutputGoesOutBeforeTheLinkCloses) {
  makeLink().open(kSettings);
  ASSERT_TRUE(link->write("73 de NODUS\r"));
  // No service() comes between write() and close(), so close() itself has to see the queued bytes
  // out.
  link->close();
  EXPECT_FALSE(link->isOpen());
  EXPECT_EQ(drainMaster(), "73 de NODUS\r");
}

TEST_F(PtyLinkTest, FullReceiveQueueLeavesTheRestInTheDevice) {
  makeLink().open(kSettings);
  // A period of 251 does not divide the usual buffer sizes: a lost block of 4096 bytes would shift
  // the pattern by 80 and be noticed.
  auto pattern = [](size_t i) { return char(i % 251); };
  std::string chunk(65536, 0);
  size_t fed = 0;
  auto feed = [&] {
    // Filled anew from fed each time, so the pattern goes on without a gap after a partial write.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern(fed + i);
    ssize_t n = ::write(master, chunk.data(), chunk.size());
    if (n > 0) fed += size_t(n);
    return n > 0;
  };
  for (int i = 0; i < 1000; ++i) {
    bool took = feed();
    link->service();
    // Both must hold: the queue is at its limit and the master takes no more, so the terminal's
    // own buffer is full as well.
    if (!took && link->bytesWaiting() == int(FdLink::kReceiveLimit)) break;
  }
  ASSERT_EQ(link->bytesWaiting(), int(FdLink::kReceiveLimit));
  // Input is still readable, so waiting on the descriptor would end every rest at once.
  EXPECT_TRUE(waitsOf(*link).fds.empty());
  EXPECT_GT(fed, FdLink::kReceiveLimit);  // the rest waits in the device

  size_t taken = 0;
  bool inOrder = true;
  ASSERT_TRUE(serviceUntil([&] {
    while (link->bytesWaiting() > 0) inOrder = inOrder && link->readByte() == uint8_t(pattern(taken++));
    return taken == fed;
  }));
  EXPECT_TRUE(inOrder);
}

struct SpeedCase {
  std::string settings;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.settings; }

class UnusableSpeed : public PtyLinkTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(UnusableSpeed, KeepsTheLinkClosedWithAClearMessage) {
  makeLink();
  const std::string what =
      test::expectFailure(err::illegalFunctionCall, [&] { link->open(GetParam().settings); });
  EXPECT_NE(what.find(GetParam().settings), std::string::npos) << what;
  EXPECT_FALSE(link->isOpen());
  EXPECT_FALSE(fs::exists(lockFile));
  EXPECT_EQ(link->bytesWaiting(), 0);
}

// A number that is no termios speed, zero, an empty field, and the letter O written in place of
// zeros.
INSTANTIATE_TEST_SUITE_P(Speeds, UnusableSpeed,
                         ::testing::Values(SpeedCase{"com1:12345,n,8,1"}, SpeedCase{"com1:0,n,8,1"},
                                           SpeedCase{"com1:,n,8,1"}, SpeedCase{"com1:96OO,n,8,1"}));

TEST_F(PtyLinkTest, DeviceThatDoesNotExistIsReported) {
  link = std::make_unique<PosixSerialLink>("/dev/nodus-no-such-tty", clock, lockDir.string());
  const std::string what = test::expectFailure(err::fileNotFound, [&] { link->open(kSettings); });
  EXPECT_NE(what.find("/dev/nodus-no-such-tty"), std::string::npos) << what;
  EXPECT_FALSE(link->isOpen());
}

// A PID no process can have: Linux gives PIDs below 2^22 (PID_MAX_LIMIT),
// whereas the PID of an ended child could be given again at any time.
constexpr long kNoProcessPid = 1L << 22;

// The PID is right-aligned in ten columns with a newline: 1 gives nine spaces, "1" and the line
// end, 11 characters in all.
std::string lockText(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

struct LockCase {
  const char* name;
  std::function<std::string()> existing;  // content of a lock already there; empty for none
  bool opens;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockFile : public PtyLinkTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockFile, IsTakenWhileOpenAndRefusedWhileItsOwnerLives) {
  std::string existing = GetParam().existing();
  if (!existing.empty()) std::ofstream(lockFile) << existing;
  makeLink();
  if (GetParam().opens) {
    link->open(kSettings);
    EXPECT_TRUE(link->isOpen());
    EXPECT_EQ(test::fileBytes(lockFile), lockText(getpid()));
    link->close();
    EXPECT_FALSE(fs::exists(lockFile));
  } else {
    const std::string what = test::expectFailure(err::deviceUnavailable, [&] { link->open(kSettings); });
    EXPECT_NE(what.find("device locked by PID 1"), std::string::npos) << what;
    EXPECT_FALSE(link->isOpen());
    // A refused open leaves the other process's lock as it was.
    EXPECT_EQ(test::fileBytes(lockFile), existing);
  }
}

// Process 1 runs as long as the system does, so its lock is never stale.
INSTANTIATE_TEST_SUITE_P(
    Locks, LockFile,
    ::testing::Values(LockCase{"none", [] { return std::string(); }, true},
                      LockCase{"staleOfNoLiveProcess", [] { return lockText(kNoProcessPid); }, true},
                      LockCase{"withoutAPid", [] { return std::string("garbage\n"); }, true},
                      LockCase{"heldByALiveProcess", [] { return lockText(1); }, false}));

TEST_F(PtyLinkTest, LockFolderThatCannotBeWrittenLeavesTheDeviceUsable) {
  // The folder "missing" is not created, so no lock can be written there, and the open succeeds
  // without one.
  makeLink((lockDir / "missing").string()).open(kSettings);
  EXPECT_TRUE(link->isOpen());
  ASSERT_TRUE(link->write("ok"));
  std::string atTnc;
  ASSERT_TRUE(serviceUntil([&] { return (atTnc += drainMaster()).size() >= 2; }));
  EXPECT_EQ(atTnc, "ok");
}

TEST_F(PtyLinkTest, VanishingDeviceClosesTheLinkAndReportsOnce) {
  makeLink().open(kSettings);
  ASSERT_TRUE(link->write("before"));
  ::close(master);
  // Keeps TearDown() from closing the number again, which could by then belong to another
  // descriptor.
  master = -1;
  int code = 0;
  // The failure may come from service() or from the rest, so both stand in the try; the first code
  // ends the loop.
  for (int i = 0; i < 500 && code == 0; ++i) {
    try {
      link->service();
      restOnLink(clock, *link, 0.01);
    } catch (const Failure& f) {
      code = f.code;
    }
  }
  EXPECT_EQ(code, err::deviceFault);
  EXPECT_FALSE(link->isOpen());
  EXPECT_FALSE(fs::exists(lockFile));
  EXPECT_NO_THROW(link->service());
  EXPECT_EQ(link->bytesWaiting(), 0);
  EXPECT_FALSE(link->cts());
  EXPECT_FALSE(link->dcd());
  EXPECT_TRUE(waitsOf(*link).fds.empty());
  test::expectFailure(err::deviceUnavailable, [&] { link->write("after"); });
}

}  // namespace
}  // namespace nodus
