#pragma once

// Helpers of the reliability tests: larkspan-publish run as a child process from raw argument
// bytes (killed, starved of disk, or given names of any bytes), and checks that a gallery's
// files are complete.

#include <sys/resource.h>
#include <sys/types.h>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include "Sanitizers.h"
#include "TestFiles.h"

namespace larkspan::reliability {

using test::kAddressSanitizer;

QString Fixture(const QString& Relative);

// Writes Text as the whole content of the file at Path (a /proc map file); async-signal-safe.
bool WriteText(const char* Path, const QByteArray& Text);

// A program folder in Folder: a copy of larkspan-publish beside a "schemes" folder holding the
// given files, named by raw bytes. Returns the program's path.
QByteArray MakeProgramFolder(const QByteArray& Folder,
                             const QList<QPair<QByteArray, QByteArray>>& Schemes);

struct TChildOptions {
  // In a mount namespace of its own, /proc hidden, as on systems without it.
  bool HideProc = false;
  // With SIGXFSZ ignored, so that a larger write fails with EFBIG, as on a full disk.
  rlim_t FileSizeLimit = RLIM_INFINITY;
};

// True when a child can be given HideProc: root or user namespaces, mount namespaces, and a
// program that needs no /proc (the address sanitizer reads its memory map there).
bool CanHideProc();

// larkspan-publish as a child process: arguments as bytes, no input, output into files.
class TChild {
 public:
  TChild(const QByteArray& Program, const QList<QByteArray>& Arguments, const QString& LogFolder,
         const TChildOptions& Options = {});
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // True once the child has ended (it is reaped then).
  bool Finished();
  void Kill();
  // The exit status, 128 + the signal when one ended it; -1 while it runs.
  int Status() const { return Status_; }
  // The exit status, 128 + the signal when one ended it, -1 when TimeoutMs passed first.
  int Wait(int TimeoutMs = 300000);
  QString Out() const;
  QString Err() const;

 private:
  pid_t Pid_ = -1;
  int Status_ = -1;
  QString OutFile_;
  QString ErrFile_;
};

// Runs the child to its end.
struct TOutcome {
  int Status = -1;
  QString Out;
  QString Err;
};
TOutcome RunToEnd(const QByteArray& Program, const QList<QByteArray>& Arguments,
                  const QString& LogFolder, const TChildOptions& Options = {});

// Every file under Folder by its path relative to Folder, hidden ones included.
QMap<QString, QByteArray> FolderContents(const QString& Folder);

// A temporary of the program's atomic writer, by its name (IsWriterTemporaryName).
bool LooksTemporary(const QString& RelativePath);

// Empty when Data is a JPEG stream that decodes to its end without a warning of libjpeg;
// otherwise what is wrong.
QString JpegProblem(const QByteArray& Data);

// Every page of Gallery ends with "</html>" and CR LF, and every JPEG decodes cleanly. Returns
// what is wrong.
QStringList IncompleteFiles(const QString& Gallery);

// IncompleteFiles, and every relative link of every page leads to a file of the gallery.
QStringList GalleryProblems(const QString& Gallery);

}  // namespace larkspan::reliability
