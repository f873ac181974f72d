#include "publish/ParallelWork.h"

#include "support/StopSignals.h"

#include <algorithm>
#include <utility>

namespace larkspan {

namespace {

// Above the parts queued when an item starts, whatever its weight.
constexpr int kAddedPartPriority = TOrderedWork::kMaxWeight + 1;

}  // namespace

TOrderedWork::TOrderedWork(int ItemCount, int Workers, int Ahead, TStart Start)
    : ItemCount_(ItemCount),
      Ahead_(std::max(Ahead, 1)),
      Start_(std::move(Start)),
      PartsLeft_(static_cast<size_t>(std::max(ItemCount, 0)), 0),
      Pool_(std::make_unique<QThreadPool>()) {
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

void TOrderedWork::StartUpTo(int Limit) {
  Limit = std::min(Limit, ItemCount_);
  std::vector<std::pair<int, TItem>> Batch;
  for (; Started_ < Limit; ++Started_) Batch.emplace_back(Started_, Start_(Started_));
  // A free worker takes a part the moment it is queued: the heaviest go in first.
  std::stable_sort(Batch.begin(), Batch.end(),
                   [](const auto& A, const auto& B) { return A.second.Weight > B.second.Weight; });
  for (auto& [Item, Started] : Batch) {
    {
      const std::lock_guard<std::mutex> Guard(Lock_);
      PartsLeft_[static_cast<size_t>(Item)] = static_cast<int>(Started.Parts.size());
    }
    const int Priority = std::clamp(Started.Weight, 0, kMaxWeight);
    for (TPart& Part : Started.Parts) {
      Pool_->start([this, Item, Part = std::move(Part)] { RunPart(Item, Part); }, Priority);
    }
  }
}

void TOrderedWork::AddPart(int Item, TPart Part) {
  {
    const std::lock_guard<std::mutex> Guard(Lock_);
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
  if (!Skip) Part();
  const std::lock_guard<std::mutex> Guard(Lock_);
  --PartsLeft_[static_cast<size_t>(Item)];
  PartDone_.notify_all();
}

bool TOrderedWork::Finished(int Item) const {
  return PartsLeft_[static_cast<size_t>(Item)] == 0;
}

void TOrderedWork::WaitFor(int Item, const TIdle& Idle, std::chrono::milliseconds Interval) {
  // Keep the pool Ahead items past this one, so a worker set free finds the next item ready.
  StartUpTo(Item + Ahead_);
  std::unique_lock<std::mutex> Guard(Lock_);
  while (!PartDone_.wait_for(Guard, Interval, [&] { return Finished(Item); })) {
    Guard.unlock();
    Idle();
    Guard.lock();
  }
}

}  // namespace larkspan
