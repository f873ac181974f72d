#pragma once

#include <QImage>
#include <QPersistentModelIndex>
#include <QSet>
#include <QWidget>
#include <memory>

#include "app/ErrorGuard.h"
#include "app/PhotoListView.h"
#include "app/WindowServices.h"
#include "publish/GalleryHost.h"

class QAction;
class QMenu;

namespace Ui {
class TfrmMain;
}

namespace larkspan {

class TPathDialog;
class TPreviewLoader;
struct TPreviewPicture;
class TProgressAdapter;
class TSettingControls;

// The main window: the photo list with its preview, the gallery settings, the colour scheme
// and the destination folder. A run takes them as one TPublishOptions value built when its
// button is clicked, and asks the window (its IPublishHost) only what the user must see or answer.
// Every handler runs inside the error guard: an error shows its message and ends the
// handler, and the window goes on working. Boxes, the open dialog and the desktop are the
// services it is given.
class TfrmMain : public QWidget, public IPublishHost {
  Q_OBJECT

 public:
  // ProgramFolder holds the "schemes" folder and ends in "/".
  TfrmMain(const QString& ProgramFolder, TWindowServices Services, QWidget* Parent = nullptr);
  ~TfrmMain() override;

  Ui::TfrmMain* Controls() const { return ui_.get(); }
  QMenu* pmnPhotos() const { return pmnPhotos_; }
  QAction* miDelete() const { return miDelete_; }
  TPathDialog* PathDialog() const { return PathDialog_.get(); }

  const QString& LastOpenFolder() const { return FLastOpenFolder; }
  QPersistentModelIndex DropTarget() const { return FDropTarget; }
  const QImage* Preview() const { return FPreview.get(); }
  // What the preview box says instead of a picture: the name of a photo still loading after a
  // moment, "cannot be read", or nothing.
  const QString& PreviewNote() const { return PreviewNote_; }
  // True while the preview of the latest selection is still loading.
  bool PreviewPending() const;
  // Where pbxPreviewPaint draws the preview inside pbxPreview.
  QRect PreviewRect() const;

  // Photos named on the command line, relative ones against CurrentFolder: appended in the
  // order given; the paths that are no photo files are named in one message.
  void OpenPhotoFiles(const QStringList& Arguments, const QString& CurrentFolder);

  // Start-up and shut-down; the constructor and destructor run them.
  void FormCreate();
  // Stores the user's own switch Setting (TSwitchField::UsersOwn) as On, unless the stored
  // settings are to be left alone.
  void SaveUsersSwitch(const TSwitchSetting& Setting, bool On);
  void FormDestroy();

  // The window's own buttons.
  void cbxResizePhotosClick();
  void sbnPublishClick();
  void sbnRecreateThumbsClick();
  void sbnRecreatePhotosClick();
  void sbnCloseClick();
  void sbnAboutClick();

  // The photo list and the preview.
  void sbnAddPhotosClick();
  void miDeleteClick();
  void sbnClearPhotosClick();
  void lvwPhotosSelectItem(int Row, bool Selected);
  void lvwPhotosDragOver(QObject* Source, int X, int Y, TDragState State, bool& Accept);
  void lvwPhotosEndDrag(QObject* Target, int X, int Y);
  // Files and folders dropped from another program: their photos, sorted as Add sorts them,
  // take the place of the item at Row, as a photo dragged within the list does (-1: appended);
  // the dropped files that are no photos are named in one message once the drop has ended.
  void lvwPhotosDropFiles(const QStringList& Paths, int Row);
  // Moves the selected photo one place up (Step -1) or down (+1), as a drag onto its
  // neighbour would.
  void MoveSelectedPhoto(int Step);
  void pbxPreviewPaint();

  // Colour schemes and the destination history.
  void cbxSchemesDropDown();
  void sbnOpenSchemesClick();
  void sbnSelectDestinationClick();
  void cbxDestFolderKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  // Moves the destination text to the top of the history.
  void RememberDestFolder();

  // A request to stop from outside (SIGTERM, SIGHUP, SIGINT): a run under way is cancelled
  // as by its Cancel button and the window closes once it has ended; otherwise the window
  // closes at once, open dialogs first.
  void StopRequested();
  // True from the moment a run shows its progress window until it has ended.
  bool RunUnderWay() const { return RunProgress_ != nullptr; }

  // The settings of a run in Mode as the controls hold them now.
  TPublishOptions PublishOptions(TPublishMode Mode) const;

  // Albums (MainFormAlbum.cpp). With the photo list empty, offers to load the album stored
  // for the destination's text; nothing is asked when there is none.
  void OfferStoredAlbum();
  // The one-line result of the last run in the bottom row; "" once the list or a setting
  // changed.
  QString RunResult() const;

  // IPublishHost
  void ShowWrongSetting(TSettingField Field) override;
  TModalResult MsgDialog(const QString& Text, TMsgDlgType Type) override;
  std::unique_ptr<IProgress> CreateProgress() override;
  // Asks whether to take the photos off the list and publish the others.
  bool LeaveOutUnreadable(const TUnreadablePhotos& Photos, bool Skip) override;
  // Asks whether to remove where the photos were taken from their copies; "&Keep" is not asked
  // again for the same gallery while the program runs, "&Remove" checks the box for good.
  TLocationChoice LocatedCopiesAhead(const QString& DestFolder, int Count) override;
  void PhotosDamaged(const TDamagedPhotos& Photos) override;
  void OpenDocument(const QString& Path) override;
  // Stores the run's album and shows its result.
  void RunEnded(const TRunOutcome& Outcome) override;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  // The error guard of every handler, showing errors in this window's error box.
  template <typename F>
  void RunGuarded(QWidget* Parent, F&& Handler) {
    larkspan::RunGuarded(Services_.ErrorBox, Parent, std::forward<F>(Handler));
  }
  void SetUpWindow();
  void ConnectHandlers();
  void BindShortcuts();
  void ReadStoredSettings();
  void WriteStoredSettings();
  void FillSchemeList();
  void UpdatePreview();
  void MoveItem(int Row, int NewIndex);
  // Appends Paths sorted as Add sorts them; the selection and the preview stay.
  void AppendPhotos(QStringList Paths);
  // Inserts Paths sorted before Row (-1 or the count: at the end); the selection and the
  // preview stay.
  void InsertPhotos(QStringList Paths, int Row);
  void RepaintPreview();
  void PreviewLoaded(const TPreviewPicture& Result);
  void PreviewFailed(const TPreviewPicture& Result);
  void PreviewSlow(const QString& Path);
  QString SchemesFolder() const;
  QStringList PhotoList() const;
  void Publish(TPublishMode Mode);
  QStringList DestHistory() const;
  // Albums (MainFormAlbum.cpp).
  enum TAlbumLoad { alAsk, alWithoutAsking };
  // Loads the album stored for Folder into the empty list and the settings, asking first
  // (alAsk); false when Folder has no album.
  bool LoadStoredAlbum(const QString& Folder, TAlbumLoad How);
  void ApplyAlbumSettings(const TPublishOptions& Album);
  void WatchForResultChanges();
  void ClearRunResult();

  std::unique_ptr<Ui::TfrmMain> ui_;
  std::unique_ptr<TSettingControls> SettingControls_;  // the controls of the settings table
  QMenu* pmnPhotos_ = nullptr;
  QAction* miDelete_ = nullptr;
  std::unique_ptr<TPathDialog> PathDialog_;
  QString ProgramFolder_;
  TWindowServices Services_;

  // The form's own fields, under the names it has always given them.
  QString FLastOpenFolder;
  QPersistentModelIndex FDropTarget;  // turns invalid when its item is deleted
  std::unique_ptr<QImage> FPreview;
  QString PreviewNote_;
  bool PreviewNoteGrey_ = false;

  bool SettingsStorable_ = true;             // false when the stored settings are to be left alone
  TProgressAdapter* RunProgress_ = nullptr;  // the run's, while one is under way
  bool CloseAfterRun_ = false;
  QString AlbumAsked_;           // the destination last asked about, so one choice asks once
  QSet<QString> LocationsKept_;  // galleries whose copies keep their locations, as answered
  // Loads FPreview off the window's thread; the picture shown stays until the new one is in,
  // or for a moment, after which the box shows the name of the photo still loading.
  std::unique_ptr<TPreviewLoader> PreviewLoader_;
};

}  // namespace larkspan
