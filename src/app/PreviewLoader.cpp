#include "app/PreviewLoader.h"

#include <QtConcurrent>
#include <exception>

#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "support/Error.h"

namespace larkspan {

TPreviewPicture LoadPreviewPicture(const QString& Path, QSize Box) {
  TPreviewPicture result;
  result.Path = Path;
  try {
    LoadFittedBitmap(Path, result.Picture, Box.width(), Box.height(), true);
    result.Original = UprightPictureSize(Path);
  } catch (...) {
    result.Error = CurrentPhotoError(Path).message();
  }
  return result;
}

TPreviewLoader::TPreviewLoader(QObject* Parent) : QObject(Parent) {
  Pool_.setMaxThreadCount(1);
  connect(&Watcher_, &QFutureWatcherBase::finished, this, &TPreviewLoader::Finished);
}

TPreviewLoader::~TPreviewLoader() {
  Watcher_.disconnect(this);
  Pool_.waitForDone();
}

void TPreviewLoader::Request(const QString& Path, QSize Box) {
  Pending_ = true;
  if (Running_ && Running_->Path == Path && Running_->Box == Box) {
    // The load under way is the one asked for again.
    Waiting_.reset();
    RunningIsLatest_ = true;
    return;
  }
  if (Running_) {
    RunningIsLatest_ = false;
    Waiting_ = TRequest{Path, Box};
    return;
  }
  Start(TRequest{Path, Box});
}

void TPreviewLoader::Forget() {
  Waiting_.reset();
  RunningIsLatest_ = false;
  Pending_ = false;
}

void TPreviewLoader::Start(const TRequest& Request) {
  Running_ = Request;
  RunningIsLatest_ = true;
  Watcher_.setFuture(QtConcurrent::run(&Pool_, LoadPreviewPicture, Request.Path, Request.Box));
}

void TPreviewLoader::Finished() {
  const TPreviewPicture result = Watcher_.result();
  const bool latest = RunningIsLatest_;
  Running_.reset();
  if (Waiting_) {
    const TRequest next = *Waiting_;
    Waiting_.reset();
    Start(next);
  } else if (latest) {
    Pending_ = false;
  }
  if (!latest) return;
  if (result.Error.isEmpty())
    emit Loaded(result);
  else
    emit Failed(result);
}

}  // namespace larkspan
