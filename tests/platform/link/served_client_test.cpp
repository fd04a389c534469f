// A served port's client end on a socket pair: reads of data, of nothing
// and of the end; a write to a client gone is an error, not a signal; the
// hang-up seen without reading; what is left counted as it is drained.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/link/served_port.h"

namespace nodus {
namespace {

struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    client = ServedClient(fds[0]);
    far = fds[1];
  }
  ~Pair() {
    if (far >= 0) ::close(far);
  }
  void hangUp() {
    ::close(far);
    far = -1;
  }
  ServedClient client;
  int far = -1;
};

TEST(ServedClient, ReadsDataNothingAndTheEnd) {
  Pair p;
  std::string got = "x", why;
  EXPECT_EQ(p.client.read(got, 16, why), ServedClient::Read::none);
  EXPECT_EQ(got, "x");
  ASSERT_EQ(::write(p.far, "hello", 5), 5);
  EXPECT_EQ(p.client.read(got, 3, why), ServedClient::Read::data);
  EXPECT_EQ(got, "xhel");
  EXPECT_FALSE(p.client.hungUp());
  p.hangUp();
  EXPECT_TRUE(p.client.hungUp());
  EXPECT_EQ(p.client.read(got, 16, why), ServedClient::Read::data);
  EXPECT_EQ(got, "xhello");
  EXPECT_EQ(p.client.read(got, 16, why), ServedClient::Read::closed);
}

TEST(ServedClient, AWriteToAClientGoneFailsWithoutASignal) {
  Pair p;
  std::string why;
  EXPECT_EQ(p.client.write("abc", why), 3);
  p.hangUp();
  EXPECT_EQ(p.client.write("abc", why), -1);
  EXPECT_FALSE(why.empty());
}

TEST(ServedClient, AFullSocketTakesNothingAndTheRestIsDrained) {
  Pair p;
  std::string why;
  const std::string block(65536, 'z');
  long total = 0;
  for (long put; (put = p.client.write(block, why)) > 0;) total += put;
  EXPECT_EQ(p.client.write(block, why), 0);
  EXPECT_TRUE(why.empty());
  ServedClient far(p.far);
  p.far = -1;
  EXPECT_EQ(far.drain(size_t(1) << 30), size_t(total));
  EXPECT_EQ(far.drain(10), 0u);
  far.close();
  EXPECT_FALSE(far.present());
}

}  // namespace
}  // namespace nodus
