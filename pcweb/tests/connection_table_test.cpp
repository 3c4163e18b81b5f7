// Which connection gives way when a client holds too many.
#include "pcweb/edge/connection_table.h"

#include <gtest/gtest.h>

namespace pcweb {
namespace {

TEST(ConnectionTable, AnAddressAtItsLimitGivesUpItsOldestWaitingConnection) {
  ConnectionTable table(10, 3);
  for (ConnectionTable::Id id = 1; id <= 3; ++id) EXPECT_TRUE(table.open(id, "a").accepted);
  table.set_waiting(1, false);  // answering: stays
  auto admission = table.open(4, "a");
  EXPECT_TRUE(admission.accepted);
  EXPECT_EQ(admission.close, 2U);
  EXPECT_EQ(table.count("a"), 3U);
  EXPECT_TRUE(table.open(5, "b").accepted) << "another address is not touched";
  for (const ConnectionTable::Id id : {3U, 4U}) table.set_waiting(id, false);
  admission = table.open(6, "a");
  EXPECT_FALSE(admission.accepted) << "none waiting: the new one goes";
  EXPECT_FALSE(admission.close);
  EXPECT_EQ(table.size(), 4U);
}

TEST(ConnectionTable, AFullServerTakesAPlaceFromTheAddressThatHoldsTheMost) {
  ConnectionTable table(6, 4);
  ConnectionTable::Id id = 0;
  for (int i = 0; i < 4; ++i) table.open(++id, "flood");
  table.open(++id, "pupil1");
  table.open(++id, "pupil2");
  const auto admission = table.open(++id, "pupil3");
  EXPECT_TRUE(admission.accepted);
  EXPECT_EQ(admission.close, 1U);
  EXPECT_EQ(table.count("flood"), 3U);
  EXPECT_EQ(table.count("pupil1"), 1U);
  EXPECT_EQ(table.size(), 6U);
  for (ConnectionTable::Id i = 1; i <= id; ++i) table.close(i);
  EXPECT_EQ(table.size(), 0U);
  table.close(1);
  EXPECT_EQ(table.size(), 0U) << "closing twice counts once";
}

}  // namespace
}  // namespace pcweb
