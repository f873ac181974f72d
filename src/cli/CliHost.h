#pragma once

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "publish/GalleryHost.h"

#include <functional>

namespace larkspan {

// The publishing run's host on the command line: messages on standard error, the question on
// the terminal, progress on standard output.
class TCliHost : public IPublishHost {
 public:
  using TCancelCheck = std::function<bool()>;
  using TOpener = std::function<void(const QString&)>;

  TCliHost(const TCliOptions& Options, IConsole& Console, TCancelCheck CancelRequested,
           TOpener Opener);

  // There are no pages or focus on the command line; the message says it all.
  void ShowWrongSetting(TSettingField) override {}
  TModalResult MsgDialog(const QString& Text, TMsgDlgType Type) override;
  std::unique_ptr<IProgress> CreateProgress() override;
  // Each photo as "larkspan-publish: PATH: REASON" on standard error; going on only with Skip.
  bool LeaveOutUnreadable(const TUnreadablePhotos& Photos, bool Skip) override;
  // Named on standard error; the run still succeeds.
  void PhotosDamaged(const TDamagedPhotos& Photos) override;
  void CopiesCarryLocation(int Count) override { LocatedCopies_ = Count; }
  // Stores the run's album; a failure is kept for AlbumNotice, and the run's result stands.
  void RunEnded(const TRunOutcome& Outcome) override;
  void OpenDocument(const QString& Path) override;

  // The photos the last run copied that tell where they were taken.
  int LocatedCopies() const { return LocatedCopies_; }

  // The photos the last run left out because they cannot be read.
  int LeftOut() const { return LeftOut_; }

  // The line saying that the last run's album could not be stored, or "".
  const QString& AlbumNotice() const { return AlbumNotice_; }

 private:
  TModalResult Ask(const QString& Text);

  bool AssumeYes_;
  bool OpenIndex_;
  QString AlbumFolder_;
  IConsole& Console_;
  TCancelCheck CancelRequested_;
  TOpener Opener_;
  int LocatedCopies_ = 0;
  int LeftOut_ = 0;
  QString AlbumNotice_;
};

// Hands a file to the desktop's opener (xdg-open) without waiting; failures are ignored.
void OpenWithDesktop(const QString& Path);

}  // namespace larkspan
