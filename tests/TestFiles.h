#pragma once

// Files every kind of test makes or reads: a file's bytes, a program folder with its colour
// schemes, and the folder the window tests save their pictures in (header only: Qt Core alone).

#include <fcntl.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

namespace larkspan::test {

// The folder of the shared test pictures.
inline const QString kFixtures = QStringLiteral(LARKSPAN_FIXTURES_DIR);

// The whole content of the file at Path. A file that cannot be read gives a text naming it,
// so that it equals neither an empty file nor another missing one.
inline QByteArray FileBytes(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) return "(unreadable: " + QFile::encodeName(Path) + ')';
  return File.readAll();
}

// Writes Data as the whole content of the file at RawPath, whatever bytes its name holds;
// false when it cannot.
inline bool WriteFileAt(const QByteArray& RawPath, const QByteArray& Data) {
  const int Handle = ::open(RawPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Handle < 0) return false;
  const bool Written = ::write(Handle, Data.constData(), static_cast<size_t>(Data.size())) ==
                       static_cast<ssize_t>(Data.size());
  return ::close(Handle) == 0 && Written;
}

inline bool WriteFile(const QString& Path, const QByteArray& Data) {
  return WriteFileAt(QFile::encodeName(Path), Data);
}

// Set-up steps that stop the test when they fail (the exception fails it): nothing after a
// failed one would test what it says.
inline void MustWrite(const QString& Path, const QByteArray& Data) {
  if (!WriteFile(Path, Data)) throw std::runtime_error("cannot write " + Path.toStdString());
}

inline void MustMakeFolder(const QString& Path) {
  if (!QDir().mkpath(Path)) throw std::runtime_error("cannot make " + Path.toStdString());
}

inline void MustRemove(const QString& Path) {
  if (!QFile::remove(Path)) throw std::runtime_error("cannot remove " + Path.toStdString());
}

inline void MustLink(const QString& Target, const QString& Link) {
  if (!QFile::link(Target, Link)) throw std::runtime_error("cannot link " + Link.toStdString());
}

inline void MustCopy(const QString& From, const QString& To) {
  if (!QFile::copy(From, To))
    throw std::runtime_error("cannot copy " + From.toStdString() + " to " + To.toStdString());
}

// A colour scheme: its file name, as the bytes the file system holds, and its text.
using TSchemeFile = QPair<QByteArray, QByteArray>;

// Makes Folder a program folder: a "schemes" folder in it holding Schemes. Returns Folder with
// its trailing "/", as the program's own folder is given. Stops the test program when a file
// cannot be made: nothing after it would test what it says.
inline QString MakeSchemesFolder(const QString& Folder, const QList<TSchemeFile>& Schemes) {
  const QString Path = QDir::cleanPath(Folder);
  if (!QDir().mkpath(Path + QStringLiteral("/schemes")))
    qFatal("cannot make the schemes folder in %s", qPrintable(Path));
  for (const auto& [Name, Text] : Schemes) {
    if (!WriteFileAt(QFile::encodeName(Path) + "/schemes/" + Name, Text))
      qFatal("cannot write the scheme %s", Name.constData());
  }
  return Path + u'/';
}

// The folder the window tests save their pictures in, for a person to look at:
// "screenshots" in the build folder.
inline QString ScreenshotFolder() {
  const QString Folder = QDir::cleanPath(QStringLiteral(LARKSPAN_BIN_DIR "/../screenshots"));
  QDir().mkpath(Folder);
  return Folder;
}

}  // namespace larkspan::test
