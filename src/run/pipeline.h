// Work in input order on a pool of threads.
//
// The calling thread reads items one after another (sequences of an input,
// say), gives each item tasks to run on the pool's threads, and takes the
// items back in the order it read them, each once every task of it has run.
// At most `depth` items are open at once, so memory stays that of `depth`
// items however long the input. Tasks run smallest (item, part) first: the
// oldest item is finished first, and the parts of an item in their order.
//
// An error (any exception) in a task is kept in its item: the error of the
// item's smallest failed part, which is the error that doing the parts one
// after another in order would have met first. The taker decides what to do
// with it (rethrow it after the item's output, say). An error of the reader
// is kept in the item being read, and no item is read after it.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

// What every item of an ordered run carries.
struct OrderedItem {
  long long index = 0;          // 0, 1, 2... in reading order
  std::atomic<int> pending{1};  // tasks still to run, plus the reader's hold
  std::exception_ptr error;     // null while nothing failed
  int error_part = INT_MAX;     // the part whose error `error` is
};

class TaskPool {
 public:
  // Starts `threads` threads (fewer when the system refuses more; see
  // started()).
  explicit TaskPool(int threads);
  ~TaskPool();  // stop()
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // How many threads run; 0 when none could be started.
  int started() const { return static_cast<int>(threads_.size()); }

  // Adds a task of `item`; fn(worker) runs on a pool thread, `worker` being
  // that thread's number (0..started()-1). May be called from a task of the
  // same item. An exception of fn is kept in the item (see above).
  void submit(OrderedItem& item, int part, std::function<void(int worker)> fn);

  // One task of `item` less to wait for (called by the reader to drop its
  // hold, and after every task).
  void finish(OrderedItem& item);

  // Waits, on the calling thread, until done() is true; done() is checked
  // whenever an item's last task has finished.
  void wait_until(const std::function<bool()>& done);

  // Drops the tasks not yet started, waits for the running ones and joins
  // every thread. Idempotent; afterwards submit() runs nothing.
  void stop();

 private:
  struct Task {
    long long item;
    int part;
    std::function<void(int)> run;
  };
  struct Later {  // the heap's order: smallest (item, part) on top
    bool operator()(const Task& a, const Task& b) const { return a.item != b.item ? a.item > b.item : a.part > b.part; }
  };

  void work(int worker);
  void keep_error(OrderedItem& item, int part, std::exception_ptr error);

  std::mutex mutex_;
  std::condition_variable tasks_ready_;  // a task queued, or stopping
  std::condition_variable item_done_;    // an item's last task finished
  std::priority_queue<Task, std::vector<Task>, Later> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs the ordered loop on this thread. read(item) fills a fresh item (its
// index set) and submits its tasks, or returns false, having submitted
// nothing, when the input has ended; write(item) takes an item whose tasks
// have all run, in reading order. An exception of read is kept in the item
// and ends the reading; one in making an item (memory exhausted) ends the
// reading and passes on after the items before it are written. An exception
// of write stops the pool (every thread joined) and passes on. `depth` (at
// least 1) bounds the open items.
template <class Item, class Read, class Write>
void run_in_order(TaskPool& pool, std::size_t depth, Read&& read, Write&& write) {
  std::deque<std::unique_ptr<Item>> open;
  // Declared after `open`, so it ends first: no task runs on a freed item.
  struct Stop {
    TaskPool& pool;
    ~Stop() { pool.stop(); }
  } stop{pool};
  auto front_done = [&open] { return open.front()->pending.load(std::memory_order_acquire) == 0; };
  bool more = true;
  long long next = 0;
  std::exception_ptr no_item;  // making an item failed
  for (;;) {
    while (!open.empty() && front_done()) {
      write(*open.front());
      open.pop_front();
    }
    if (!more && open.empty()) break;
    if (!more || open.size() >= depth) {
      pool.wait_until(front_done);
      continue;
    }
    try {
      open.push_back(std::make_unique<Item>());
    } catch (...) {
      no_item = std::current_exception();
      more = false;
      continue;
    }
    Item& item = *open.back();
    item.index = next++;
    try {
      more = read(item);
    } catch (...) {
      item.error = std::current_exception();
      item.error_part = INT_MIN;
      more = false;
    }
    if (!more && !item.error) {
      open.pop_back();  // no item: the input has ended
    } else {
      pool.finish(item);
    }
  }
  if (no_item) std::rethrow_exception(no_item);
}
