// A stop asked of the calling thread ends a copy between its blocks, leaving no temporary, and
// ends the wait for a file another program holds a lease on.

#include "ErrorMessage.h"
#include "TestFiles.h"
#include "support/FileLib.h"
#include "support/StopToken.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace larkspan {
namespace {

QStringList EntriesOf(const QString& Folder) {
  return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class StopToken : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Source = Temp.path() + "/source.bin";
    Dest = Temp.path() + "/dest.bin";
    ASSERT_TRUE(test::WriteFile(Source, QByteArray(1 << 20, 's')));
    ASSERT_TRUE(test::WriteFile(Dest, "earlier"));
  }
  QTemporaryDir Temp;
  QString Source;
  QString Dest;
};

TEST_F(StopToken, IsHeardOnlyInItsScopeAndItsThread) {
  TStopToken Stop;
  Stop.Request();
  EXPECT_FALSE(StopRequested());
  {
    const TStopScope Scope(Stop);
    EXPECT_TRUE(StopRequested());
    EXPECT_THROW(RaiseIfStopRequested(), TStopped);
    bool OtherThread = true;
    std::thread([&OtherThread] { OtherThread = StopRequested(); }).join();
    EXPECT_FALSE(OtherThread);
    TStopToken Inner;
    {
      const TStopScope InnerScope(Inner);
      EXPECT_FALSE(StopRequested());
    }
    EXPECT_TRUE(StopRequested());
  }
  EXPECT_FALSE(StopRequested());
}

// Nothing is copied once the stop is asked for: the target stays and no temporary is left.
TEST_F(StopToken, EndsACopyBeforeItsNextBlock) {
  TStopToken Stop;
  Stop.Request();
  const TStopScope Scope(Stop);
  EXPECT_THROW(CopyFileData(Source, Dest), TStopped);
  EXPECT_EQ(test::FileBytes(Dest), "earlier");
  EXPECT_EQ(EntriesOf(Temp.path()), QStringList({"dest.bin", "source.bin"}));
}

// A file under a write lease is opened only once the holder gives the lease up, or the kernel
// ends it after its break time (45 s by default); a stop ends the wait at once.
TEST_F(StopToken, EndsTheWaitForALease) {
  // The kernel tells the holder, this process, with SIGIO that its lease is wanted.
  struct sigaction Ignore = {}, Before = {};
  Ignore.sa_handler = SIG_IGN;
  sigaction(SIGIO, &Ignore, &Before);
  const std::unique_ptr<struct sigaction, std::function<void(struct sigaction*)>> Restore(
      &Before, [](struct sigaction* Old) { sigaction(SIGIO, Old, nullptr); });
  const int Holder = ::open(QFile::encodeName(Source).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Holder, 0);
  if (fcntl(Holder, F_SETLEASE, F_WRLCK) != 0) {
    ::close(Holder);
    GTEST_SKIP() << "this file system or user takes no file leases";
  }
  TStopToken Stop;
  Stop.Request();
  {
    const TStopScope Scope(Stop);
    EXPECT_THROW(CopyFileData(Source, Dest), TStopped);
  }
  EXPECT_EQ(test::FileBytes(Dest), "earlier");
  EXPECT_EQ(EntriesOf(Temp.path()), QStringList({"dest.bin", "source.bin"}));
  ::close(Holder);
}

}  // namespace
}  // namespace larkspan
