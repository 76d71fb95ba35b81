/*
 * Checks that changes of block devices reach a DeviceWatcher, with a real loop device that is
 * attached and detached. SawEventFor waits and reads until the wanted name turns up, since other
 * devices may change meanwhile. The watcher has to be started before the attach, or the arrival
 * could be missed.
 */
#include "platform/device_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/storage/volume_fixtures.h"
#include "tests/support/test_support.h"

namespace palisade {
namespace {

// Waits up to five seconds for an event about `name`.
bool SawEventFor(DeviceWatcher& watcher, const std::string& name, DeviceEvent& seen) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    // Waiting in slices of 200 ms brings the loop back to its time limit when nothing happens.
    if (!watcher.WaitForEvent(200)) continue;
    DeviceEvent event;
    // One wakeup can stand for several events, so the queue is emptied before the next wait.
    while (watcher.ReadEvent(event)) {
      if (event.name == name) {
        seen = event;
        return true;
      }
    }
  }
  return false;
}

TEST(DeviceWatcherTest, NotStartedWatcherHasNothing) {
  DeviceWatcher watcher;
  EXPECT_FALSE(watcher.Running());
  EXPECT_EQ(watcher.Descriptor(), -1);
  EXPECT_FALSE(watcher.WaitForEvent(0));
  DeviceEvent event;
  EXPECT_FALSE(watcher.ReadEvent(event));
}

// Attaching and detaching a loop device is a block device changing: the watcher reports both.
TEST(DeviceWatcherTest, ReportsALoopDeviceComingAndGoing) {
  PALISADE_REQUIRE_TOOL("mkfs.vfat");
  const std::string image = test::SuperfloppyImage();
  ASSERT_FALSE(image.empty());
  DeviceWatcher watcher;
  ASSERT_EQ(watcher.Start(), 0);
  ASSERT_TRUE(watcher.Running());
  EXPECT_GE(watcher.Descriptor(), 0);
  test::ScopedLoop loop(image);
  if (loop.Path().empty()) GTEST_SKIP() << "cannot attach a loop device here (needs root and losetup)";
  const std::string name = loop.Name();
  DeviceEvent event;
  ASSERT_TRUE(SawEventFor(watcher, name, event)) << "no event for " << name;
  EXPECT_EQ(event.devType, "disk");
  loop.Detach();
  ASSERT_TRUE(SawEventFor(watcher, name, event)) << "no event for " << name << " going";
  // Detaching can leave the loop node in place and report a change, so anything but an arrival
  // passes.
  EXPECT_NE(event.kind, DeviceEventKind::kArrival);
  watcher.Stop();
  EXPECT_FALSE(watcher.Running());
}

}  // namespace
}  // namespace palisade
