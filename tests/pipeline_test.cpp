#include "pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// An item with a few parts, each of which notes that it ran.
struct Item : OrderedItem {
  int parts = 0;
  std::vector<int> ran;  // one flag per part (and the first task's at 0)
};

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// Items of several parts, the later parts given out by the first, finishing
// in any order: they are written in reading order, each after all its parts,
// and never more than `depth` of them are open at once.
TEST(Pipeline, ItemsAreWrittenInReadingOrderAfterAllTheirPartsWithinTheDepth) {
  for (const int threads : {1, 2, 5}) {
    for (const std::size_t depth : {std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
      TaskPool pool(threads);
      ASSERT_EQ(pool.started(), threads);
      std::vector<long long> written;
      long long open = 0, most_open = 0;
      std::mt19937 rng(static_cast<unsigned>(threads * 31 + static_cast<int>(depth)));
      std::mutex rng_mutex;
      auto pause = [&] {
        std::lock_guard lock(rng_mutex);
        return std::chrono::microseconds(rng() % 300);
      };
      const long long n = 60;
      auto read = [&](Item& item) {
        if (item.index == n) return false;
        most_open = std::max(most_open, ++open);
        item.parts = static_cast<int>(item.index % 5) + 1;
        item.ran.assign(static_cast<std::size_t>(item.parts), 0);
        pool.submit(item, -1, [&, &item = item](int) {
          std::this_thread::sleep_for(pause());
          for (int p = 1; p < item.parts; ++p) {
            pool.submit(item, p, [&, &item = item, p](int) {
              std::this_thread::sleep_for(pause());
              item.ran[static_cast<std::size_t>(p)] = 1;
            });
          }
          item.ran[0] = 1;
        });
        return true;
      };
      auto write = [&](Item& item) {
        --open;
        EXPECT_EQ(std::count(item.ran.begin(), item.ran.end(), 1), item.parts) << "item " << item.index;
        EXPECT_FALSE(item.error);
        written.push_back(item.index);
      };
      run_in_order<Item>(pool, depth, read, write);
      ASSERT_EQ(written.size(), static_cast<std::size_t>(n));
      for (long long i = 0; i < n; ++i) EXPECT_EQ(written[static_cast<std::size_t>(i)], i);
      EXPECT_LE(most_open, static_cast<long long>(depth)) << threads << " threads";
      EXPECT_EQ(pool.started(), 0) << "every thread joined at the end";
    }
  }
}

// With one thread held back until everything is queued, the tasks run
// smallest (item, part) first.
TEST(Pipeline, TasksRunOldestItemFirstAndPartsInOrder) {
  TaskPool pool(1);
  std::vector<Item> items(3);
  for (int i = 0; i < 3; ++i) items[static_cast<std::size_t>(i)].index = i;
  std::mutex gate;
  std::unique_lock hold(gate);
  std::vector<std::pair<long long, int>> order;
  std::atomic<bool> started{false};
  pool.submit(items[0], -5, [&](int) {
    started = true;
    std::lock_guard wait(gate);
  });
  while (!started) std::this_thread::yield();
  for (const auto& [i, p] : std::vector<std::pair<int, int>>{{2, 0}, {1, 3}, {0, 2}, {1, -1}, {2, -1}, {0, 1}}) {
    pool.submit(items[static_cast<std::size_t>(i)], p,
                [&order, item = i, part = p](int) { order.emplace_back(item, part); });
  }
  for (Item& it : items) pool.finish(it);  // the reader's hold
  hold.unlock();
  pool.wait_until(
      [&] { return std::all_of(items.begin(), items.end(), [](const Item& it) { return it.pending.load() == 0; }); });
  pool.stop();
  const std::vector<std::pair<long long, int>> want{{0, 1}, {0, 2}, {1, -1}, {1, 3}, {2, -1}, {2, 0}};
  EXPECT_EQ(order, want);
}

// Several parts of an item fail: the item carries the error of the smallest
// part, which the one-thread run would have met first; the items before it
// are written, none after it.
TEST(Pipeline, AnItemKeepsTheErrorOfItsSmallestFailedPart) {
  for (const int threads : {1, 3}) {
    TaskPool pool(threads);
    std::vector<long long> written;
    std::string error;
    auto read = [&](Item& item) {
      for (const int p : {4, 2, 3, 7}) {
        pool.submit(item, p, [&item = item, p](int) {
          if (item.index == 6 && p != 4) throw Error("task of part " + std::to_string(p));
        });
      }
      return item.index < 40;
    };
    auto write = [&](Item& item) {
      if (item.error) std::rethrow_exception(item.error);
      written.push_back(item.index);
    };
    try {
      run_in_order<Item>(pool, 4, read, write);
    } catch (const Error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "task of part 2");
    EXPECT_EQ(written, (std::vector<long long>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(pool.started(), 0) << "every thread joined before the error passed on";
  }
}

// An error of the reader is kept in the item it was reading: the items
// before are written, then that item, and nothing more is read.
TEST(Pipeline, AReaderErrorComesAfterTheItemsReadBeforeIt) {
  TaskPool pool(2);
  std::vector<long long> written;
  long long reads = 0;
  std::string error;
  auto read = [&](Item& item) {
    ++reads;
    if (item.index == 5) throw Error("bad input");
    pool.submit(item, 0, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
    return true;
  };
  auto write = [&](Item& item) {
    written.push_back(item.index);
    if (item.error) std::rethrow_exception(item.error);
  };
  try {
    run_in_order<Item>(pool, 3, read, write);
  } catch (const Error& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "bad input");
  EXPECT_EQ(written, (std::vector<long long>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(reads, 6);
}

// A failing writer stops the pool: the tasks still queued never run, and
// every thread has ended when the error arrives.
TEST(Pipeline, AWriterErrorStopsThePoolBeforeItPassesOn) {
  TaskPool pool(2);
  std::atomic<int> ran{0};
  auto read = [&](Item& item) {
    for (int p = 0; p < 50; ++p) {
      pool.submit(item, p, [&ran](int) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++ran;
      });
    }
    return true;  // an endless input
  };
  auto write = [&](Item& item) {
    if (item.index == 2) throw Error("cannot write");
  };
  EXPECT_THROW(run_in_order<Item>(pool, 4, read, write), Error);
  EXPECT_EQ(pool.started(), 0);
  const int after = ran.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ran.load(), after) << "no task runs once the error has passed";
  EXPECT_LT(after, 4 * 50 + 2 * 50) << "at most the open items' tasks ran";
  // Submitting after the stop runs nothing (and does not block).
  Item late;
  late.index = 99;
  pool.submit(late, 0, [&ran](int) { ++ran; });
  EXPECT_EQ(ran.load(), after);
}
