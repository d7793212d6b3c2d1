// The card reader service killed with SIGKILL at moments where it writes:
// while a card is read (trace, event log, NVRAM, registry). What it leaves
// must be whole, and a service started again on the same root must work at
// once: no endpoint, lock or shared block of the dead one may stand in its
// way.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "database_check.h"
#include "service_under_test.h"

namespace {

using veldrix_test::ServiceUnderTest;

TEST(KilledCardReaderService, LeavesWholeFilesAndStartsAgainAtOnce) {
  ServiceUnderTest service;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(service.Start()) << service.process().Errors();
    // A read in flight and a card on its way when the service dies, a little
    // later each round.
    std::thread read([&] {
      service.Send("CardReader.ReadRawData", {{"track1", true}, {"track2", true}, {"track3", true}}, 20000, 5000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150 * round));
    service.Atmctl({"reader", "dip", "--card", "mag_only"});
    ASSERT_EQ(kill(service.process().pid(), SIGKILL), 0);
    EXPECT_EQ(service.process().Wait(10000), -1);  // ended by the signal
    read.join();

    EXPECT_EQ(testing_support::DatabaseIntegrity(service.root() / "registry.db"), "ok");
    EXPECT_FALSE(service.EventLog().empty());  // the ring reads whole
  }
  ASSERT_TRUE(service.Start()) << service.process().Errors();
  EXPECT_TRUE(service.Send("Common.Status").completed);
  EXPECT_EQ(service.Stop(), 0) << service.process().Errors();
}

}  // namespace
