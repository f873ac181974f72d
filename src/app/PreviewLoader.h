#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace larkspan {

// What a preview load gives: the picture fitted into the box (fast mode) and the size of the
// original, upright; or the error's message.
struct TPreviewPicture {
  QString Path;
  QImage Picture;
  QSize Original;
  QString Error;
};

// Loads the picture fitted into a box, as a preview does (LoadPreviewBitmap); never raises.
// A JPEG's decode ends early once Stop turns true, with an error nobody is to see.
TPreviewPicture LoadPreviewPicture(const QString& Path, QSize Box, const std::atomic<bool>& Stop);
TPreviewPicture LoadPreviewPicture(const QString& Path, QSize Box);

// Loads previews on worker threads, so that the window answers input while a large photo
// decodes. Only the latest request counts, and it starts at once: the load it replaces is
// stopped if it is a JPEG decode, and otherwise (libheif's and Qt's readers cannot be stopped)
// runs on beside it, its result dropped. At most one such load runs beside the latest: a
// request made while two are left waits for one of them to end, in place of any request
// waiting before it. Results arrive on the thread that made the requests.
class TPreviewLoader : public QObject {
  Q_OBJECT

 public:
  // How long a load may take before Slow reports it.
  static constexpr int kSlowMs = 150;

  explicit TPreviewLoader(QObject* Parent = nullptr);
  // Stops what can be stopped and waits for the rest; no result is reported.
  ~TPreviewLoader() override;

  // Asks for Path fitted into Box. Asking again for the photo being loaded changes nothing.
  void Request(const QString& Path, QSize Box);
  // Drops every request made so far: nothing they give is reported.
  void Forget();
  // True while the latest request has not been answered.
  bool Pending() const { return Latest_.has_value() || Waiting_.has_value(); }
  // Loads started and not yet ended, the latest among them; and whether the latest request
  // waits for one of the others to end.
  int Running() const { return static_cast<int>(Loads_.size()); }
  bool LatestWaits() const { return Waiting_.has_value(); }

 signals:
  void Loaded(const TPreviewPicture& Result);
  void Failed(const TPreviewPicture& Result);
  // The latest request, for Path, has not been answered within kSlowMs.
  void Slow(const QString& Path);

 private:
  struct TRequest {
    QString Path;
    QSize Box;
  };
  struct TLoad {
    quint64 Id = 0;
    TRequest Request;
    std::shared_ptr<std::atomic<bool>> Stop;
    bool Stoppable = false;
  };

  void StartWaiting();
  void Finished(quint64 Id, const TPreviewPicture& Result);
  void DropLatest();
  void SlowTimeout();

  QThreadPool Pool_;
  QTimer SlowTimer_;
  std::vector<TLoad> Loads_;
  std::optional<quint64> Latest_;  // the load whose result counts
  std::optional<TRequest> Waiting_;
  quint64 NextId_ = 1;
};

}  // namespace larkspan
