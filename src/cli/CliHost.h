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
  void OpenDocument(const QString& Path) override;

 private:
  TModalResult Ask(const QString& Text);

  bool AssumeYes_;
  bool OpenIndex_;
  IConsole& Console_;
  TCancelCheck CancelRequested_;
  TOpener Opener_;
};

// Hands a file to the desktop's opener (xdg-open) without waiting; failures are ignored.
void OpenWithDesktop(const QString& Path);

}  // namespace larkspan
