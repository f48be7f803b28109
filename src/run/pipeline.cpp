#include "pipeline.h"

#include <system_error>
#include <utility>

TaskPool::TaskPool(int threads) {
  threads_.reserve(static_cast<std::size_t>(threads > 0 ? threads : 0));
  for (int w = 0; w < threads; ++w) {
    try {
      threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: work with those started
    }
  }
}

TaskPool::~TaskPool() { stop(); }

void TaskPool::submit(OrderedItem& item, int part, std::function<void(int)> fn) {
  Task task{item.index, part, [this, &item, part, fn = std::move(fn)](int worker) {
              try {
                fn(worker);
              } catch (...) {
                keep_error(item, part, std::current_exception());
              }
              finish(item);
            }};
  std::lock_guard lock(mutex_);
  if (stopping_) return;  // nothing runs any more, and nobody waits for the item
  // Counted before the task is queued, so the item cannot look done early;
  // the caller holds a count of its own, so undoing cannot end the item.
  item.pending.fetch_add(1, std::memory_order_relaxed);
  try {
    queue_.push(std::move(task));
  } catch (...) {
    item.pending.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
  tasks_ready_.notify_one();
}

void TaskPool::finish(OrderedItem& item) {
  if (item.pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The waiter checks its condition under the lock, so taking it here
  // means no wake-up is lost.
  std::lock_guard lock(mutex_);
  item_done_.notify_all();
}

void TaskPool::keep_error(OrderedItem& item, int part, std::exception_ptr error) {
  std::lock_guard lock(mutex_);
  if (part < item.error_part) {
    item.error = std::move(error);
    item.error_part = part;
  }
}

void TaskPool::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  item_done_.wait(lock, done);
}

void TaskPool::work(int worker) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      tasks_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      // The heap's top is const; moving out of it is safe as it is popped next.
      task = std::move(const_cast<Task&>(queue_.top()));
      queue_.pop();
    }
    task.run(worker);
  }
}

void TaskPool::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    queue_ = {};
    tasks_ready_.notify_all();
  }
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}
