#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

#include "HangGuard.h"
#include "TestFiles.h"
#include "app/MainForm.h"
#include "publish/GalleryHost.h"

class QListWidget;
class QWidget;

namespace larkspan::test {

// Everything a window test replaces: the stored settings (a temporary folder), and the
// services a window is given: the message and error boxes, the open-picture dialog and the
// desktop's "open". Calls are recorded.
struct TAppTestEnv {
  struct TMessage {
    QString Text;
    TMsgDlgType Type;
    QStringList Buttons;  // a question's (Ask); empty for MsgDialog
  };

  // Message boxes and questions, in the order asked.
  QList<TMessage> Messages;
  TModalResult Answer = mrYes;  // what every confirmation answers
  // The button every question answers with; the first when empty, the last (as closing the
  // box) when the question has no such button.
  QString Choice;
  QStringList Errors;
  QList<QUrl> Opened;
  // The next answer of the open-picture dialog (nothing = Cancel), and the folders it was
  // asked to start in.
  std::optional<QStringList> NextPictures;
  QStringList PictureStartFolders;

  // Once per test class: the program's font and a fresh store of settings.
  void SetUpTestCase();
  // Before each test: a fresh store of settings and no recorded calls.
  void StartTest();
  // Services that record their calls here and answer as set here.
  TWindowServices Services();
  // Forgets the recorded calls; the stored settings stay.
  void ClearRecords();
  // A fresh, empty store of settings, and of albums ($XDG_DATA_HOME).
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

// A shown window over Folder given Services; its destructor stores the settings as at the
// program's end.
std::unique_ptr<TfrmMain> NewWindow(const QString& ProgramFolder,
                                    TWindowServices Services = Env().Services());

QString FixturePath(const QString& Relative);

// Links to the test pictures (paths relative to their folder) from a folder whose path is
// over 200 characters long, kept for the whole test run: list tests see long captions, and a
// horizontal scroll bar, wherever the clone lives.
QStringList DeepFixtureLinks(const QStringList& Relative);

// A point on row Row of List that lies in its viewport: near the left edge, half-way down the
// row. The centre of a long caption's rectangle lies past the viewport's right edge.
QPoint RowPoint(const QListWidget& List, int Row);

// Lets the list lay out its items and show or hide its scroll bars, which it does later.
void SettleLayout(QListWidget& List);

// Mouse events sent straight to Widget, with the button state given.
void MousePress(QWidget* Widget, const QPoint& Pos);
void MouseMove(QWidget* Widget, const QPoint& Pos);
void MouseRelease(QWidget* Widget, const QPoint& Pos);

// Jpeg with an Exif block holding a GPS latitude put right after its start marker: a photo
// that tells where it was taken, whatever else it holds.
QByteArray WithGpsLatitude(const QByteArray& Jpeg);

// The captions of the photo list, in order.
QStringList PhotoCaptions(const TfrmMain& Window);

}  // namespace larkspan::test
