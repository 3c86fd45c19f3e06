/*
 * Tests ReportUploadState, an in-memory store of report uploads. begin checks a name and size and
 * reserves an entry under a fresh handle. append accepts a chunk only at the current end of the
 * data. selected returns copies of complete entries in the order asked, and release drops entries.
 * Store-wide limits of six entries and 31,457,280 declared bytes apply at begin. Entries 900 s old
 * are cleared at the next begin and refused by append and selected. An injected FakeClock steps
 * time exactly, and the last tests cover a broken lock and concurrent begins.
 */
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/upload/report_upload_state.h"

namespace tavrino {
namespace {

using namespace std::chrono_literals;

// Also the answer for a name whose last component exceeds 255 characters.
constexpr const char* kSizeText = "Berichtsdatei ist leer oder größer als 10 MB.";
constexpr const char* kTooManyText = "Zu viele Berichtsdateien sind bereits in Verarbeitung.";
constexpr const char* kOrderText =
    "Berichtsdatei wurde unvollständig oder in falscher Reihenfolge übertragen.";
constexpr const char* kSelectionText =
    "Maximal drei unterschiedliche Berichtsdateien sind zulässig.";
constexpr const char* kNotFoundText = "Berichtsdatei wurde nicht gefunden.";
constexpr const char* kIncompleteText = "Berichtsdatei ist nicht vollständig übertragen.";

// A monotonic clock the test moves by hand.
struct FakeClock {
  // Starts one hour past the clock's epoch; tests only ever add to it.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  // The closure captures this, so the FakeClock must outlive the store. Each test declares the
  // clock before the store, so it is destroyed after it.
  ReportUploadState::Clock function() {
    return [this] { return now; };
  }
};

std::vector<std::uint8_t> bytes_of(std::size_t size, std::uint8_t value = 7) {
  return std::vector<std::uint8_t>(size, value);
}

// Records a non-fatal failure and returns an empty handle, so the test continues to its later
// checks.
std::string begin_ok(ReportUploadState& store, std::uint64_t size,
                     const std::string& name = "a.txt") {
  auto handle = store.begin(name, size);
  EXPECT_TRUE(handle.ok()) << handle.error();
  return handle.ok() ? *handle : std::string();
}

// 10,485,760 bytes (10 MiB) pass, one more fails, and zero fails. Names of 255 characters pass and
// 256 fail. A parent step, an empty name or an absolute path is refused.
TEST(UploadStore, BeginChecksNameAndSizeAtTheirBoundaries) {
  struct Case {
    std::string name;
    std::uint64_t size;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"befund.pdf", 10'485'760, nullptr},
      {"befund.pdf", 10'485'761, kSizeText},
      {"befund.pdf", 0, kSizeText},
      {std::string(255, 'n'), 1, nullptr},
      {std::string(256, 'n'), 1, kSizeText},
      {"ordner/" + std::string(255, 'n'), 1, nullptr},  // only the last component counts
      {"../geheim.txt", 1, "Ungültiger lokaler Dateiname."},
      {"", 1, "Ungültiger lokaler Dateiname."},
      {"/etc/passwd", 1, "Ungültiger lokaler Dateiname."},
  };
  for (const auto& c : cases) {
    // A fresh store per case keeps one case's entries from counting against the next.
    ReportUploadState store;
    auto handle = store.begin(c.name, c.size);
    if (c.error) {
      ASSERT_FALSE(handle.ok()) << c.name.size() << " " << c.size;
      EXPECT_EQ(handle.error(), c.error);
    } else {
      ASSERT_TRUE(handle.ok()) << handle.error();
    }
  }
}

// Releasing each handle at once keeps the store below six entries across all 50 rounds.
TEST(UploadStore, HandlesAreDistinctLowercaseHex) {
  ReportUploadState store;
  std::set<std::string> seen;
  for (int round = 0; round < 50; ++round) {
    auto handle = begin_ok(store, 1);
    ASSERT_EQ(handle.size(), 32u);
    EXPECT_EQ(handle.find_first_not_of("0123456789abcdef"), std::string::npos) << handle;
    seen.insert(handle);
    ASSERT_TRUE(store.release({handle}).ok());
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(UploadStore, SixEntriesAndThirtyMegabytesAreTheLimits) {
  FakeClock clock;
  ReportUploadState store(clock.function());
  std::vector<std::string> handles;
  // Six 1-byte entries reach the entry limit while using almost none of the byte limit.
  for (int k = 0; k < 6; ++k) handles.push_back(begin_ok(store, 1));
  auto seventh = store.begin("g.txt", 1);
  ASSERT_FALSE(seventh.ok());
  EXPECT_EQ(seventh.error(), kTooManyText);

  ASSERT_TRUE(store.release({handles[0]}).ok());
  EXPECT_TRUE(store.begin("g.txt", 1).ok()) << "a released entry frees its place";

  ReportUploadState big;
  // Three entries of 10 MiB total 31,457,280, so even 1 more byte is refused, with the same
  // message as too many entries.
  for (int k = 0; k < 3; ++k) begin_ok(big, 10'485'760);
  auto fourth = big.begin("d.pdf", 1);
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error(), kTooManyText);

  ReportUploadState nearly;
  begin_ok(nearly, 10'485'760);
  begin_ok(nearly, 10'485'760);
  // 10,485,760 × 2 + 10,485,759 = 31,457,279, leaving exactly one byte for the next begin.
  begin_ok(nearly, 10'485'759);
  EXPECT_TRUE(nearly.begin("d.pdf", 1).ok()) << "31,457,280 declared bytes together are allowed";
}

TEST(UploadStore, ExpiredEntriesGiveWayAtTheNextBegin) {
  FakeClock clock;
  ReportUploadState store(clock.function());
  const auto oldest = begin_ok(store, 1);
  // The other five are 10 s younger, so at 900 s only the oldest has expired and frees one place.
  clock.now += 10s;
  for (int k = 0; k < 5; ++k) begin_ok(store, 1);
  clock.now += 889s;  // the oldest is 899 s old
  EXPECT_EQ(store.begin("x.txt", 1).error(), kTooManyText);
  clock.now += 1s;  // 900 s
  EXPECT_TRUE(store.begin("x.txt", 1).ok());
  EXPECT_EQ(store.append(oldest, 0, bytes_of(1)).error(), kNotFoundText)
      << "removed by the clean-up";
}

TEST(UploadStore, AppendOnlyContinuesExactlyWhereTheDataEnds) {
  FakeClock clock;
  ReportUploadState store(clock.function());
  const auto handle = begin_ok(store, 1'000);
  // 65,536 bytes cannot fit a 1,000-byte entry, even at offset 0.
  EXPECT_EQ(store.append(handle, 0, bytes_of(65'536)).error(), kOrderText)
      << "beyond the declared size";
  ASSERT_TRUE(store.append(handle, 0, bytes_of(600, 1)).ok());
  EXPECT_EQ(store.append(handle, 0, bytes_of(600, 2)).error(), kOrderText)
      << "the same chunk again";
  EXPECT_EQ(store.append(handle, 700, bytes_of(10)).error(), kOrderText) << "a skipped chunk";
  // 600 + 401 = 1,001 overshoots the declared 1,000.
  EXPECT_EQ(store.append(handle, 600, bytes_of(401)).error(), kOrderText);
  // A well-formed but unknown handle is reported as not found, not as an order error.
  EXPECT_EQ(store.append("0123456789abcdef0123456789abcdef", 0, bytes_of(1)).error(),
            kNotFoundText);
  // 600 + 400 completes the entry exactly.
  ASSERT_TRUE(store.append(handle, 600, bytes_of(400, 3)).ok());

  auto copies = store.selected({handle});
  ASSERT_TRUE(copies.ok()) << copies.error();
  const auto& data = (*copies)[0].data;
  ASSERT_EQ(data.size(), 1'000u);
  EXPECT_EQ(data[599], 1) << "the refused repeat left the data as it was";
  EXPECT_EQ(data[600], 3);
  EXPECT_EQ((*copies)[0].name, "a.txt");

  // No begin runs after the clock moves, so the expired entry is still stored; append refuses it
  // as out of order, not as not found.
  const auto late = begin_ok(store, 2);
  clock.now += 900s;
  EXPECT_EQ(store.append(late, 0, bytes_of(1)).error(), kOrderText) << "expired";
}

// Checks on the handle list (one to three, no duplicates) come before lookups. Only then are
// entries found and checked for completeness.
TEST(UploadStore, SelectionChecksHandlesThenEntries) {
  FakeClock clock;
  ReportUploadState store(clock.function());
  const auto a = begin_ok(store, 2, "a.txt");
  const auto b = begin_ok(store, 1, "b.PNG");
  const auto c = begin_ok(store, 1, "c.txt");
  const auto d = begin_ok(store, 1, "d.txt");
  ASSERT_TRUE(store.append(a, 0, bytes_of(2)).ok());
  for (const auto& h : {b, c, d}) ASSERT_TRUE(store.append(h, 0, bytes_of(1)).ok());
  // Declares 5 bytes but receives none, so it stays incomplete.
  const auto open = begin_ok(store, 5);

  struct Case {
    std::vector<std::string> handles;
    const char* error;
  };
  const Case cases[] = {
      {{}, kSelectionText},         {{a, b, c, d}, kSelectionText},
      {{a, a}, kSelectionText},     {{a, "ffffffffffffffffffffffffffffffff"}, kNotFoundText},
      {{a, open}, kIncompleteText},
  };
  for (const auto& item : cases) {
    auto selected = store.selected(item.handles);
    ASSERT_FALSE(selected.ok());
    EXPECT_EQ(selected.error(), item.error);
  }

  // The copies come back in the order requested, not the order the uploads began.
  auto picked = store.selected({c, a, b});
  ASSERT_TRUE(picked.ok()) << picked.error();
  ASSERT_EQ(picked->size(), 3u);
  EXPECT_EQ((*picked)[0].name, "c.txt");
  EXPECT_EQ((*picked)[1].name, "a.txt");
  EXPECT_EQ((*picked)[2].name, "b.PNG");
  EXPECT_TRUE(store.selected({a}).ok()) << "selecting leaves the entries in the store";

  // Without a begin to clear it, a complete entry that is 900 s old is refused as incomplete.
  clock.now += 900s;
  EXPECT_EQ(store.selected({a}).error(), kIncompleteText) << "a complete upload that is too old";
}

TEST(UploadStore, ReleaseIgnoresUnknownHandles) {
  ReportUploadState store;
  const auto handle = begin_ok(store, 1);
  EXPECT_TRUE(store.release({}).ok());
  // An unknown handle and a repeated handle are both skipped without error.
  EXPECT_TRUE(store.release({"nichts", handle, handle}).ok());
  EXPECT_EQ(store.selected({handle}).error(), kNotFoundText);
}

// break_for_test leaves the store refusing every call that needs its entries with one message.
TEST(UploadStore, BrokenLockRefusesEveryOperation) {
  ReportUploadState store;
  const auto handle = begin_ok(store, 1);
  store.break_for_test();
  const std::string text = "Berichtsdateien sind nicht verfügbar.";
  EXPECT_EQ(store.begin("a.txt", 1).error(), text);
  EXPECT_EQ(store.append(handle, 0, bytes_of(1)).error(), text);
  EXPECT_EQ(store.release({handle}).error(), text);
  EXPECT_EQ(store.selected({handle}).error(), text);
  // Checks that need no entry still come first.
  EXPECT_EQ(store.begin("a.txt", 0).error(), kSizeText);
  EXPECT_EQ(store.selected({}).error(), kSelectionText);
}

// 16 threads each ask for 5,000,000 bytes. Six fit in 31,457,280, and a seventh breaks both the
// entry and byte limits, so exactly six may win. Twenty rounds give races more chances to show.
TEST(UploadStore, ParallelBeginsNeverPassTheLimits) {
  for (int round = 0; round < 20; ++round) {
    ReportUploadState store;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&] {
        if (store.begin("p.pdf", 5'000'000).ok()) ++accepted;
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted.load(), 6);  // 6 x 5,000,000 fits in 31,457,280; a seventh would not
  }
}

}  // namespace
}  // namespace tavrino
