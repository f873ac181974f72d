#include "publish/ParallelWork.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace larkspan {
namespace {

using namespace std::chrono_literals;

// What the parts of a TOrderedWork did, recorded from every thread.
struct PartLog {
  std::mutex lock;
  std::vector<int> partsDone;  // by item
  int running = 0;
  int mostRunning = 0;

  explicit PartLog(int items) : partsDone(static_cast<size_t>(items), 0) {}

  void Enter() {
    const std::lock_guard<std::mutex> guard(lock);
    mostRunning = std::max(mostRunning, ++running);
  }
  void Leave(int item) {
    const std::lock_guard<std::mutex> guard(lock);
    --running;
    ++partsDone[static_cast<size_t>(item)];
  }
  int Done(int item) {
    const std::lock_guard<std::mutex> guard(lock);
    return partsDone[static_cast<size_t>(item)];
  }
};

// Item i has i % 3 parts, so some items have none at all.
int PartsOf(int item) {
  return item % 3;
}

struct Shape {
  int workers;
  int ahead;
};

class OrderedWorkTest : public testing::TestWithParam<Shape> {};

TEST_P(OrderedWorkTest, EveryPartIsDoneWhenItsItemIsTakenAndNoItemStartsTooEarly) {
  const Shape shape = GetParam();
  constexpr int kItems = 12;
  PartLog log(kItems);
  int waitingFor = 0;
  std::vector<int> started;
  {
    TOrderedWork work(kItems, shape.workers, shape.ahead, [&](int item) {
      started.push_back(item);
      EXPECT_LT(item, waitingFor + shape.ahead) << "started too far ahead";
      std::vector<TOrderedWork::TPart> parts;
      for (int p = 0; p < PartsOf(item); ++p) {
        parts.emplace_back([&log, item] {
          log.Enter();
          log.Leave(item);
        });
      }
      return TOrderedWork::TItem{std::move(parts)};
    });
    for (int item = 0; item < kItems; ++item) {
      waitingFor = item;
      work.WaitFor(item, [] {});
      EXPECT_EQ(log.Done(item), PartsOf(item)) << item;
    }
  }
  std::vector<int> inOrder(kItems);
  for (int i = 0; i < kItems; ++i) inOrder[static_cast<size_t>(i)] = i;
  EXPECT_EQ(started, inOrder);
  EXPECT_LE(log.mostRunning, shape.workers);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedWorkTest,
                         testing::Values(Shape{1, 1}, Shape{1, 4}, Shape{2, 1}, Shape{2, 4},
                                         Shape{4, 8}, Shape{3, 100}));

// A gate that one thread opens and others wait at.
class Gate {
 public:
  void Open() {
    const std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> guard(lock_);
    opened_.wait(guard, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(OrderedWork, WaitingLetsTheCallerWorkUntilTheItemIsDone) {
  // The only part finishes after the caller's idle step has run, so WaitFor returns only if
  // it calls Idle while it waits.
  Gate idleRan;
  std::atomic<int> idleCalls = 0;
  TOrderedWork work(1, 1, 1,
                    [&](int) { return TOrderedWork::TItem{{[&idleRan] { idleRan.Pass(); }}}; });
  work.WaitFor(
      0,
      [&] {
        ++idleCalls;
        idleRan.Open();
      },
      1ms);
  EXPECT_GE(idleCalls, 1);
}

TEST(OrderedWork, HeavierItemsStartFirstAndAddedPartsBeforeThem) {
  // One worker. The first five items start together and run by weight, equal weights in
  // their order; the part item 2 adds runs before the others. Item 5 starts once item 0 is
  // taken, after the others have run, since it lies beyond the first window.
  const std::vector<int> weights = {0, 1, 5, 3, 5, 9};
  std::mutex lock;
  std::vector<std::string> ran;
  auto record = [&](std::string name) {
    const std::lock_guard<std::mutex> guard(lock);
    ran.push_back(std::move(name));
  };
  const int items = static_cast<int>(weights.size());
  TOrderedWork* self = nullptr;
  TOrderedWork work(items, 1, items - 1, [&](int item) {
    TOrderedWork::TPart part = [&, item] {
      if (item == 2) self->AddPart(2, [&] { record("2+"); });
      record(std::to_string(item));
    };
    return TOrderedWork::TItem{{std::move(part)}, weights[static_cast<size_t>(item)]};
  });
  self = &work;
  for (int item = 0; item < items; ++item) work.WaitFor(item, [] {});
  EXPECT_EQ(ran, (std::vector<std::string>{"2", "2+", "4", "3", "1", "0", "5"}));
}

TEST(OrderedWork, StoppingLetsTheCallerWorkWhileARunningPartFinishesAndDropsTheRest) {
  // One worker: item 1 runs until the caller's idle step opens its gate, item 2 waits.
  Gate begun;
  Gate idleRan;
  std::atomic<bool> laterRan = false;
  int idleCalls = 0;
  TOrderedWork work(3, 1, 3, [&](int item) {
    TOrderedWork::TPart part = [] {};
    if (item == 1) {
      part = [&] {
        begun.Open();
        idleRan.Pass();
      };
    }
    if (item == 2) part = [&] { laterRan = true; };
    return TOrderedWork::TItem{{std::move(part)}};
  });
  work.WaitFor(0, [] {});
  begun.Pass();
  work.Stop(
      [&] {
        ++idleCalls;
        idleRan.Open();
      },
      1ms);
  EXPECT_GE(idleCalls, 1);
  EXPECT_FALSE(laterRan);
}

// Items are started while their memory fits beside that of the items being worked on; one
// larger than the whole budget still starts once it is the only one.
TEST(OrderedWork, MemoryOfTheItemsWorkedOnStaysWithinTheBudget) {
  const struct {
    const char* name;
    std::vector<qint64> memory;  // by item
    qint64 budget;
    qint64 mostTogether;  // the most the items running at once may take
  } cases[] = {
      {"two fit", {40, 40, 40, 40, 40, 40, 40, 40}, 100, 80},
      {"exactly", {50, 50, 50, 50, 50, 50}, 100, 100},
      {"one too large", {30, 150, 30, 30, 150, 30}, 100, 150},
      {"each too large", {500, 500, 500}, 100, 500},
      {"no budget", {40, 40, 40, 40}, TOrderedWork::kNoBudget, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int items = static_cast<int>(c.memory.size());
    std::mutex lock;
    qint64 together = 0;
    qint64 most = 0;
    {
      // As many workers as items, so that only the budget holds items back.
      TOrderedWork work(
          items, items, items,
          [&](int item) {
            const qint64 memory = c.memory[static_cast<size_t>(item)];
            TOrderedWork::TPart part = [&, memory] {
              {
                const std::lock_guard<std::mutex> guard(lock);
                together += memory;
                most = std::max(most, together);
              }
              std::this_thread::sleep_for(2ms);  // so that parts meet if they may
              const std::lock_guard<std::mutex> guard(lock);
              together -= memory;
            };
            return TOrderedWork::TItem{{std::move(part)}, 0, memory};
          },
          c.budget);
      for (int item = 0; item < items; ++item) work.WaitFor(item, [] {});
    }
    EXPECT_LE(most, c.mostTogether);
  }
}

TEST(OrderedWork, NoPartRunsOnceTheWorkIsGone) {
  constexpr int kItems = 20;
  std::atomic<bool> gone = false;
  std::atomic<int> afterwards = 0;
  std::atomic<int> entered = 0;
  std::atomic<int> left = 0;
  {
    TOrderedWork work(kItems, 2, 6, [&](int) {
      return TOrderedWork::TItem{{[&] {
        ++entered;
        if (gone) ++afterwards;
        ++left;
      }}};
    });
    work.WaitFor(0, [] {});
  }
  gone = true;
  EXPECT_EQ(entered.load(), left.load());
  EXPECT_LE(entered.load(), 6);  // nothing beyond the items started
  EXPECT_EQ(afterwards.load(), 0);
}

}  // namespace
}  // namespace larkspan
