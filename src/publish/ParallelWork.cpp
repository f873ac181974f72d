#include "publish/ParallelWork.h"

#include "support/StopSignals.h"

#include <algorithm>
#include <utility>

namespace larkspan {

namespace {

// Above the parts queued when an item starts, whatever its weight.
constexpr int kAddedPartPriority = TOrderedWork::kMaxWeight + 1;

}  // namespace

TOrderedWork::TOrderedWork(int ItemCount, int Workers, int Ahead, TStart Start, qint64 MemoryBudget)
    : ItemCount_(ItemCount),
      Ahead_(std::max(Ahead, 1)),
      MemoryBudget_(MemoryBudget),
      Start_(std::move(Start)),
      PartsLeft_(static_cast<size_t>(std::max(ItemCount, 0)), 0),
      Taken_(static_cast<size_t>(std::max(ItemCount, 0)), 0),
      Failures_(static_cast<size_t>(std::max(ItemCount, 0))),
      Pool_(std::make_unique<QThreadPool>()) {
  Q_ASSERT_X(ItemCount >= 0, "TOrderedWork", "negative item count");
  Pool_->setMaxThreadCount(std::max(Workers, 1));
}

TOrderedWork::~TOrderedWork() {
  Stop([] {}, std::chrono::milliseconds(-1));
}

void TOrderedWork::Stop(const TIdle& Idle, std::chrono::milliseconds Interval) {
  {
    const std::lock_guard<std::mutex> Guard(Lock_);
    Stopping_ = true;
  }
  Pool_->clear();
  while (!Pool_->waitForDone(static_cast<int>(Interval.count()))) Idle();
}

// Takes the item's memory from the budget, and sets its parts to be counted down, when it fits
// beside the items being worked on, or none is.
bool TOrderedWork::Reserve(int Item, const TItem& Started) {
  const std::lock_guard<std::mutex> Guard(Lock_);
  const qint64 Memory = Started.Parts.empty() ? 0 : std::max<qint64>(Started.Memory, 0);
  if (MemoryInUse_ > 0 && Memory > MemoryBudget_ - MemoryInUse_) return false;
  MemoryInUse_ += Memory;
  Taken_[static_cast<size_t>(Item)] = Memory;
  PartsLeft_[static_cast<size_t>(Item)] = static_cast<int>(Started.Parts.size());
  return true;
}

void TOrderedWork::StartUpTo(int Limit) {
  Limit = std::min(Limit, ItemCount_);
  std::vector<std::pair<int, TItem>> Batch;
  for (; Started_ < Limit; ++Started_) {
    if (!Waiting_) Waiting_ = Start_(Started_);
    if (!Reserve(Started_, *Waiting_)) break;
    Batch.emplace_back(Started_, std::move(*Waiting_));
    Waiting_.reset();
  }
  // A free worker takes a part the moment it is queued: the heaviest go in first.
  std::stable_sort(Batch.begin(), Batch.end(),
                   [](const auto& A, const auto& B) { return A.second.Weight > B.second.Weight; });
  for (auto& [Item, Started] : Batch) {
    const int Priority = std::clamp(Started.Weight, 0, kMaxWeight);
    for (TPart& Part : Started.Parts) {
      // Item copied by name: clang 14, which builds the fuzzers, cannot capture a binding.
      Pool_->start([this, Item = Item, Part = std::move(Part)] { RunPart(Item, Part); }, Priority);
    }
  }
}

void TOrderedWork::AddPart(int Item, TPart Part) {
  {
    const std::lock_guard<std::mutex> Guard(Lock_);
    Q_ASSERT_X(Item >= 0 && Item < ItemCount_, "TOrderedWork::AddPart", "no such item");
    // Only a running part of Item adds to it, and that part is still counted.
    Q_ASSERT_X(PartsLeft_[static_cast<size_t>(Item)] > 0, "TOrderedWork::AddPart",
               "item not started or already done");
    if (Stopping_) return;
    ++PartsLeft_[static_cast<size_t>(Item)];
  }
  Pool_->start([this, Item, Part = std::move(Part)] { RunPart(Item, Part); }, kAddedPartPriority);
}

void TOrderedWork::RunPart(int Item, const TPart& Part) {
  // Threads started by the main thread inherit its signal mask; the stop signals are its own.
  thread_local const bool SignalsBlocked = (BlockStopSignals(), true);
  (void)SignalsBlocked;
  bool Skip = false;
  {
    const std::lock_guard<std::mutex> Guard(Lock_);
    Skip = Stopping_;
  }
  // An exception must not reach the pool's thread, which would end the process: the caller
  // gets it when it waits for the item.
  std::exception_ptr Failure;
  if (!Skip) {
    try {
      Part();
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  const std::lock_guard<std::mutex> Guard(Lock_);
  std::exception_ptr& First = Failures_[static_cast<size_t>(Item)];
  if (Failure && !First) First = std::move(Failure);
  Q_ASSERT_X(PartsLeft_[static_cast<size_t>(Item)] > 0, "TOrderedWork::RunPart",
             "more parts done than started");
  if (--PartsLeft_[static_cast<size_t>(Item)] == 0) {
    MemoryInUse_ -= std::exchange(Taken_[static_cast<size_t>(Item)], 0);
    ++ItemsDone_;
  }
  PartDone_.notify_all();
}

bool TOrderedWork::StopAsked() const {
  const std::lock_guard<std::mutex> Guard(Lock_);
  return Stopping_;
}

bool TOrderedWork::Finished(int Item) const {
  return PartsLeft_[static_cast<size_t>(Item)] == 0;
}

void TOrderedWork::WaitFor(int Item, const TIdle& Idle, std::chrono::milliseconds Interval) {
  Q_ASSERT_X(Item >= 0 && Item < ItemCount_, "TOrderedWork::WaitFor", "no such item");
  Q_ASSERT_X(Item > Waited_, "TOrderedWork::WaitFor", "items waited for out of order");
  Q_ASSERT_X(!StopAsked(), "TOrderedWork::WaitFor", "waiting after Stop");
  Waited_ = Item;
  auto IdleAt = std::chrono::steady_clock::now() + Interval;
  for (;;) {
    // Keep the pool Ahead items past this one, so a worker set free finds the next item
    // ready, as far as the budget allows; each item done may let more in. Item itself is
    // always started here: every item before it is done.
    StartUpTo(Item + Ahead_);
    std::unique_lock<std::mutex> Guard(Lock_);
    const int DoneBefore = ItemsDone_;
    PartDone_.wait_until(Guard, IdleAt, [&] { return Finished(Item) || ItemsDone_ != DoneBefore; });
    if (Finished(Item)) {
      if (std::exception_ptr Failure = std::exchange(Failures_[static_cast<size_t>(Item)], nullptr))
        std::rethrow_exception(Failure);
      return;
    }
    Guard.unlock();
    if (std::chrono::steady_clock::now() >= IdleAt) {
      Idle();
      IdleAt = std::chrono::steady_clock::now() + Interval;
    }
  }
}

}  // namespace larkspan
