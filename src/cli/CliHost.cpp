/*
 * Lets a publishing run talk to a terminal instead of a window. The run calls the host for
 * messages, questions, progress and reports on photos; these go out through the console, while
 * counts and the album notice are kept for the caller to fetch afterwards. The console is held by
 * reference and must outlive the host.
 */
#include "cli/CliHost.h"

#include "cli/TerminalProgress.h"

#include <QProcess>

namespace larkspan {

namespace {

// Messages are written for a message box; a terminal wants plain line ends.
QString ConsoleText(QString Text) {
  return Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + u'\n';
}

bool IsYes(const QString& Answer) {
  const QString Word = Answer.trimmed().toLower();
  return Word == u"y" || Word == u"yes";
}

}  // namespace

TCliHost::TCliHost(const TCliOptions& Options, IConsole& Console, TCancelCheck CancelRequested,
                   TOpener Opener)
    : AssumeYes_(Options.AssumeYes),
      OpenIndex_(Options.OpenIndex),
      AlbumFolder_(Options.AlbumFolder.isEmpty() ? DefaultAlbumFolder() : Options.AlbumFolder),
      Console_(Console),
      CancelRequested_(std::move(CancelRequested)),
      Opener_(std::move(Opener)) {}

TModalResult TCliHost::MsgDialog(const QString& Text, TMsgDlgType Type) {
  // Only a confirmation needs an answer; other messages are printed and count as acknowledged.
  if (Type == mtConfirmation) return Ask(Text);
  Console_.Err(ConsoleText(Text));
  return mrOk;
}

TModalResult TCliHost::Ask(const QString& Text) {
  if (AssumeYes_) return mrYes;
  // Without a terminal nobody can answer, so the question counts as declined.
  if (!Console_.InputIsTerminal()) {
    Console_.Err(ConsoleText(Text) +
                 QStringLiteral("No terminal to answer on; pass --yes to create the folder.\n"));
    return mrCancel;
  }
  Console_.Err(Text + QStringLiteral(" [y/N] "));
  const std::optional<QString> Answer = Console_.ReadLine();
  if (!Answer) Console_.Err(QStringLiteral("\n"));  // end of input or Ctrl-C: no
  // Consent has to be typed: " Yes " is trimmed and lowered to "yes" and gives mrYes, while an
  // empty line gives mrCancel.
  return Answer && IsYes(*Answer) ? mrYes : mrCancel;
}

std::unique_ptr<IProgress> TCliHost::CreateProgress() {
  return std::make_unique<TTerminalProgress>(Console_, CancelRequested_);
}

bool TCliHost::LeaveOutUnreadable(const TUnreadablePhotos& Photos, bool Skip) {
  QString Lines;
  // Both texts go into one arg call, which fills the places in a single pass, so a "%2" inside a
  // path is left as it is.
  for (const TUnreadablePhoto& Photo : Photos)
    Lines += QStringLiteral("larkspan-publish: %1: %2\n").arg(Photo.Path, Photo.Reason);
  Console_.Err(Lines);
  // Counted only when the run goes on without these photos.
  if (Skip) LeftOut_ = static_cast<int>(Photos.size());
  return Skip;
}

void TCliHost::PhotosDamaged(const TDamagedPhotos& Photos) {
  QString Lines;
  for (const QString& Photo : Photos.Damaged)
    Lines += QStringLiteral("larkspan-publish: %1: damaged; published as far as it could be read\n")
                 .arg(Photo);
  for (const QString& Photo : Photos.ProfileIgnored)
    Lines += QStringLiteral("larkspan-publish: %1: its colour profile was ignored\n").arg(Photo);
  Console_.Err(Lines);
}

void TCliHost::RunEnded(const TRunOutcome& Outcome) {
  const QString Failure = StoreAlbumOfRun(Outcome, TAlbumStore(AlbumFolder_));
  // Assigned after each run, so a success clears the notice of an earlier failure.
  AlbumNotice_ =
      Failure.isEmpty() ? QString() : QStringLiteral("larkspan-publish: ") + ConsoleText(Failure);
}

void TCliHost::OpenDocument(const QString& Path) {
  if (OpenIndex_) Opener_(Path);
}

void OpenWithDesktop(const QString& Path) {
  QProcess::startDetached(QStringLiteral("xdg-open"), {Path});
}

}  // namespace larkspan
