#include "ErrorMessage.h"
#include "PublishTestHelpers.h"
#include "QtPrinters.h"
#include "Requirement.h"
#include "RunHelpers.h"
#include "StampHelpers.h"
#include "TestFiles.h"
#include "publish/GalleryImages.h"
#include "publish/GalleryPages.h"
#include "publish/PublishRun.h"
#include "publish/SourceStamp.h"
#include "support/Error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace larkspan {
namespace {

using namespace std::chrono_literals;

using test::kFixtures;

// The gallery made the plain way, one step after another on this thread: the reference every
// run on several workers must match.
void PublishReferenceGallery(runtest::RecordingHost& Host, TPublishMode Mode) {
  const TPublishOptions Run = runtest::OptionsIn(Host, Mode);
  ASSERT_TRUE(CheckDestination(Host, Run));
  MakeIndexPage(Run);
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    const QString Source = Run.Photos[Index];
    try {
      test::MakeThumbnail(Run, Source, Index);
      test::MakePhoto(Run, Source, Index);
    } catch (...) {
      throw CurrentPhotoError(Source);  // as the run names the photo of every image's error
    }
    MakePhotoPage(Run, Index);
    if (Host.atPoll) Host.atPoll(Index + 1);  // where the run asks whether to cancel
  }
}

using test::ErrorMessageOf;

// Which images of the gallery carry their source's stamp: a run must stamp what it makes.
QStringList StampedImages(const runtest::RecordingHost& Host) {
  const TPublishOptions Run = runtest::OptionsIn(Host, pmPublish);
  QStringList Stamped;
  for (int Index = 0; Index < Host.options.PhotoCount(); ++Index) {
    for (const QString& Image : {QStringLiteral("thumbs/") + ThumbFileName(Index),
                                 QStringLiteral("images/") + PhotoFileName(Run, Index)}) {
      if (test::CarriesStampOf(Host.options.Photos[Index], Host.options.DestFolder + u'/' + Image))
        Stamped << Image;
    }
  }
  return Stamped;
}

// The fixtures of every kind the loaders read, good and damaged.
QStringList VariedSources(const QString& Folder) {
  QStringList Sources = runtest::CopyFixturePhotos(Folder, runtest::SmallPhotoNames());
  test::MustMakeFolder(Folder);
  for (const char* Name :
       {"jpeg-variants/gray.jpg", "jpeg-variants/cmyk.jpg", "jpeg-variants/progressive.jpg",
        "jpeg-variants/truncated-progressive.jpg", "jpeg-variants/truncated-baseline.jpg",
        "jpeg-variants/arithmetic.jpg", "jpeg-variants/one-pixel.jpg",
        "jpeg-variants/elongated-4800x19.jpg", "jpeg-variants/subsample422.jpg",
        "jpeg-variants/rgb-colorspace.jpg", "jpeg-variants/UPPERCASE.JPG", "bitmaps/rgb24.bmp",
        "bitmaps/pal4.bmp"}) {
    const QString Target = Folder + u'/' + QFileInfo(QString::fromLatin1(Name)).fileName();
    if (!QFile::copy(kFixtures + u'/' + QString::fromLatin1(Name), Target)) ADD_FAILURE() << Name;
    Sources << Target;
  }
  return Sources;
}

// Change runs once the first photo is done, in the run and in the reference alike.
void AfterFirstPhoto(runtest::RecordingHost& Host, std::function<void()> Change) {
  Host.atPoll = [Change = std::move(Change)](int Poll) {
    if (Poll == 1) Change();
  };
}

// A situation a run starts from. Prepare lays it out in an empty gallery folder Dest and
// returns the photo list; it is laid out the same for the reference and for each run.
struct SameAsOneAtATimeCase {
  const char* name;
  TPublishMode mode;
  bool resize;
  std::function<QStringList(runtest::RecordingHost&, const QString& Sources)> prepare;
};

void PrintTo(const SameAsOneAtATimeCase& c, std::ostream* os) {
  *os << c.name;
}

class SameAsOneAtATimeTest : public testing::TestWithParam<SameAsOneAtATimeCase> {
 public:
  // Lays the case out under Name and runs Publish there; its error, files and stamps.
  struct Outcome {
    QString error;
    QMap<QString, QByteArray> files;
    QStringList stamped;
  };

 protected:
  void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

  Outcome Make(const QString& Name, const std::function<void(runtest::RecordingHost&)>& Publish) {
    const SameAsOneAtATimeCase& c = GetParam();
    runtest::RecordingHost host;
    host.options.ProgramFolder =
        test::MakeSchemesFolder(temp_.path() + u'/' + Name + "/program", {{"Blue.css", "b {}\n"}});
    host.options.SchemeName = QStringLiteral("Blue.css");
    host.options.DestFolder = temp_.path() + u'/' + Name + "/gallery";
    host.options.ResizePhotos = c.resize;
    host.options.PhotoWidth = 400;
    host.options.PhotoHeight = 300;
    test::MustMakeFolder(host.options.DestFolder + "/thumbs");
    test::MustMakeFolder(host.options.DestFolder + "/images");
    host.options.Photos = c.prepare(host, temp_.path() + u'/' + Name + "/photos");
    host.ClearRecord();
    Outcome outcome;
    // Paths in messages name the case's own folder.
    outcome.error = ErrorMessageOf([&] { Publish(host); }).replace(temp_.path() + u'/' + Name, "~");
    outcome.files = runtest::FolderContents(host.options.DestFolder);
    outcome.stamped = StampedImages(host);
    return outcome;
  }

  QTemporaryDir temp_;
};

// What a case's gallery holds, as recorded: the error, the stamped images, and "NAME SHA256"
// for every file, pages with the footer's day fixed.
QStringList Digest(const SameAsOneAtATimeTest::Outcome& Made) {
  static const QRegularExpression Version(QStringLiteral(R"(\(ver 1\.\d+\))"));
  QStringList Lines = {"error: " + Made.error, "stamped: " + Made.stamped.join(u' ')};
  for (auto It = Made.files.cbegin(); It != Made.files.cend(); ++It) {
    QByteArray Bytes = It.value();
    if (It.key().endsWith(QLatin1String(".html")))
      Bytes = QString::fromUtf8(Bytes).replace(Version, QStringLiteral("(ver 1.0)")).toUtf8();
    Lines << It.key() + u' ' +
                 QString::fromLatin1(
                     QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).toHex());
  }
  return Lines;
}

// The recorded gallery of a case, made by the serial route of an earlier version; recorded anew
// only when a change of output is intended, with
//   LARKSPAN_RECORD_GOLDEN=1 build/tests/bin/publish_tests --gtest_filter='*SameAsOneAtATime*'
QString GoldenFile(const char* Case) {
  return QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/publish/golden/runs/%1.txt")
      .arg(QLatin1String(Case));
}

// The parallel run is held to the recorded galleries, never to a route sharing its decisions.
TEST_P(SameAsOneAtATimeTest, EveryNumberOfWorkersWritesTheRecordedFilesAndStamps) {
  LARKSPAN_REQUIRE(test::UserAttributesWorkIn(temp_.path()),
                   "user extended attributes in the temporary folder (the freshness stamps)");
  const TPublishMode mode = GetParam().mode;
  const QString golden = GoldenFile(GetParam().name);
  if (!qgetenv("LARKSPAN_RECORD_GOLDEN").isEmpty()) {
    const Outcome reference = Make(QStringLiteral("reference"), [&](runtest::RecordingHost& host) {
      PublishReferenceGallery(host, mode);
    });
    test::MustWrite(golden, (Digest(reference).join(u'\n') + u'\n').toUtf8());
    return;
  }
  const QStringList recorded =
      QString::fromUtf8(test::FileBytes(golden)).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(recorded.size(), 6) << golden.toStdString();
  for (const int jobs : {1, 2, 5}) {
    SCOPED_TRACE(jobs);
    const Outcome outcome =
        Make(QStringLiteral("jobs%1").arg(jobs), [&](runtest::RecordingHost& host) {
          host.options.Jobs = jobs;
          runtest::Publish(host, mode);
        });
    EXPECT_EQ(Digest(outcome).join(u'\n').toStdString(), recorded.join(u'\n').toStdString());
  }
}

// Makes the whole gallery one photo at a time with other settings, as an earlier run would.
void PublishEarlier(runtest::RecordingHost& Host, TPublishMode Mode) {
  runtest::RecordingHost Earlier = Host;
  Earlier.options.ThumbWidth = 60;
  Earlier.options.PhotoWidth = 200;
  PublishReferenceGallery(Earlier, Mode);
}

QStringList Varied(runtest::RecordingHost&, const QString& Sources) {
  return VariedSources(Sources);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameAsOneAtATimeTest,
    testing::Values(
        SameAsOneAtATimeCase{"VariedSourcesResized", pmPublish, true, Varied},
        SameAsOneAtATimeCase{"VariedSourcesCopied", pmPublish, false, Varied},
        SameAsOneAtATimeCase{"OverwriteThumbs", pmOverwriteThumbs, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               host.options.Photos = VariedSources(sources);
                               PublishEarlier(host, pmPublish);
                               return host.options.Photos;
                             }},
        SameAsOneAtATimeCase{"OverwritePhotos", pmOverwritePhotos, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               host.options.Photos = VariedSources(sources);
                               PublishEarlier(host, pmPublish);
                               return host.options.Photos;
                             }},
        // A progressive photo whose thumbnail comes from its DC scans while the
        // photo is decoded in full beside it.
        SameAsOneAtATimeCase{"ThumbnailFromDcScans", pmPublish, true,
                             [](runtest::RecordingHost&, const QString& sources) {
                               return VariedSources(sources) +
                                      runtest::CopyFixturePhotos(sources,
                                                                 {"Elephants_3840x2160.jpg"});
                             }},
        // Fresh images stay, missing ones are made with the new settings.
        SameAsOneAtATimeCase{"SomeImagesFresh", pmPublish, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               host.options.Photos = VariedSources(sources);
                               PublishEarlier(host, pmPublish);
                               test::MustRemove(host.options.DestFolder + "/thumbs/2.jpeg");
                               test::MustRemove(host.options.DestFolder + "/images/3.jpeg");
                               test::MustRemove(host.options.DestFolder + "/images/4.jpeg");
                               return host.options.Photos;
                             }},
        // Photo 2's source lies in the gallery's images folder (one the run
        // would overwrite is refused: GalleryWritesTest).
        SameAsOneAtATimeCase{"SourceInsideTheGallery", pmOverwritePhotos, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               const QStringList photos =
                                   runtest::CopyFixturePhotos(sources, runtest::SmallPhotoNames());
                               const QString inside =
                                   host.options.DestFolder + "/images/extra.jpeg";
                               test::MustCopy(photos[1], inside);
                               return QStringList{photos[0], inside, photos[2]};
                             }},
        // Photo 2 already is its own gallery copy: left in place.
        SameAsOneAtATimeCase{"SourceIsItsOwnCopy", pmPublish, false,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               const QStringList photos =
                                   runtest::CopyFixturePhotos(sources, runtest::SmallPhotoNames());
                               const QString inside = host.options.DestFolder + "/images/2.jpeg";
                               test::MustCopy(photos[1], inside);
                               return QStringList{photos[0], inside, photos[2]};
                             }},
        // One folder under two names: a photo finds the thumbnail just written in its
        // place, stamped, so it is fresh and stays.
        SameAsOneAtATimeCase{"ThumbsAreTheImagesFolder", pmPublish, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               QDir(host.options.DestFolder + "/thumbs").removeRecursively();
                               test::MustLink(host.options.DestFolder + "/images",
                                              host.options.DestFolder + "/thumbs");
                               return runtest::CopyFixturePhotos(sources,
                                                                 runtest::SmallPhotoNames());
                             }},
        // Headers are read before anything is written: sources go missing or unreadable while
        // the run goes on, after the first photo.
        SameAsOneAtATimeCase{"MissingSource", pmPublish, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               QStringList photos = VariedSources(sources);
                               AfterFirstPhoto(host,
                                               [gone = photos[2]] { test::MustRemove(gone); });
                               return photos;
                             }},
        SameAsOneAtATimeCase{
            "UnreadableSource", pmPublish, true,
            [](runtest::RecordingHost& host, const QString& sources) {
              QStringList photos = VariedSources(sources);
              AfterFirstPhoto(host, [bad = photos[3]] {
                test::MustWrite(bad, test::FileBytes(kFixtures + "/jpeg-variants/not-a-jpeg.jpg"));
              });
              return photos;
            }},
        // Photo 3's thumbnail cannot be written: its photo, made fine, must not appear.
        SameAsOneAtATimeCase{"ThumbnailCannotBeWritten", pmPublish, true,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               test::MustMakeFolder(host.options.DestFolder + "/thumbs/3.jpeg");
                               return VariedSources(sources);
                             }},
        SameAsOneAtATimeCase{"PhotoCannotBeWritten", pmPublish, false,
                             [](runtest::RecordingHost& host, const QString& sources) {
                               test::MustMakeFolder(host.options.DestFolder + "/images/2.jpeg");
                               return VariedSources(sources);
                             }}),
    [](const testing::TestParamInfo<SameAsOneAtATimeCase>& info) { return info.param.name; });

// Copies alone, made ahead by the workers and renamed in turn: a copy that fails, a target that
// cannot take its name, copies that are fresh, and a source inside the gallery, which is copied
// only in its turn.
QStringList CopyOfAMissingSource(runtest::RecordingHost& Host, const QString& Sources) {
  QStringList Photos = VariedSources(Sources);
  AfterFirstPhoto(Host, [Gone = Photos[2]] { test::MustRemove(Gone); });
  return Photos;
}

QStringList CopyCannotTakeItsName(runtest::RecordingHost& Host, const QString& Sources) {
  test::MustMakeFolder(Host.options.DestFolder + "/images/3.jpeg");
  return VariedSources(Sources);
}

QStringList CopiesFresh(runtest::RecordingHost& Host, const QString& Sources) {
  Host.options.Photos = VariedSources(Sources);
  PublishEarlier(Host, pmPublish);
  test::MustRemove(Host.options.DestFolder + "/images/3.jpeg");
  return Host.options.Photos;
}

QStringList CopiedSourceInsideTheGallery(runtest::RecordingHost& Host, const QString& Sources) {
  const QStringList Photos = runtest::CopyFixturePhotos(Sources, runtest::SmallPhotoNames());
  const QString Inside = Host.options.DestFolder + "/images/extra.jpeg";
  test::MustCopy(Photos[1], Inside);
  return QStringList{Photos[0], Inside, Photos[2]};
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SameAsOneAtATimeTest,
    testing::Values(SameAsOneAtATimeCase{"CopiesOnly", pmOverwritePhotos, false, Varied},
                    SameAsOneAtATimeCase{"CopyOfAMissingSource", pmOverwritePhotos, false,
                                         CopyOfAMissingSource},
                    SameAsOneAtATimeCase{"CopyCannotTakeItsName", pmOverwritePhotos, false,
                                         CopyCannotTakeItsName},
                    SameAsOneAtATimeCase{"CopiesFresh", pmPublish, false, CopiesFresh},
                    SameAsOneAtATimeCase{"CopiedSourceInsideTheGallery", pmOverwritePhotos, false,
                                         CopiedSourceInsideTheGallery}),
    [](const testing::TestParamInfo<SameAsOneAtATimeCase>& info) { return info.param.name; });

// ---- Cancel ------------------------------------------------------------------------------

TEST(ParallelCancel, PhotosAfterTheOneReportedNeverAppear) {
  QTemporaryDir temp;
  runtest::RecordingHost host;
  host.options.Jobs = 4;
  host.options.ResizePhotos = true;
  host.options.DestFolder = temp.path() + "/gallery";
  QDir().mkpath(host.options.DestFolder);
  host.options.Photos = VariedSources(temp.path() + "/photos");
  const int count = static_cast<int>(host.options.Photos.size());
  for (const int k : {1, 2, 7, count - 1}) {
    SCOPED_TRACE(k);
    QDir(host.options.DestFolder).removeRecursively();
    QDir().mkpath(host.options.DestFolder);
    host.ClearRecord();
    host.cancelAtPoll = k;

    EXPECT_EQ(runtest::Publish(host, pmPublish), prCancelled);

    EXPECT_EQ(host.EventsStartingWith(QStringLiteral("percent")).size(), k);
    QStringList expected = {QStringLiteral("index.html")};
    for (int n = 1; n <= k; ++n) {
      expected << QStringLiteral("%1.html").arg(n) << QStringLiteral("thumbs/%1.jpeg").arg(n)
               << QStringLiteral("images/%1.jpeg").arg(n);
    }
    expected.sort();
    EXPECT_EQ(runtest::FolderContents(host.options.DestFolder).keys(), expected);
  }
}

// ---- Waiting for a photo ----------------------------------------------------------------

// A photo that a worker opens only when the test says so: the test holds a write lease on the
// file, so that an open for reading waits until the test gives the lease up (pipes, which
// used to stand for slow photos, are refused as photos).
class HeldPhoto {
 public:
  HeldPhoto(QString Path, QByteArray Data) : path_(std::move(Path)), data_(std::move(Data)) {}
  ~HeldPhoto() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Make() {
    ::signal(SIGIO, SIG_IGN);  // the lease holder's notice that a reader waits
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data_) != data_.size()) return false;
    file.close();
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR);
    return fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }

  // True once a reader waits to open the file.
  bool Connect() { return fd_ >= 0 && ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }

  // Lets the waiting reader, and every later one, open the file.
  void Feed() {
    if (fd_ < 0) return;
    if (::fcntl(fd_, F_SETLEASE, F_UNLCK) != 0) ADD_FAILURE() << "cannot give the lease up";
    ::close(fd_);
    fd_ = -1;
  }

  // Feeds from its own thread once a reader comes, unless Stop is set first.
  std::thread FeedWhenRead(const std::atomic<bool>& Stop) {
    return std::thread([this, &Stop] {
      while (!Stop && !Connect()) std::this_thread::yield();
      if (!Stop) Feed();
    });
  }

  const QString& Path() const { return path_; }

 private:
  QString path_;
  QByteArray data_;
  int fd_ = -1;
};

// A progress window that shows nothing and records the percentages.
class PercentProgress : public IProgress {
 public:
  explicit PercentProgress(QStringList& Events) : events_(Events) {}
  void SetCaption(const QString&) override {}
  void SetText(const QString&) override {}
  void Show() override {}
  void SetPercent(double Percent) override {
    events_ << QStringLiteral("percent: %1").arg(Percent);
  }

 protected:
  QStringList& events_;
};

// A progress window whose events are a person pressing Cancel: the first time the run lets
// events through while it waits, the photo under way gets its data, and Cancel is pressed.
class PressCancelWhileWaiting : public PercentProgress {
 public:
  PressCancelWhileWaiting(HeldPhoto& Photo, QStringList& Events)
      : PercentProgress(Events), photo_(Photo) {}
  ~PressCancelWhileWaiting() override {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
  }

  bool Cancelled() override {
    events_ << (cancelled_ ? QStringLiteral("poll: true") : QStringLiteral("poll: false"));
    return cancelled_;
  }
  void ProcessEvents() override {
    if (cancelled_) return;
    events_ << QStringLiteral("events while waiting");
    cancelled_ = true;
    writer_ = photo_.FeedWhenRead(stop_);
  }

 private:
  HeldPhoto& photo_;
  bool cancelled_ = false;
  std::atomic<bool> stop_ = false;
  std::thread writer_;
};

class WaitingHost : public runtest::RecordingHost {
 public:
  std::function<std::unique_ptr<IProgress>(QStringList& Events)> progress;
  std::unique_ptr<IProgress> CreateProgress() override { return progress(events); }
};

// Two workers and the small photos, some of which a test replaces with held ones.
class ParallelWait : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    host.options.Jobs = 2;
    host.options.DestFolder = temp.path() + "/gallery";
    QDir().mkpath(host.options.DestFolder);
    photos = runtest::CopyFixturePhotos(temp.path() + "/photos", runtest::SmallPhotoNames());
  }

  QTemporaryDir temp;
  WaitingHost host;
  QStringList photos;
};

TEST_F(ParallelWait, EventsGoThroughWhileAPhotoIsMadeAndCancelThenStopsAfterIt) {
  // Photo 1 opens only through the window's events, so the run can only finish it by
  // letting events through while it waits for it.
  HeldPhoto held(temp.path() + "/photos/held.jpg", test::FileBytes(photos[0]));
  ASSERT_TRUE(held.Make());
  host.options.Photos = QStringList{held.Path()} + photos.mid(1);
  host.progress = [&held](QStringList& events) {
    return std::make_unique<PressCancelWhileWaiting>(held, events);
  };

  EXPECT_EQ(runtest::Publish(host, pmOverwriteThumbs), prCancelled);

  EXPECT_EQ(host.events.first(), QStringLiteral("events while waiting"));
  EXPECT_EQ(host.EventsStartingWith(QStringLiteral("percent")), QStringList{"percent: 0"});
  EXPECT_EQ(runtest::FolderContents(host.options.DestFolder).keys(),
            (QStringList{"1.html", "index.html", "thumbs/1.jpeg"}));
}

// Cancel is pressed after photo 1 while photo 2, a held photo, is being opened; it opens only
// from events the run lets through after the cancel (or from a watchdog after some seconds,
// so that a run that lets none through fails instead of hanging).
class CancelWithAPhotoUnderWay : public PercentProgress {
 public:
  CancelWithAPhotoUnderWay(HeldPhoto& First, HeldPhoto& Second, QStringList& Events)
      : PercentProgress(Events), first_(First), second_(Second) {}
  ~CancelWithAPhotoUnderWay() override {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (firstFeeder_.joinable()) firstFeeder_.join();
    if (watchdog_.joinable()) watchdog_.join();
  }

  bool Cancelled() override {
    if (!cancelled_) {
      cancelled_ = true;
      events_ << QStringLiteral("cancel");
      watchdog_ = std::thread([this] { FeedSecondAfterAWhile(); });
    }
    return true;
  }
  void ProcessEvents() override {
    if (!cancelled_) {
      // Photo 1 gets its data once photo 2 is being read, so that it is under way at the cancel.
      if (!firstFed_ && second_.Connect()) {
        firstFed_ = true;
        firstFeeder_ = first_.FeedWhenRead(stopFirst_);
      }
      return;
    }
    if (FeedSecond()) events_ << QStringLiteral("events after cancel");
  }

 private:
  bool FeedSecond() {
    const std::lock_guard<std::mutex> guard(lock_);
    if (secondFed_) return false;
    second_.Feed();
    secondFed_ = true;
    return true;
  }
  void FeedSecondAfterAWhile() {
    std::unique_lock<std::mutex> guard(lock_);
    // The limit only catches a run that never lets events through again.
    if (changed_.wait_for(guard, 60s, [this] { return stop_; })) return;
    guard.unlock();
    if (FeedSecond()) ADD_FAILURE() << "no events after the cancel";
  }

  HeldPhoto& first_;
  HeldPhoto& second_;
  bool cancelled_ = false;
  bool firstFed_ = false;
  std::atomic<bool> stopFirst_ = false;
  std::thread firstFeeder_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;       // guarded by lock_
  bool secondFed_ = false;  // guarded by lock_
  std::thread watchdog_;
};

TEST_F(ParallelWait, EventsGoThroughAfterCancelWhileAPhotoUnderWayFinishes) {
  HeldPhoto first(temp.path() + "/photos/first.jpg", test::FileBytes(photos[0]));
  HeldPhoto second(temp.path() + "/photos/second.jpg", test::FileBytes(photos[1]));
  ASSERT_TRUE(first.Make());
  ASSERT_TRUE(second.Make());
  host.options.Photos = QStringList{first.Path(), second.Path()} + photos.mid(2);
  host.progress = [&](QStringList& events) {
    return std::make_unique<CancelWithAPhotoUnderWay>(first, second, events);
  };

  EXPECT_EQ(runtest::Publish(host, pmOverwriteThumbs), prCancelled);

  EXPECT_EQ(host.EventsStartingWith(QStringLiteral("percent")), QStringList{"percent: 0"});
  EXPECT_TRUE(host.events.contains(QStringLiteral("events after cancel")))
      << host.events.join(", ").toStdString();
  EXPECT_EQ(runtest::FolderContents(host.options.DestFolder).keys(),
            (QStringList{"1.html", "index.html", "thumbs/1.jpeg"}));
}

// Many workers on many large photos: the photos made at once take no more than the run's
// budget, whatever the number of workers, as a child process's peak memory shows. Without the
// budget, all sixteen 8-megapixel photos would be made at once (about 900 MB).
TEST(MakingMemoryBudget, BoundsThePeakMemoryOfManyWorkers) {
  QTemporaryDir temp;
  const QString photo = kFixtures + QStringLiteral("/photos/Elephants_3840x2160.jpg");
  constexpr long kBudgetMb = 256;
  constexpr long kMarginMb = 160;  // the output in memory, thread stacks, the allocator's slack
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    runtest::RecordingHost host;
    host.options.Jobs = 32;
    host.options.MakingMemoryBudget = qint64{kBudgetMb} << 20;
    host.options.ResizePhotos = true;
    host.options.DestFolder = temp.path() + QStringLiteral("/gallery");
    for (int i = 0; i < 16; ++i) host.options.Photos << photo;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const QString error = ErrorMessageOf([&] { runtest::Publish(host, pmPublish); });
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
    std::printf("[ memory   ] 16 photos, 32 workers, budget %ld MB: grew by %ld MB\n", kBudgetMb,
                grownMb);
    std::fflush(stdout);
    _exit((error == QStringLiteral("(no error)") ? 0 : 1) |
          (grownMb < kBudgetMb + kMarginMb ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an error, 2: grew beyond the budget and margin";
}

}  // namespace
}  // namespace larkspan
