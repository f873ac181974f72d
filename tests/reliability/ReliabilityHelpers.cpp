/*
 * Forks and execs a program with its output going to files, then checks the folder that the
 * program wrote. RunToEnd wraps a TChild: the constructor starts the process, Wait polls Finished
 * until it is reaped, and the output is read back from the files. Memory the child needs is
 * allocated before the fork, because only async-signal-safe calls are allowed between fork and
 * exec. The checks build on each other: GalleryProblems adds links to IncompleteFiles, which reads
 * the tree through FolderContents and decodes through JpegProblem.
 */
#include "ReliabilityHelpers.h"

#include "support/FileLib.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <vector>

#include "imaging/jpeg/JpegGuard.h"

namespace larkspan::reliability {

bool WriteText(const char* Path, const QByteArray& Text) {
  // No O_CREAT: the file must exist already. A map file takes its content in a single write, so a
  // short write is a failure and is not continued.
  const int File = open(Path, O_WRONLY | O_CLOEXEC);
  if (File < 0) return false;
  const bool Written = write(File, Text.constData(), static_cast<size_t>(Text.size())) ==
                       static_cast<ssize_t>(Text.size());
  return close(File) == 0 && Written;
}

namespace {

// What a child needs to hide /proc, made before the fork: without root, a user namespace of
// its own in which it is root, mapped to the user who runs the test.
struct TProcHiding {
  bool Root = geteuid() == 0;
  // For user 1000 this is "0 1000 1": id 0 inside stands for 1000 outside, for one id. It has to
  // be read before unshare, after which geteuid no longer gives the outer id.
  QByteArray UserMap = "0 " + QByteArray::number(geteuid()) + " 1";
  QByteArray GroupMap = "0 " + QByteArray::number(getegid()) + " 1";
};

// In the forked child, before exec: async-signal-safe calls only.
bool HideProc(const TProcHiding& Hiding) {
  // Root needs only the mount namespace. For others the order counts: the kernel refuses an
  // unprivileged gid_map until setgroups is denied.
  if (Hiding.Root) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
             !WriteText("/proc/self/setgroups", "deny") ||
             !WriteText("/proc/self/uid_map", Hiding.UserMap) ||
             !WriteText("/proc/self/gid_map", Hiding.GroupMap)) {
    return false;
  }
  // Mounts are made private first, or the empty tmpfs over /proc could spread to the namespace the
  // test runs in.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

void RedirectTo(const char* Path, int Descriptor) {
  const int File = open(Path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (File >= 0) {
    dup2(File, Descriptor);
    close(File);
  }
}

// Follows the libjpeg calls of one decoding; no object with a destructor lives here, as a
// fatal error jumps out.
struct TDecodeJob {
  jpeg_decompress_struct* Info;
  const QByteArray* Data;
};

void DecodeToTheEnd(void* Context) {
  const TDecodeJob& Job = *static_cast<TDecodeJob*>(Context);
  jpeg_decompress_struct* Info = Job.Info;
  jpeg_create_decompress(Info);
  jpeg_mem_src(Info, reinterpret_cast<const unsigned char*>(Job.Data->constData()),
               static_cast<unsigned long>(Job.Data->size()));
  jpeg_read_header(Info, TRUE);
  jpeg_start_decompress(Info);
  // The row comes from libjpeg's own pool, so it is released with Info even when an error jumps
  // out of here.
  JSAMPARRAY Row = (*Info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(Info), JPOOL_IMAGE,
                                              Info->output_width * Info->output_components, 1);
  while (Info->output_scanline < Info->output_height) jpeg_read_scanlines(Info, Row, 1);
  jpeg_finish_decompress(Info);
}

// libjpeg gives warnings a negative level and trace messages 0 or more, so only warnings are
// counted.
void CountWarning(j_common_ptr Info, int Level) {
  if (Level < 0) ++Info->err->num_warnings;
}

// Targets with a colon carry a scheme and are skipped. The test comes before decoding, so a file
// name with %3A still counts as relative; "a%20b.jpeg" becomes "a b.jpeg".
QStringList RelativeLinks(const QByteArray& Page) {
  static const QRegularExpression Link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
  QStringList Links;
  auto Matches = Link.globalMatch(QString::fromLatin1(Page));
  while (Matches.hasNext()) {
    const QString Target = Matches.next().captured(1);
    if (!Target.contains(u':')) Links << QUrl::fromPercentEncoding(Target.toLatin1());
  }
  return Links;
}

}  // namespace

QString Fixture(const QString& Relative) {
  return QStringLiteral(LARKSPAN_FIXTURES_DIR "/") + Relative;
}

QByteArray MakeProgramFolder(const QByteArray& Folder,
                             const QList<QPair<QByteArray, QByteArray>>& Schemes) {
  const QString Program = test::MakeSchemesFolder(QFile::decodeName(Folder), Schemes) +
                          QStringLiteral("larkspan-publish");
  test::MustCopy(QStringLiteral(LARKSPAN_BIN_DIR "/larkspan-publish"), Program);
  return QFile::encodeName(Program);
}

bool CanHideProc() {
  if (kAddressSanitizer) return false;
  const TProcHiding Hiding;
  // Tried in a child that is thrown away, as unshare would change the test process itself. A
  // failed fork gives -1, which must not reach waitpid, where it means any child.
  const pid_t Child = fork();
  if (Child == 0) _exit(HideProc(Hiding) ? 0 : 1);
  int Status = 0;
  return Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) &&
         WEXITSTATUS(Status) == 0;
}

TChild::TChild(const QByteArray& Program, const QList<QByteArray>& Arguments,
               const QString& LogFolder, const TChildOptions& Options) {
  // Shared by all children of the test process, so runs with the same LogFolder do not overwrite
  // each other's output.
  static int Serial = 0;
  ++Serial;
  OutFile_ = LogFolder + QStringLiteral("/out-%1.txt").arg(Serial);
  ErrFile_ = LogFolder + QStringLiteral("/err-%1.txt").arg(Serial);
  const QByteArray Out = QFile::encodeName(OutFile_);
  const QByteArray Err = QFile::encodeName(ErrFile_);
  // Everything the child needs is made before the fork.
  QList<QByteArray> Owned{Program};
  Owned += Arguments;
  std::vector<char*> Argv;
  // Argv points into the buffers of Owned, which must stay unchanged until execv.
  for (QByteArray& Argument : Owned) Argv.push_back(Argument.data());
  Argv.push_back(nullptr);
  const TProcHiding Hiding;
  Pid_ = fork();
  // The parent leaves here, also when fork failed: Pid_ is then -1, Finished is true at once and
  // the status stays -1.
  if (Pid_ != 0) return;
  RedirectTo("/dev/null", STDIN_FILENO);
  RedirectTo(Out.constData(), STDOUT_FILENO);
  RedirectTo(Err.constData(), STDERR_FILENO);
  if (Options.FileSizeLimit != RLIM_INFINITY) {
    const rlimit Limit{Options.FileSizeLimit, Options.FileSizeLimit};
    signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
    setrlimit(RLIMIT_FSIZE, &Limit);
  }
  // 126 means /proc could not be hidden and 127 that exec failed; the parent sees both as ordinary
  // exit statuses.
  if (Options.HideProc && !HideProc(Hiding)) _exit(126);
  execv(Argv[0], Argv.data());
  _exit(127);
}

TChild::~TChild() {
  if (Pid_ > 0 && !Finished()) Kill();
}

bool TChild::Finished() {
  // A child can be reaped only once, so the stored status answers later calls.
  if (Status_ >= 0 || Pid_ <= 0) return true;
  int Status = 0;
  if (waitpid(Pid_, &Status, WNOHANG) != Pid_) return false;
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  Status_ = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
  return true;
}

void TChild::Kill() {
  // Once reaped, the pid may belong to another process, so no signal is sent then. Otherwise this
  // blocks until the child is gone.
  if (Finished()) return;
  kill(Pid_, SIGKILL);
  int Status = 0;
  waitpid(Pid_, &Status, 0);
  Status_ = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
}

int TChild::Wait(int TimeoutMs) {
  // Counts the sleeps, not the clock, so the real wait is somewhat longer than TimeoutMs. A
  // timeout leaves the child running; in RunToEnd the destructor then kills it.
  for (int Waited = 0; !Finished(); Waited += 5) {
    if (Waited >= TimeoutMs) return -1;
    QThread::msleep(5);
  }
  return Status_;
}

QString TChild::Out() const {
  return QString::fromUtf8(test::FileBytes(OutFile_));
}

QString TChild::Err() const {
  return QString::fromUtf8(test::FileBytes(ErrFile_));
}

TOutcome RunToEnd(const QByteArray& Program, const QList<QByteArray>& Arguments,
                  const QString& LogFolder, const TChildOptions& Options) {
  TChild Child(Program, Arguments, LogFolder, Options);
  const int Status = Child.Wait();
  return {Status, Child.Out(), Child.Err()};
}

QMap<QString, QByteArray> FolderContents(const QString& Folder) {
  QMap<QString, QByteArray> Files;
  // Hidden is needed to see the writer's temporaries, whose names begin with a dot.
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    Files.insert(QDir(Folder).relativeFilePath(Path), test::FileBytes(Path));
  }
  return Files;
}

bool LooksTemporary(const QString& RelativePath) {
  return IsWriterTemporaryName(RelativePath.section(u'/', -1));
}

QString JpegProblem(const QByteArray& Data) {
  // Zeroed so that jpeg_destroy_decompress below also works if creation itself failed.
  jpeg_decompress_struct Info{};
  TJpegErrorManager Errors;
  Info.err = InitJpegErrorManager(Errors);
  Errors.Pub.emit_message = CountWarning;
  TDecodeJob Job{&Info, &Data};
  const bool Decoded = RunJpegStep(Errors, DecodeToTheEnd, &Job);
  const long Warnings = Errors.Pub.num_warnings;
  const int Code = Errors.Pub.msg_code;
  jpeg_destroy_decompress(&Info);
  // A fatal error takes precedence over warnings counted before it.
  if (!Decoded) return QStringLiteral("JPEG error #%1").arg(Code);
  if (Warnings > 0) return QStringLiteral("%1 warnings, the last #%2").arg(Warnings).arg(Code);
  return QString();
}

QStringList IncompleteFiles(const QString& Gallery) {
  QStringList Problems;
  const QMap<QString, QByteArray> Files = FolderContents(Gallery);
  for (auto It = Files.begin(); It != Files.end(); ++It) {
    const QString& Path = It.key();
    if (Path.endsWith(QLatin1String(".html"))) {
      // An empty page fails here too. Files of other types are not judged.
      if (!It.value().endsWith("</html>\r\n"))
        Problems << Path + QStringLiteral(": page cut short");
    } else if (Path.endsWith(QLatin1String(".jpeg")) || Path.endsWith(QLatin1String(".jpg"))) {
      const QString Problem = JpegProblem(It.value());
      if (!Problem.isEmpty()) Problems << Path + QStringLiteral(": ") + Problem;
    }
  }
  return Problems;
}

QStringList GalleryProblems(const QString& Gallery) {
  QStringList Problems = IncompleteFiles(Gallery);
  const QMap<QString, QByteArray> Files = FolderContents(Gallery);
  for (auto It = Files.begin(); It != Files.end(); ++It) {
    if (!It.key().endsWith(QLatin1String(".html"))) continue;
    for (const QString& Link : RelativeLinks(It.value())) {
      // Links are looked up from the gallery's root. An empty link names the folder itself, so it
      // is reported.
      if (!QFileInfo(Gallery + u'/' + Link).isFile())
        Problems << It.key() + QStringLiteral(": no file for the link ") + Link;
    }
  }
  return Problems;
}

}  // namespace larkspan::reliability
