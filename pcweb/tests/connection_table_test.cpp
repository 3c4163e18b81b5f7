// Which connection gives way when a client holds too many.
#include "pcweb/edge/connection_table.h"

#include <gtest/gtest.h>

namespace pcweb {
namespace {

// Plays a server's connections into a ConnectionTable and checks which one it names to give way.
// The table is made with the limit for all connections and the limit for one address. open() says
// whether the new connection is accepted and which id to close for it; that id has already left
// the counts. set_waiting() marks a connection as idle or busy, which decides whether it may be
// given up, and move() carries one from a proxy's address to its client's.
TEST(ConnectionTable, AnAddressAtItsLimitGivesUpItsOldestWaitingConnection) {
  ConnectionTable table(10, 3);
  for (ConnectionTable::Id id = 1; id <= 3; ++id) EXPECT_TRUE(table.open(id, "a").accepted);
  table.set_waiting(1, false);  // answering: stays
  auto admission = table.open(4, "a");
  EXPECT_TRUE(admission.accepted);
  EXPECT_EQ(admission.close, 2U);
  EXPECT_EQ(table.count("a"), 3U);
  EXPECT_TRUE(table.open(5, "b").accepted) << "another address is not touched";
  // Connections 1, 3 and 4 are left under "a" and 1 is answering already, so now none can give
  // way.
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
  // Four and two fill the table's six places. pupil3 has none of its own to give up, so the oldest
  // of flood's four goes and the total stays six.
  const auto admission = table.open(++id, "pupil3");
  EXPECT_TRUE(admission.accepted);
  EXPECT_EQ(admission.close, 1U);
  EXPECT_EQ(table.count("flood"), 3U);
  EXPECT_EQ(table.count("pupil1"), 1U);
  EXPECT_EQ(table.size(), 6U);
  // Id 1 gave way above, so closing it here must change nothing either.
  for (ConnectionTable::Id i = 1; i <= id; ++i) table.close(i);
  EXPECT_EQ(table.size(), 0U);
  table.close(1);
  EXPECT_EQ(table.size(), 0U) << "closing twice counts once";
}

TEST(ConnectionTable, AConnectionWithARequestInHandIsNeverClosed) {
  ConnectionTable table(10, 3);
  for (ConnectionTable::Id id = 1; id <= 3; ++id) table.open(id, "nat");
  // Not yet read, but come whole: 1 and 2 are as good as answering.
  const auto in_hand = [](ConnectionTable::Id id) { return id <= 2; };
  // All three are still marked as waiting, but in_hand spares 1 and 2, so 3 goes although it is
  // the youngest.
  auto admission = table.open(4, "nat", true, in_hand);
  EXPECT_EQ(admission.close, 3U);
  admission = table.open(5, "nat", true, [](ConnectionTable::Id) { return true; });
  EXPECT_FALSE(admission.accepted) << "none idle: the new one goes, not one with its request";
  EXPECT_EQ(table.count("nat"), 3U);
}

TEST(ConnectionTable, AProxysConnectionIsCountedUnderItsClient) {
  ConnectionTable table(10, 2);
  for (ConnectionTable::Id id = 1; id <= 4; ++id) EXPECT_TRUE(table.open(id, "proxy", false).accepted);
  EXPECT_EQ(table.count("proxy"), 4U) << "a trusted proxy is not held to one address's limit";
  EXPECT_FALSE(table.move(1, "pupil1"));
  EXPECT_FALSE(table.move(2, "pupil1"));
  EXPECT_EQ(table.count("pupil1"), 2U);
  table.set_waiting(3, false);
  // pupil1 is at its limit of 2 with connections 1 and 2, and 3 is busy, so 1 is closed.
  EXPECT_EQ(table.move(3, "pupil1"), 1U) << "the pupil's oldest waiting one makes room";
  table.set_waiting(2, false);
  EXPECT_FALSE(table.move(4, "pupil1")) << "none waiting: the moved one stays all the same";
  EXPECT_EQ(table.count("pupil1"), 3U);
  EXPECT_EQ(table.count("proxy"), 0U);
  EXPECT_EQ(table.size(), 3U);
  EXPECT_FALSE(table.move(4, "pupil1")) << "moving where it is changes nothing";
  EXPECT_FALSE(table.move(99, "pupil2")) << "an unknown connection is not entered";
  EXPECT_EQ(table.size(), 3U);
}

// The rows fit a total of twice the sessions but at least 512, and an address limit of four times
// its sessions, at least 32 and at most the total: 9 gives 36, 8 gives 32, and 1500 would give
// 6000 but is held to 512.
TEST(ConnectionTable, TheLimitsGrowWithTheSessionsAllowed) {
  const struct {
    int max_sessions, per_address;
    std::size_t total, address;
  } cases[] = {
      {40, 3, 512, 32},
      {40, 8, 512, 32},
      {40, 9, 512, 36},
      {40, 40, 512, 160},
      {40, 1500, 512, 512},
      {300, 300, 600, 600},
      {10000, 10000, 20000, 20000},
      {10000, 1, 20000, 32},
  };
  for (const auto& c : cases) {
    const auto total = ConnectionTable::total_limit(c.max_sessions);
    EXPECT_EQ(total, c.total) << c.max_sessions;
    EXPECT_EQ(ConnectionTable::address_limit(c.per_address, total), c.address) << c.per_address;
  }
}

}  // namespace
}  // namespace pcweb
