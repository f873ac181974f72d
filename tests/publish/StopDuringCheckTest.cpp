// The header check before a run hears a stop between its photos: a stop signal or the host's
// cancel ends the run with nothing written, and the photos after it are not checked. A photo
// replaced by a pipe is named, never waited on.

#include "HangGuard.h"
#include "QtPrinters.h"
#include "RunHelpers.h"
#include "TestFiles.h"
#include "publish/PublishRun.h"
#include "support/StopSignals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace larkspan {
namespace {

constexpr int kPhotos = 2000;
constexpr int kStopAt = 500;

// A host that is told to stop as the check reaches photo kStopAt.
class StoppingHost : public runtest::RecordingHost {
 public:
  std::function<bool()> atStop;  // what happens there; its answer is the host's cancel
  int checksAsked = 0;
  bool CancelledDuringCheck() override { return ++checksAsked == kStopAt + 1 ? atStop() : false; }
};

class StopDuringCheck : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    host_.options.DestFolder = temp_.path() + QStringLiteral("/gallery");
    const QString good = runtest::CopyFixturePhotos(temp_.path() + QStringLiteral("/photos"),
                                                    runtest::SmallPhotoNames().mid(0, 1))[0];
    // Photos past the stop are missing: each one checked would be named unreadable.
    for (int i = 0; i < kPhotos; ++i) {
      host_.options.Photos << (i < kStopAt ? good
                                           : temp_.path() + QStringLiteral("/gone%1.jpg").arg(i));
    }
  }

  // Photos checked after the stop: each is named unreadable.
  int CheckedAfterStop() const {
    return static_cast<int>(host_.EventsStartingWith(QStringLiteral("unreadable")).size());
  }

  QTemporaryDir temp_;
  StoppingHost host_;
};

TEST_F(StopDuringCheck, TheHostsCancelEndsTheCheckBetweenPhotos) {
  host_.atStop = [] { return true; };
  EXPECT_EQ(runtest::Publish(host_, pmPublish), prCancelled);
  EXPECT_LE(CheckedAfterStop(), 1);
  EXPECT_EQ(host_.checksAsked, kStopAt + 1);
  EXPECT_EQ(host_.events, QStringList());
  EXPECT_FALSE(QFileInfo::exists(host_.options.DestFolder));
}

// A real stop signal, taken by the program's own handler, in a process of its own: the
// signal's note stays for the rest of the process.
TEST_F(StopDuringCheck, AStopSignalEndsTheCheckBetweenPhotos) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [this] {
    BlockStopSignals();
    TakeStopSignals(/*InterruptCalls=*/false);
    host_.atStop = [] {
      std::raise(SIGTERM);
      return false;
    };
    const TPublishResult result = runtest::Publish(host_, pmPublish);
    const bool written = QFileInfo::exists(host_.options.DestFolder);
    std::fprintf(stderr, "result %d, checked after the stop %d, written %d\n", int(result),
                 CheckedAfterStop(), int(written));
    std::exit(result == prCancelled && CheckedAfterStop() <= 1 && !written ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "result");
}

// A pipe where a photo was is named at once; should the check open it and wait for a writer,
// the guard gives it one after the hang guard's time, and the test fails instead of hanging.
TEST_F(StopDuringCheck, APipeInPlaceOfAPhotoIsNamedWithoutWaiting) {
  const QString pipe = temp_.path() + QStringLiteral("/photos/pipe.jpg");
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  host_.options.Photos = {host_.options.Photos[0], pipe};
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  bool waited = false;
  std::thread guard([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (done.wait_for(hold, std::chrono::milliseconds(test::kHangGuardMs),
                      [&] { return finished; }))
      return;
    waited = true;
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  });
  const TPublishResult result = runtest::Publish(host_, pmPublish);
  {
    const std::lock_guard<std::mutex> hold(lock);
    finished = true;
  }
  done.notify_all();
  guard.join();
  EXPECT_FALSE(waited);
  EXPECT_EQ(result, prUnreadable);
  EXPECT_EQ(host_.EventsStartingWith(QStringLiteral("unreadable")),
            QStringList{QStringLiteral("unreadable: %1: Not a regular file").arg(pipe)});
}

}  // namespace
}  // namespace larkspan
