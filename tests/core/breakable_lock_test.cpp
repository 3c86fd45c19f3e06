/*
 * Checks that BreakableLock hands out its value across separate lock calls, becomes unusable for
 * good once an exception leaves a guarded section, and stays whole when the exception is caught
 * inside that section. It also checks that moving SecretBytes empties the source while clone makes
 * an independent copy.
 */
#include "core/breakable_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/secret_bytes.h"

namespace tavrino {
namespace {

TEST(BreakableLock, StaysUsableAfterNormalUse) {
  BreakableLock<int> lock;
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard = 7;
  }
  auto again = lock.lock();
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, 7);
}

TEST(BreakableLock, BreaksForGoodWhenATaskFailsInside) {
  BreakableLock<int> lock;
  EXPECT_THROW(
      {
        auto guard = lock.lock();
        **guard = 1;
        throw std::runtime_error("task failed");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.broken());
  // A second refusal shows that the broken state does not clear after being reported once.
  EXPECT_FALSE(lock.lock());
  EXPECT_FALSE(lock.lock());
}

TEST(BreakableLock, ExceptionCaughtInsideTheSectionDoesNotBreakIt) {
  BreakableLock<int> lock;
  {
    auto guard = lock.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  EXPECT_FALSE(lock.broken());
}

TEST(SecretBytes, MoveLeavesTheSourceEmptyAndCloneIsExplicit) {
  SecretBytes key(std::vector<std::uint8_t>{1, 2, 3});
  SecretBytes copy = key.clone();
  SecretBytes moved = std::move(key);
  EXPECT_TRUE(key.empty());
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(copy.span()[2], 3);
  moved.wipe();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace tavrino
