#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

#include "app/MainForm.h"
#include "publish/GalleryHost.h"

class QWidget;

namespace larkspan::test {

// Everything a window test replaces: the stored settings (a temporary folder), the message
// and error boxes, the open-picture dialog and the desktop's "open". Calls are recorded.
struct TAppTestEnv {
  struct TMessage {
    QString Text;
    TMsgDlgType Type;
  };

  QList<TMessage> Messages;
  TModalResult Answer = mrYes;  // what every confirmation answers
  QStringList Errors;
  QList<QUrl> Opened;
  // The next answer of the open-picture dialog (nothing = Cancel), and the folders it was
  // asked to start in.
  std::optional<QStringList> NextPictures;
  QStringList PictureStartFolders;

  // Once per test class: the program's font, and Install.
  void SetUpTestCase();
  // Before each test: a fresh store of settings and no recorded calls.
  void StartTest();
  // Installs the hooks and points the stored settings at a fresh temporary folder.
  void Install();
  // Forgets the recorded calls; the stored settings stay.
  void ClearRecords();
  // A fresh, empty store of settings.
  void NewSettingsStore();
  QString SettingsFile() const;

 private:
  std::unique_ptr<QTemporaryDir> ConfigDir_;
};

TAppTestEnv& Env();

// A folder holding a "schemes" folder with the given files, for a window's program folder.
struct TProgramFolder {
  explicit TProgramFolder(const QStringList& SchemeFiles);
  QString Path() const { return Dir.path() + u'/'; }
  QString SchemesPath() const { return Dir.path() + QStringLiteral("/schemes"); }
  void AddScheme(const QString& Name) const;
  void RemoveScheme(const QString& Name) const;
  QTemporaryDir Dir;
};

// A shown window over Folder; its destructor stores the settings as at the program's end.
std::unique_ptr<TfrmMain> NewWindow(const QString& ProgramFolder);

QString FixturePath(const QString& Relative);

// Mouse events sent straight to Widget, with the button state given.
void MousePress(QWidget* Widget, const QPoint& Pos);
void MouseMove(QWidget* Widget, const QPoint& Pos);
void MouseRelease(QWidget* Widget, const QPoint& Pos);

// The captions of the photo list, in order.
QStringList PhotoCaptions(const TfrmMain& Window);

// The folder where the tests save their screenshots (build/screenshots).
QString ScreenshotFolder();

}  // namespace larkspan::test
