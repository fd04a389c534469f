// --allow: addresses and networks of either family, and the clients each
// lets in.
#include "platform/link/allow_list.h"

#include <gtest/gtest.h>

namespace nodus {
namespace {

struct AllowCase {
  const char* name;
  const char* list;
  const char* client;
  bool allowed;
};
// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// the struct; failures then show the case's name instead of its raw bytes.
void PrintTo(const AllowCase& c, std::ostream* os) { *os << c.name; }

class AllowListCases : public ::testing::TestWithParam<AllowCase> {};

TEST_P(AllowListCases, LetsInTheClientsOfItsAddressesAndNetworks) {
  const AllowCase& c = GetParam();
  AllowList list;
  // A list that does not parse stops the case here, so that a wrong answer below is about matching
  // and not about reading the text.
  ASSERT_TRUE(list.parse(c.list)) << c.list;
  EXPECT_EQ(list.allows(c.client), c.allowed) << c.list << " " << c.client;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllowListCases,
    ::testing::Values(AllowCase{"OneAddress", "127.0.0.1", "127.0.0.1", true},
                      AllowCase{"AnotherAddress", "127.0.0.1", "127.0.0.2", false},
                      AllowCase{"InsideANetwork", "192.168.1.0/24", "192.168.1.77", true},
                      AllowCase{"OutsideANetwork", "192.168.1.0/24", "192.168.2.1", false},
                      AllowCase{"OddBits", "10.0.0.0/9", "10.127.255.255", true},
                      AllowCase{"OddBitsOutside", "10.0.0.0/9", "10.128.0.0", false},
                      AllowCase{"SecondOfAList", "10.0.0.1,127.0.0.0/8", "127.9.9.9", true},
                      AllowCase{"EveryIpv4", "0.0.0.0/0", "203.0.113.5", true},
                      AllowCase{"Ipv4ZeroIsNoIpv6", "0.0.0.0/0", "2001:db8::1", false},
                      AllowCase{"MappedClient", "127.0.0.1", "::ffff:127.0.0.1", true},
                      AllowCase{"Ipv6Loopback", "::1", "::1", true},
                      AllowCase{"Ipv6Network", "fd00::/8", "fd12:3456::1", true},
                      AllowCase{"Ipv6Outside", "fd00::/8", "fe80::1", false},
                      AllowCase{"NoAddress", "127.0.0.1", "?", false}),
    [](const ::testing::TestParamInfo<AllowCase>& i) { return std::string(i.param.name); });

TEST(AllowList, EmptyLetsEveryoneInAndABadTextIsRefusedWhole) {
  AllowList list;
  EXPECT_TRUE(list.allows("198.51.100.7"));
  // Prefixes may not exceed 32 or 128 bits, and no item may be empty. Some of these texts start
  // with a good address, which must not stay in the list when a later item fails.
  for (const char* bad : {"", "localhost", "127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "1.2.3.4,",
                          "1.2.3.4,,5.6.7.8", "300.1.1.1"})
    EXPECT_FALSE(list.parse(bad)) << bad;
  EXPECT_TRUE(list.empty()) << "a bad text leaves the list as it was";
  ASSERT_TRUE(list.parse("127.0.0.1"));
  // Keeping the old list matters because an empty one lets everyone in: a refused text that
  // cleared it would open the port.
  EXPECT_FALSE(list.parse("bad"));
  EXPECT_FALSE(list.allows("127.0.0.2")) << "the list kept";
}

}  // namespace
}  // namespace nodus
