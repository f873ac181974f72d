#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <optional>

namespace larkspan {

// What a preview load gives: the picture fitted into the box (fast mode) and the size of the
// original, upright; or the error's message.
struct TPreviewPicture {
  QString Path;
  QImage Picture;
  QSize Original;
  QString Error;
};

// Loads the picture fitted into a box, as a preview does; never raises.
TPreviewPicture LoadPreviewPicture(const QString& Path, QSize Box);

// Loads previews on a worker thread, so that the window answers input while a large photo
// decodes. Only the latest request counts: one load runs at a time, a request made meanwhile
// waits in place of any request waiting before it, and the result of a load that is no longer
// the latest, or its error, is dropped. Results arrive on the thread that made the requests.
class TPreviewLoader : public QObject {
  Q_OBJECT

 public:
  explicit TPreviewLoader(QObject* Parent = nullptr);
  // Waits for a load under way; its result is dropped.
  ~TPreviewLoader() override;

  // Asks for Path fitted into Box. Asking again for the photo being loaded changes nothing.
  void Request(const QString& Path, QSize Box);
  // Drops every request made so far: nothing they give is reported.
  void Forget();
  // True while the latest request has not been answered.
  bool Pending() const { return Pending_; }

 signals:
  void Loaded(const TPreviewPicture& Result);
  void Failed(const TPreviewPicture& Result);

 private:
  struct TRequest {
    QString Path;
    QSize Box;
  };

  void Start(const TRequest& Request);
  void Finished();

  QThreadPool Pool_;
  QFutureWatcher<TPreviewPicture> Watcher_;
  std::optional<TRequest> Running_;
  std::optional<TRequest> Waiting_;
  bool RunningIsLatest_ = false;
  bool Pending_ = false;
};

}  // namespace larkspan
