#include "publish/ParallelWork.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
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

// Items that fit the budget together, with a worker each, run at the same time: the first ones
// meet at a barrier that lets nobody through before all of them are there. Serial work never
// gets them all there; the time-out only ends such a wait, it measures nothing.
TEST(OrderedWork, ItemsThatFitTogetherRunTogether) {
  const struct {
    const char* name;
    int workers;
    qint64 budget;
    int together;  // the items that must meet
  } cases[] = {
      {"two within the budget", 4, 100, 2},
      {"one a worker without a budget", 3, TOrderedWork::kNoBudget, 3},
  };
  constexpr int kItems = 6;
  constexpr qint64 kMemory = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex lock;
    std::condition_variable arrival;
    int arrived = 0;
    int metAlone = 0;
    {
      TOrderedWork work(
          kItems, c.workers, kItems,
          [&](int) {
            TOrderedWork::TPart part = [&] {
              std::unique_lock<std::mutex> guard(lock);
              ++arrived;
              arrival.notify_all();
              if (!arrival.wait_for(guard, 30s, [&] { return arrived >= c.together; })) ++metAlone;
            };
            return TOrderedWork::TItem{{std::move(part)}, 0, kMemory};
          },
          c.budget);
      for (int item = 0; item < kItems; ++item) work.WaitFor(item, [] {});
    }
    EXPECT_EQ(arrived, kItems);
    EXPECT_EQ(metAlone, 0) << "items that fit together ran one after another";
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

// A part's exception reaches the caller when it waits for that part's item, on the caller's
// thread; the items before it are whole, and the other workers stop when the work goes.
TEST(OrderedWork, APartsExceptionReachesTheCallerOfItsItem) {
  const struct {
    const char* name;
    std::function<void()> fail;
    std::function<bool(std::exception_ptr)> caught;  // true for the exception thrown
  } cases[] = {
      {"std::runtime_error", [] { throw std::runtime_error("broken part"); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const std::runtime_error& r) {
           return std::string(r.what()) == "broken part";
         } catch (...) {
           return false;
         }
       }},
      {"int", [] { throw 42; },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (int i) {
           return i == 42;
         } catch (...) {
           return false;
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kItems = 12;
    constexpr int kFailing = 3;
    PartLog log(kItems);
    std::atomic<bool> gone = false;
    std::atomic<int> afterwards = 0;
    std::exception_ptr caught;
    int reached = -1;
    {
      TOrderedWork work(kItems, 3, 6, [&](int item) {
        std::vector<TOrderedWork::TPart> parts;
        for (int p = 0; p < 2; ++p) {
          parts.emplace_back([&, item, p] {
            if (gone) ++afterwards;
            log.Enter();
            log.Leave(item);
            if (item == kFailing && p == 1) c.fail();
          });
        }
        return TOrderedWork::TItem{std::move(parts)};
      });
      try {
        for (int item = 0; item < kItems; ++item) {
          work.WaitFor(item, [] {});
          reached = item;
        }
      } catch (...) {
        caught = std::current_exception();
      }
    }
    gone = true;
    ASSERT_TRUE(caught);
    EXPECT_TRUE(c.caught(caught));
    EXPECT_EQ(reached, kFailing - 1);
    for (int item = 0; item <= kFailing; ++item) EXPECT_EQ(log.Done(item), 2) << item;
    EXPECT_EQ(afterwards.load(), 0);
  }
}

// Items after a failed one go on as before: an exception ends only its own item.
TEST(OrderedWork, TheItemsAfterAFailedOneAreWhole) {
  constexpr int kItems = 6;
  PartLog log(kItems);
  TOrderedWork work(kItems, 2, 3, [&](int item) {
    return TOrderedWork::TItem{{[&log, item] {
      log.Enter();
      log.Leave(item);
      if (item == 1) throw std::runtime_error("item 1");
    }}};
  });
  work.WaitFor(0, [] {});
  EXPECT_THROW(work.WaitFor(1, [] {}), std::runtime_error);
  for (int item = 2; item < kItems; ++item) {
    work.WaitFor(item, [] {});
    EXPECT_EQ(log.Done(item), 1) << item;
  }
}

// The order and range the work relies on are checked in builds with assertions (Debug, which
// the sanitizer build is); a release build leaves the checks out.
#ifdef QT_NO_DEBUG
constexpr bool kContractsChecked = false;
#else
constexpr bool kContractsChecked = true;
#endif

TEST(OrderedWorkContracts, CheckedInDebugBuildsOnly) {
  EXPECT_EQ(kContractsChecked, std::string(LARKSPAN_BUILD_TYPE) == "Debug") << LARKSPAN_BUILD_TYPE;
}

// Only where the contracts are checked (the Debug tree); a Release tree has no such test.
#ifndef QT_NO_DEBUG
TOrderedWork::TItem OneEmptyPart(int) {
  return TOrderedWork::TItem{{[] {}}};
}

TEST(OrderedWorkContracts, MisuseStopsTheProgramWhereChecked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each misuse of a fresh work of three one-part items, and what the check says.
  const struct {
    const char* Says;
    void (*Misuse)(TOrderedWork&);
  } Cases[] = {
      {"out of order",
       [](TOrderedWork& Work) {
         Work.WaitFor(1, [] {});
         Work.WaitFor(0, [] {});
       }},
      {"out of order",
       [](TOrderedWork& Work) {
         Work.WaitFor(1, [] {});
         Work.WaitFor(1, [] {});
       }},
      {"no such item", [](TOrderedWork& Work) { Work.WaitFor(3, [] {}); }},
      {"after Stop",
       [](TOrderedWork& Work) {
         Work.Stop([] {});
         Work.WaitFor(0, [] {});
       }},
      {"not started", [](TOrderedWork& Work) { Work.AddPart(2, [] {}); }},
      {"already done",
       [](TOrderedWork& Work) {
         Work.WaitFor(0, [] {});
         Work.AddPart(0, [] {});
       }},
  };
  for (const auto& Case : Cases) {
    EXPECT_DEATH(
        {
          TOrderedWork Work(3, 1, 1, OneEmptyPart);
          Case.Misuse(Work);
        },
        Case.Says);
  }
}
#endif

}  // namespace
}  // namespace larkspan
