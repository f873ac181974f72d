/*
 * Decodes previews on a thread pool and reports only the newest request's result. Request puts the
 * wanted file in Waiting_, StartWaiting turns it into a numbered load when there is room, and
 * Finished, queued back to the loader's thread, removes that load, starts what waits and reports
 * the result if its number is still Latest_. No lock guards this bookkeeping: workers get copies
 * of the request and share only the load's Stop flag.
 */
#include "app/PreviewLoader.h"

#include <QMetaObject>
#include <algorithm>

#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "support/Error.h"

namespace larkspan {

namespace {

// The latest load, a stale one that cannot be stopped, and stopped JPEG decodes winding down.
constexpr int kPreviewThreads = 4;

}  // namespace

TPreviewPicture LoadPreviewPicture(const QString& Path, QSize Box, const std::atomic<bool>& Stop) {
  TPreviewPicture result;
  result.Path = Path;
  try {
    LoadPreviewBitmap(Path, result.Picture, Box.width(), Box.height(), Stop);
    result.Original = UprightPictureSize(Path);
  } catch (...) {
    // An exception must not leave a pool thread, so it becomes text; Finished tells failure by a
    // non-empty Error.
    result.Error = CurrentPhotoError(Path).message();
  }
  return result;
}

TPreviewPicture LoadPreviewPicture(const QString& Path, QSize Box) {
  const std::atomic<bool> never{false};
  return LoadPreviewPicture(Path, Box, never);
}

TPreviewLoader::TPreviewLoader(QObject* Parent) : QObject(Parent) {
  Pool_.setMaxThreadCount(kPreviewThreads);
  SlowTimer_.setSingleShot(true);
  SlowTimer_.setInterval(kSlowMs);
  connect(&SlowTimer_, &QTimer::timeout, this, &TPreviewLoader::SlowTimeout);
}

TPreviewLoader::~TPreviewLoader() {
  for (const TLoad& load : Loads_) load.Stop->store(true);
  // Workers post to this object, so it must outlive them.
  Pool_.waitForDone();  // the results posted meanwhile go with this object
}

void TPreviewLoader::Request(const QString& Path, QSize Box) {
  const auto latest = std::find_if(Loads_.begin(), Loads_.end(),
                                   [this](const TLoad& Load) { return Load.Id == Latest_; });
  if (latest != Loads_.end() && latest->Request.Path == Path && latest->Request.Box == Box) {
    // The load under way is the one asked for again.
    Waiting_.reset();
    return;
  }
  DropLatest();
  Waiting_ = TRequest{Path, Box};
  // Restarts a running timer, so the delay counts from the newest request and includes time spent
  // waiting.
  SlowTimer_.start();
  StartWaiting();
}

void TPreviewLoader::Forget() {
  DropLatest();
  Waiting_.reset();
  SlowTimer_.stop();
}

void TPreviewLoader::DropLatest() {
  for (const TLoad& load : Loads_)
    if (load.Id == Latest_) load.Stop->store(true);
  // The stopped load stays in Loads_ until its worker ends, so it still counts in StartWaiting.
  Latest_.reset();
}

void TPreviewLoader::StartWaiting() {
  if (!Waiting_) return;
  const auto unstoppable = std::count_if(Loads_.begin(), Loads_.end(),
                                         [](const TLoad& Load) { return !Load.Stoppable; });
  // With two HEIC loads still running, a third request stays in Waiting_, even for a JPEG;
  // Finished tries again.
  if (unstoppable > 1) return;  // one of them ends first
  TLoad load;
  load.Id = NextId_++;
  load.Request = *Waiting_;
  load.Stop = std::make_shared<std::atomic<bool>>(false);
  load.Stoppable = PictureKindOf(load.Request.Path) == TPictureKind::pkJpeg;
  Waiting_.reset();
  Latest_ = load.Id;
  Loads_.push_back(load);
  Pool_.start([this, Id = load.Id, Request = load.Request, Stop = load.Stop] {
    const TPreviewPicture result = LoadPreviewPicture(Request.Path, Request.Box, *Stop);
    QMetaObject::invokeMethod(
        this, [this, Id, result] { Finished(Id, result); }, Qt::QueuedConnection);
  });
}

void TPreviewLoader::Finished(quint64 Id, const TPreviewPicture& Result) {
  std::erase_if(Loads_, [Id](const TLoad& Load) { return Load.Id == Id; });
  // Decided before Latest_ is cleared here and set anew by StartWaiting.
  const bool latest = Id == Latest_;
  if (latest) {
    Latest_.reset();
    if (!Waiting_) SlowTimer_.stop();
  }
  StartWaiting();
  if (!latest) return;
  if (Result.Error.isEmpty())
    emit Loaded(Result);
  else
    emit Failed(Result);
}

void TPreviewLoader::SlowTimeout() {
  // A request still waiting has no load yet, so its path is found only here.
  if (Waiting_) {
    emit Slow(Waiting_->Path);
    return;
  }
  for (const TLoad& load : Loads_)
    if (load.Id == Latest_) emit Slow(load.Request.Path);
}

}  // namespace larkspan
