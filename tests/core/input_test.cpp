// The operator's line input: echo, editing, and the masked echo of secrets.
#include "core/core.h"
#include "fixture.h"

namespace nodus::test {
namespace {

using Input = NodusTest;

TEST_F(Input, ALinePromptEchoesAndEditsTheAnswer) {
  con.type("abx\bc\r");
  EXPECT_EQ(askLine(n, " Q? "), "abc");
  EXPECT_EQ(con.rowText(1).substr(0, 8), " Q? abc ");
  EXPECT_EQ(con.row(), 2);
}

TEST_F(Input, ASecretIsEchoedAsAsterisksOnly) {
  con.type(" Segreto \r");
  EXPECT_EQ(askValue(n, " K ", Echo::masked), "Segreto");
  EXPECT_EQ(con.rowText(1).substr(0, 12), " K *********");
  EXPECT_FALSE(onScreen("Segreto"));
}

}  // namespace
}  // namespace nodus::test
