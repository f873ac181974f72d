#pragma once

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace larkspan {

// Numbered items worked on by a pool of threads and taken by one caller in their order. Each
// item consists of parts that run side by side; an item is started (its parts are asked for,
// on the caller's thread, from the first wait on) only while it lies fewer than Ahead items
// past the one the caller waits for, and while the memory its start says it takes fits, with
// that of the items still being worked on, in the memory budget; an item is always started
// when no other is being worked on, whatever it takes. So memory follows neither the number
// of items nor that of workers. Items started together are queued heaviest first, and among
// the parts waiting for a worker those of heavier items go first, so that a long item does
// not start last and keep the others waiting for it.
// A part that throws ends only its own work: the first exception of an item is kept and
// thrown again on the caller's thread when it waits for that item; the other parts and items
// go on until the caller stops the work or lets it go.
class TOrderedWork {
 public:
  using TPart = std::function<void()>;
  static constexpr int kMaxWeight = 62;
  struct TItem {
    std::vector<TPart> Parts;
    int Weight = 0;     // 0 to kMaxWeight, larger for more work
    qint64 Memory = 0;  // bytes the item takes until its last part is done
  };
  static constexpr qint64 kNoBudget = std::numeric_limits<qint64>::max();
  // Called on the caller's thread, in item order.
  using TStart = std::function<TItem(int Item)>;
  using TIdle = std::function<void()>;

  TOrderedWork(int ItemCount, int Workers, int Ahead, TStart Start,
               qint64 MemoryBudget = kNoBudget);
  // Parts not yet begun are dropped; the running ones are waited for.
  ~TOrderedWork();
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;

  // Returns once every part of Item is done, calling Idle each time Interval passes meanwhile,
  // or throws the first exception a part of Item threw. Items are waited for in increasing
  // order, before Stop.
  void WaitFor(int Item, const TIdle& Idle,
               std::chrono::milliseconds Interval = std::chrono::milliseconds(50));

  // Drops the parts not yet begun and waits for the running ones, calling Idle each time
  // Interval passes meanwhile. Nothing runs afterwards.
  void Stop(const TIdle& Idle, std::chrono::milliseconds Interval = std::chrono::milliseconds(50));

  // Adds a part to Item from one of its running parts, on any thread, so Item is started and
  // not yet done. It runs before the parts of items started later, so that items finish in
  // the order they are waited for.
  void AddPart(int Item, TPart Part);

 private:
  void StartUpTo(int Limit);
  bool Reserve(int Item, const TItem& Started);
  void RunPart(int Item, const TPart& Part);
  bool Finished(int Item) const;
  bool StopAsked() const;

  const int ItemCount_;
  const int Ahead_;
  const qint64 MemoryBudget_;
  TStart Start_;
  int Started_ = 0;               // items 0 to Started_ - 1 have been handed to the pool
  int Waited_ = -1;               // the last item waited for
  std::optional<TItem> Waiting_;  // item Started_, asked for but not yet within the budget

  mutable std::mutex Lock_;
  std::condition_variable PartDone_;
  std::vector<int> PartsLeft_;  // by item, guarded by Lock_
  std::vector<qint64> Taken_;   // by item, the memory of those being worked on; guarded by Lock_
  std::vector<std::exception_ptr>
      Failures_;            // by item, its first part's exception; guarded by Lock_
  qint64 MemoryInUse_ = 0;  // their sum, guarded by Lock_
  int ItemsDone_ = 0;       // items whose last part is done, guarded by Lock_
  bool Stopping_ = false;   // guarded by Lock_

  // Last, so that it is destroyed, and its threads joined, first.
  std::unique_ptr<QThreadPool> Pool_;
};

}  // namespace larkspan
