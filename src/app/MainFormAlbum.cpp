// The main window's albums: loading the album stored for a gallery, storing it after each run,
// and the one-line result of the last run.

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>

#include "app/MainForm.h"
#include "app/SettingControls.h"
#include "publish/AlbumStore.h"
#include "publish/GalleryLayout.h"
#include "publish/SettingsTable.h"
#include "ui_MainForm.h"

namespace larkspan {

namespace {

// "1 photo", "60 photos".
QString PhotoCount(qsizetype Count) {
  return Count == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(Count);
}

// Written counts the photos done before the run ended, so with Written 4 of 10 a cancelled run
// reads "after photo 4 of 10" and a failed one "at photo 5 of 10", the one it was working on.
QString ResultLine(const TRunOutcome& Outcome) {
  const int Total = static_cast<int>(Outcome.Run.Photos.size());
  switch (Outcome.End) {
    case TRunOutcome::reFinished:
      return QStringLiteral("%1 published, %2 made").arg(PhotoCount(Total)).arg(Outcome.Made);
    case TRunOutcome::reCancelled:
      return QStringLiteral("Cancelled after photo %1 of %2").arg(Outcome.Written).arg(Total);
    case TRunOutcome::reFailed:
      break;
  }
  return QStringLiteral("Stopped by an error at photo %1 of %2")
      .arg(Outcome.Written + 1)
      .arg(Total);
}

// Unchanged is what was written without making images: Written 10 and Made 3 give "Images made for
// 3 photos, 7 unchanged".
QString ResultDetails(const TRunOutcome& Outcome) {
  return QStringLiteral("Gallery: %1\nImages made for %2, %3 unchanged, %4 damaged")
      .arg(Outcome.Run.DestFolder, PhotoCount(Outcome.Made))
      .arg(Outcome.Written - Outcome.Made)
      .arg(Outcome.Damaged);
}

}  // namespace

void TfrmMain::OfferStoredAlbum() {
  RunGuarded(this, [this] {
    const QString text = ui_->cbxDestFolder->currentText();
    // Only a full path can name a gallery; with photos in the list, nothing changes.
    if (ui_->lvwPhotos->count() > 0 || !IsFullPath(text) || text == AlbumAsked_) return;
    // Set before the question, so a further call with the same text returns at once, even while
    // the box is open or after loading threw.
    AlbumAsked_ = text;
    LoadStoredAlbum(text, alAsk);
  });
}

// True means only that an album exists: it is also returned when the user declines or no photo is
// left. List and settings stay untouched until the last question is answered, so each early return
// leaves the window as it was.
bool TfrmMain::LoadStoredAlbum(const QString& Folder, TAlbumLoad How) {
  QString notice;
  const std::optional<TAlbum> album =
      TAlbumStore().Read(Folder, SchemesFolder(), QDateTime::currentDateTime(), notice);
  // Shown before the test for an album, as a notice can come without one.
  if (!notice.isEmpty()) MsgDialog(notice, mtInformation);
  if (!album) return false;
  const TPublishOptions& stored = album->Settings;
  if (How == alAsk) {
    // One arg call fills all three places in a single pass, so a folder name containing "%2" stays
    // as it is.
    const QString question =
        QStringLiteral(
            "The gallery in %1 was last published with %2 on %3. Load its photos and "
            "settings?")
            .arg(Folder, PhotoCount(stored.Photos.size()),
                 album->Published.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (MsgDialog(question, mtConfirmation) != mrYes) return true;
  }
  const QStringList missing = MissingPhotos(*album);
  QStringList photos = stored.Photos;
  if (!missing.isEmpty()) {
    QString text = QStringLiteral("These photos of the album were not found:");
    for (const QString& photo : missing) text += QStringLiteral("\r\n") + photo;
    // With every photo missing there are no others to offer, so this only informs.
    if (missing.size() == photos.size()) {
      MsgDialog(text, mtInformation);
      return true;
    }
    text += QStringLiteral(
        "\r\n\r\nLoad the others? The photos after a missing one would take other numbers in the "
        "gallery.");
    if (MsgDialog(text, mtConfirmation) != mrYes) return true;
    // The rest keep their order and move up: without b, the list a, b, c becomes a, c, and c goes
    // from third to second.
    for (const QString& photo : missing) photos.removeOne(photo);
  }
  ui_->lvwPhotos->addItems(photos);
  ApplyAlbumSettings(stored);
  // When asking, Folder came from this box and needs no setting.
  if (How == alWithoutAsking) ui_->cbxDestFolder->setEditText(stored.DestFolder);
  return true;
}

void TfrmMain::ApplyAlbumSettings(const TPublishOptions& Album) {
  // The user's own choice to remove locations outlives any album.
  SettingControls_->ApplyAlbum(Album);
  cbxResizePhotosClick();
  // Refilled before the lookup, which searches the box's entries.
  FillSchemeList();
  if (Album.SchemeName.isEmpty()) return;
  // Only a name the list holds, as it is spelt: the run copies that file into the gallery.
  const int scheme =
      ui_->cbxSchemes->findText(Album.SchemeName, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (scheme >= 0 && IsListedScheme(SchemesFolder(), Album.SchemeName)) {
    ui_->cbxSchemes->setCurrentIndex(scheme);
    return;
  }
  MsgDialog(QStringLiteral("The album's colour scheme %1 is not in the schemes folder; it was set "
                           "aside.")
                .arg(Album.SchemeName),
            mtInformation);
}

void TfrmMain::RunEnded(const TRunOutcome& Outcome) {
  RunGuarded(this, [this, &Outcome] {
    const QString text = ResultLine(Outcome);
    QLabel* result = ui_->lblResult;
    // Cut to the label's present width; RunResult returns this shortened text.
    result->setText(result->fontMetrics().elidedText(text, Qt::ElideRight, result->width()));
    result->setToolTip(ResultDetails(Outcome));
    // Comes after the labels are set, so the result stays visible if storing fails.
    const QString failure = StoreAlbumOfRun(Outcome);
    if (!failure.isEmpty()) MsgDialog(failure, mtInformation);
  });
}

QString TfrmMain::RunResult() const {
  return ui_->lblResult->text();
}

void TfrmMain::ClearRunResult() {
  ui_->lblResult->clear();
  ui_->lblResult->setToolTip(QString());
}

// To be called once, as a second call would connect everything twice. Moves count too, since the
// order of the photos is part of the album.
void TfrmMain::WatchForResultChanges() {
  const auto clear = [this] { ClearRunResult(); };
  const QAbstractItemModel* photos = ui_->lvwPhotos->model();
  connect(photos, &QAbstractItemModel::rowsInserted, this, clear);
  connect(photos, &QAbstractItemModel::rowsRemoved, this, clear);
  connect(photos, &QAbstractItemModel::rowsMoved, this, clear);
  connect(photos, &QAbstractItemModel::modelReset, this, clear);
  SettingControls_->WhenChanged(this, clear);
  // Chosen by the user: the list is refilled each time it opens, which is no change.
  connect(ui_->cbxSchemes, &QComboBox::activated, this, clear);
  connect(ui_->cbxDestFolder, &QComboBox::editTextChanged, this, [this](const QString& Text) {
    // Editing the text away from the folder last asked about forgets it, so coming back to it can
    // ask again.
    if (Text != AlbumAsked_) AlbumAsked_.clear();
    ClearRunResult();
  });
}

}  // namespace larkspan
