#include "cli/CliRun.h"

#include "publish/GalleryLayout.h"
#include "publish/PublishRun.h"
#include "support/Error.h"

namespace larkspan {

namespace {

// A photo's error names the photo first, as tools that work through files do.
QString ErrorLine(const Error& Failure) {
  if (Failure.photo().isEmpty()) return Failure.message() + u'\n';
  return QStringLiteral("larkspan-publish: %1: %2\n").arg(Failure.photo(), Failure.text());
}

// The closing line's hint when copies were published with where they were taken.
QString LocatedCopiesLine(int Count) {
  if (Count == 0) return {};
  const QString Option = QLatin1String("--") + QLatin1String(kStripLocationSetting.Name);
  if (Count == 1)
    return QStringLiteral("1 copied photo carries a location; %1 removes it\n").arg(Option);
  return QStringLiteral("%1 copied photos carry a location; %2 removes it\n")
      .arg(Count)
      .arg(Option);
}

QString PublishedLine(int Count, const QString& DestFolder) {
  return QStringLiteral("Published %1 %2: %3\n")
      .arg(Count)
      .arg(Count == 1 ? QStringLiteral("photo") : QStringLiteral("photos"),
           IndexPagePath(DestFolder));
}

// The exit status of a run that ended as Result, its closing lines written.
int EndOfRun(TPublishResult Result, const TCliOptions& Options, const TCliHost& Host,
             IConsole& Console, const TCliHost::TCancelCheck& CancelRequested) {
  switch (Result) {
    case prPublished:
      Console.Out(PublishedLine(static_cast<int>(Options.Publish.Photos.size()) - Host.LeftOut(),
                                Options.Publish.DestFolder) +
                  LocatedCopiesLine(Host.LocatedCopies()));
      return ceSuccess;
    case prRefused:
      // A question cut short by Ctrl-C is a cancel, not a refusal.
      return CancelRequested() ? ceCancelled : ceUsage;
    case prUnreadable:
      return ceError;  // each photo was named
    case prCancelled:
      break;
  }
  Console.Err(QStringLiteral("Cancelled.\n"));
  return ceCancelled;
}

int Publish(const TCliOptions& Options, IConsole& Console,
            const TCliHost::TCancelCheck& CancelRequested, const TCliHost::TOpener& Opener) {
  TCliHost Host(Options, Console, CancelRequested, Opener);
  int Status = ceError;
  try {
    Status =
        EndOfRun(PublishGallery(Options.Publish, Host), Options, Host, Console, CancelRequested);
  } catch (...) {
    Console.Err(ErrorLine(CurrentError()));
  }
  // The run's own result comes first: an album that could not be stored changes nothing of it.
  Console.Err(Host.AlbumNotice());
  return Status;
}

}  // namespace

int RunPublisher(const QStringList& Arguments, const QString& ProgramFolder, IConsole& Console,
                 const TCliHost::TCancelCheck& CancelRequested, const TCliHost::TOpener& Opener) {
  const TCliParse Parse = ParseCliArguments(Arguments, ProgramFolder);
  Console.Err(Parse.Notice);
  switch (Parse.Action) {
    case caHelp:
    case caVersion:
    case caShowAlbum:
      Console.Out(Parse.Text);
      return ceSuccess;
    case caUsageError:
      Console.Err(Parse.Text);
      return ceUsage;
    case caRun:
      break;
  }
  try {
    return Publish(Parse.Options, Console, CancelRequested, Opener);
  } catch (...) {
    Console.Err(ErrorLine(CurrentError()));
  }
  return ceError;
}

}  // namespace larkspan
