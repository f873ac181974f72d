/*
 * Stands in for a window's dialogs, desktop and stored settings, and drives its widgets with
 * made-up events and photos. NewWindow() by default takes its services from the one shared
 * TAppTestEnv, so what the window asks is recorded there and answered with the values a test has
 * set. SetUpTestCase() or StartTest() must run before SettingsFile() is called or a window is
 * made, since the temporary settings folder exists only from then on.
 */
#include "AppTestHelpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>

#include "app/Application.h"
#include "app/FormControls.h"

namespace larkspan::test {

TAppTestEnv& Env() {
  static TAppTestEnv env;
  return env;
}

// The lambdas hold this, not copies, so a test may change Answer, Choice or NextPictures after the
// window is made. The environment must outlive the window.
TWindowServices TAppTestEnv::Services() {
  TWindowServices services;
  services.MsgDialog = [this](QWidget*, const QString& Text, TMsgDlgType Type) {
    Messages.append({Text, Type, {}});
    return Type == mtConfirmation ? Answer : mrOk;
  };
  services.Ask = [this](QWidget*, const QString& Text, const QStringList& Buttons) {
    Messages.append({Text, mtConfirmation, Buttons});
    if (Choice.isEmpty()) return 0;
    const qsizetype chosen = Buttons.indexOf(Choice);
    // With {"&Remove", "&Keep", "Cancel"}, "&Keep" gives 1; a text not among them gives -1 from
    // indexOf and so 2. The ampersand is part of the match.
    return static_cast<int>(chosen < 0 ? Buttons.size() - 1 : chosen);
  };
  services.ErrorBox = [this](QWidget*, const QString& Message) { Errors.append(Message); };
  services.ShellOpen = [this](const QUrl& Url) {
    Opened.append(Url);
    return true;
  };
  services.OpenPictures = [this](QWidget*, const QString& Start, const QString&) {
    PictureStartFolders.append(Start);
    // Not used up by the call: later dialogs get the same list until the test changes it.
    return NextPictures;
  };
  return services;
}

void TAppTestEnv::SetUpTestCase() {
  ApplyApplicationFont();
  NewSettingsStore();
}

void TAppTestEnv::StartTest() {
  NewSettingsStore();
  ClearRecords();
}

// Also puts the answers back to their defaults, so a test sets its own after StartTest().
void TAppTestEnv::ClearRecords() {
  Messages.clear();
  Errors.clear();
  Opened.clear();
  PictureStartFolders.clear();
  NextPictures.reset();
  Answer = mrYes;
  Choice.clear();
}

void TAppTestEnv::NewSettingsStore() {
  ConfigDir_ = std::make_unique<QTemporaryDir>();
  // QSettings objects made earlier keep their old path; only later ones use this folder.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ConfigDir_->path());
  // The stored albums as well.
  qputenv("XDG_DATA_HOME", QFile::encodeName(ConfigDir_->filePath(QStringLiteral("data"))));
}

QString TAppTestEnv::SettingsFile() const {
  return ConfigDir_->path() + QStringLiteral("/Tessaline/Quillmere.conf");
}

namespace {

constexpr char kSchemeText[] = "body { color: black; }\n";

QList<TSchemeFile> SchemesNamed(const QStringList& Names) {
  QList<TSchemeFile> schemes;
  for (const QString& name : Names) schemes.append({QFile::encodeName(name), kSchemeText});
  return schemes;
}

}  // namespace

TProgramFolder::TProgramFolder(const QStringList& SchemeFiles) {
  MakeSchemesFolder(Dir.path(), SchemesNamed(SchemeFiles));
}

void TProgramFolder::AddScheme(const QString& Name) const {
  MakeSchemesFolder(Dir.path(), SchemesNamed({Name}));
}

void TProgramFolder::RemoveScheme(const QString& Name) const {
  if (!QFile::remove(SchemesPath() + u'/' + Name)) qFatal("cannot remove %s", qPrintable(Name));
}

std::unique_ptr<TfrmMain> NewWindow(const QString& ProgramFolder, TWindowServices Services) {
  auto window = std::make_unique<TfrmMain>(ProgramFolder, std::move(Services));
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
  return window;
}

QString FixturePath(const QString& Relative) {
  return QStringLiteral(LARKSPAN_FIXTURES_DIR) + u'/' + Relative;
}

QStringList DeepFixtureLinks(const QStringList& Relative) {
  static QTemporaryDir root;
  // From a root of 20 characters, seven names of 26 give 202. The path depends on root alone, so
  // later calls reach the same folder.
  QString folder = root.path();
  while (folder.size() < 200) folder += QStringLiteral("/a-folder-with-a-long-name");
  if (!QDir().mkpath(folder)) qFatal("cannot make %s", qPrintable(folder));
  QStringList links;
  for (const QString& name : Relative) {
    const QString link = folder + u'/' + QFileInfo(name).fileName();
    // QFile::link fails where a link already exists, so one from an earlier call is kept. Pictures
    // with equal file names share one link.
    if (!QFileInfo(link).isSymLink() && !QFile::link(FixturePath(name), link))
      qFatal("cannot link %s", qPrintable(link));
    links.append(link);
  }
  return links;
}

// The point is in viewport coordinates, so events for it go to List.viewport(), not to the list.
QPoint RowPoint(const QListWidget& List, int Row) {
  return QPoint(10, List.visualItemRect(List.item(Row)).center().y());
}

void SettleLayout(QListWidget& List) {
  List.doItemsLayout();
  QCoreApplication::processEvents();  // the scroll bars come and go in a queued call
}

namespace {

void SendMouse(QWidget* Widget, QEvent::Type Type, const QPoint& Pos, Qt::MouseButton Button,
               Qt::MouseButtons Buttons) {
  QMouseEvent event(Type, QPointF(Pos), Widget->mapToGlobal(QPointF(Pos)), Button, Buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(Widget, &event);
}

}  // namespace

void MousePress(QWidget* Widget, const QPoint& Pos) {
  SendMouse(Widget, QEvent::MouseButtonPress, Pos, Qt::LeftButton, Qt::LeftButton);
}

void MouseMove(QWidget* Widget, const QPoint& Pos) {
  // A move changes no button, hence NoButton, but the left one must count as held for the list to
  // see a drag.
  SendMouse(Widget, QEvent::MouseMove, Pos, Qt::NoButton, Qt::LeftButton);
}

void MouseRelease(QWidget* Widget, const QPoint& Pos) {
  SendMouse(Widget, QEvent::MouseButtonRelease, Pos, Qt::LeftButton, Qt::NoButton);
}

QStringList PhotoCaptions(const TfrmMain& Window) {
  QStringList captions;
  const auto* list = Window.Controls()->lvwPhotos;
  for (int i = 0; i < list->count(); ++i) captions.append(list->item(i)->text());
  return captions;
}

namespace {

// Little-endian TIFF words.
void PutShort(QByteArray& Data, quint16 Value) {
  Data.append(char(Value & 0xFF)).append(char(Value >> 8));
}

void PutLong(QByteArray& Data, quint32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) Data.append(char((Value >> Shift) & 0xFF));
}

// One 12-byte directory entry. Value holds the data itself when it fits in four bytes, as 'N' and
// its closing zero do (4E 00 00 00), otherwise its offset.
void PutEntry(QByteArray& Data, quint16 Tag, quint16 Type, quint32 Count, quint32 Value) {
  PutShort(Data, Tag);
  PutShort(Data, Type);
  PutLong(Data, Count);
  PutLong(Data, Value);
}

}  // namespace

// Offsets count from "II": the header takes 8 bytes, IFD0 2 + 12 + 4 = 18 (to 26), the GPS IFD 2 +
// 24 + 4 = 30 (to 56). Another entry shifts all that follows.
QByteArray WithGpsLatitude(const QByteArray& Jpeg) {
  // IFD0 at 8 points to the GPS IFD at 26; its latitude's three rationals lie at 56.
  QByteArray Tiff("II*\0", 4);
  PutLong(Tiff, 8);
  PutShort(Tiff, 1);
  PutEntry(Tiff, 0x8825, 4, 1, 26);  // GPSInfo
  PutLong(Tiff, 0);
  PutShort(Tiff, 2);
  PutEntry(Tiff, 0x0001, 2, 2, 'N');  // GPSLatitudeRef "N"
  PutEntry(Tiff, 0x0002, 5, 3, 56);   // GPSLatitude
  PutLong(Tiff, 0);
  for (const quint32 Part : {52u, 31u, 0u}) {
    PutLong(Tiff, Part);
    PutLong(Tiff, 1);
  }
  const QByteArray Payload = QByteArray("Exif\0\0", 6) + Tiff;
  QByteArray Segment("\xFF\xE1", 2);
  PutShort(Segment, 0);  // the length, big-endian, below
  // The length counts its own two bytes but not the marker: 6 + 80 + 2 = 88, stored as 00 58.
  const int Length = static_cast<int>(Payload.size()) + 2;
  Segment[2] = char(Length >> 8);
  Segment[3] = char(Length & 0xFF);
  return Jpeg.left(2) + Segment + Payload + Jpeg.mid(2);
}

}  // namespace larkspan::test
