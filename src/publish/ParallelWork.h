#pragma once

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace larkspan {

// Numbered items worked on by a pool of threads and taken by one caller in their order. Each
// item consists of parts that run side by side; an item is started (its parts are asked for,
// on the caller's thread, from the first wait on) only while it lies fewer than Ahead items
// past the one the caller waits for, so memory follows the number of workers and never the
// number of items. Items started together are queued heaviest first, and among the parts
// waiting for a worker those of heavier items go first, so that a long item does not start
// last and keep the others waiting for it.
class TOrderedWork {
 public:
  using TPart = std::function<void()>;
  static constexpr int kMaxWeight = 62;
  struct TItem {
    std::vector<TPart> Parts;
    int Weight = 0;  // 0 to kMaxWeight, larger for more work
  };
  // Called on the caller's thread, in item order; the parts must not throw.
  using TStart = std::function<TItem(int Item)>;
  using TIdle = std::function<void()>;

  TOrderedWork(int ItemCount, int Workers, int Ahead, TStart Start);
  // Parts not yet begun are dropped; the running ones are waited for.
  ~TOrderedWork();
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // Returns once every part of Item is done, calling Idle each time Interval passes meanwhile.
  // Items are waited for in order: 0, 1, 2 and so on.
  void WaitFor(int Item, const TIdle& Idle,
               std::chrono::milliseconds Interval = std::chrono::milliseconds(50));

  // Drops the parts not yet begun and waits for the running ones, calling Idle each time
  // Interval passes meanwhile. Nothing runs afterwards.
  void Stop(const TIdle& Idle, std::chrono::milliseconds Interval = std::chrono::milliseconds(50));

  // Adds a part to Item from one of its running parts, on any thread. It runs before the
  // parts of items started later, so that items finish in the order they are waited for.
  void AddPart(int Item, TPart Part);

 private:
  void StartUpTo(int Limit);
  void RunPart(int Item, const TPart& Part);
  bool Finished(int Item) const;

  const int ItemCount_;
  const int Ahead_;
  TStart Start_;
  int Started_ = 0;  // items 0 to Started_ - 1 have been handed to the pool

  mutable std::mutex Lock_;
  std::condition_variable PartDone_;
  std::vector<int> PartsLeft_;  // by item, guarded by Lock_
  bool Stopping_ = false;       // guarded by Lock_

  // Last, so that it is destroyed, and its threads joined, first.
  std::unique_ptr<QThreadPool> Pool_;
};

}  // namespace larkspan
