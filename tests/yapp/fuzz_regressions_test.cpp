// Regression cases for what the fuzz targets found in the YAPP transfers:
// each replays the hostile exchange on the test platform with the real DOS
// shell behind runShell, so that a command line built from it really runs.
#include "dos/dos_shell.h"
#include "fixture.h"
#include "yapp/yapp.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

class AutoYappNames : public NodusTest, public ::testing::WithParamInterface<const char*> {
 protected:
  AutoYappNames() { shell.forward = &dos; }
  DosShell dos{con, *files};
};

// The listing after a reception puts the sender's name into a command line:
// a name that would redirect it must not be taken.
TEST_P(AutoYappNames, ANameThatWouldChangeTheListingIsRefusedBeforeAnyReply) {
  writeFile("KEEP.TXT", "the operator's file");
  YappSender peer(link, clock);
  peer.name = GetParam();
  peer.content = sampleBytes(300);
  st.transferMode = 1;
  st.autoYappActive = 1;
  peer.start();  // taken as a repeated SI: detectAutoYapp has had the first
  yappReceiveLoop(n);
  EXPECT_EQ(peer.heard, "\x06\x01") << "only RR";
  EXPECT_EQ(readFile("KEEP.TXT"), "the operator's file");
  EXPECT_FALSE(hasFile(GetParam()));
  EXPECT_EQ(st.transferMode, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, AutoYappNames,
                         ::testing::Values(">KEEP.TXT", "A>KEEP.TXT", "A|B", "<KEEP.TXT", "A\rB", "A\" *.*"));

}  // namespace
}  // namespace nodus::test
