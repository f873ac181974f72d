#pragma once

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "publish/GalleryHost.h"

#include <functional>

namespace larkspan {

// The publishing run's host on the command line: settings from the options, messages on
// standard error, the question on the terminal, progress on standard output.
class TCliHost : public IPublishHost {
 public:
  using TCancelCheck = std::function<bool()>;
  using TOpener = std::function<void(const QString&)>;

  TCliHost(const TCliOptions& Options, QString ProgramFolder, IConsole& Console,
           TCancelCheck CancelRequested, TOpener Opener);

  int ThumbWidth() const override { return Options_.ThumbWidth; }
  int ThumbHeight() const override { return Options_.ThumbHeight; }
  int ThumbQuality() const override { return Options_.ThumbQuality; }
  bool ResizePhotos() const override { return Options_.ResizePhotos; }
  int PhotoWidth() const override { return Options_.PhotoWidth; }
  int PhotoHeight() const override { return Options_.PhotoHeight; }
  int PhotoQuality() const override { return Options_.PhotoQuality; }
  int ThumbColumns() const override { return Options_.ThumbColumns; }
  QString SchemeName() const override { return Options_.SchemeName; }
  int PhotoListCount() const override { return static_cast<int>(Options_.Photos.size()); }
  QString PhotoListItem(int Index) const override { return Options_.Photos.at(Index); }
  QString ProgramFolder() const override { return ProgramFolder_; }

  QString DestFolderText() const override { return Options_.DestFolder; }
  int Jobs() const override { return Options_.Jobs; }
  // There are no pages or focus on the command line; the message says it all.
  void SetActivePage(int) override {}
  void FocusDestFolder() override {}
  TModalResult MsgDialog(const QString& Text, TMsgDlgType Type) override;
  std::unique_ptr<IProgress> CreateProgress() override;
  void OpenDocument(const QString& Path) override;

 private:
  TModalResult Ask(const QString& Text);

  TCliOptions Options_;
  QString ProgramFolder_;
  IConsole& Console_;
  TCancelCheck CancelRequested_;
  TOpener Opener_;
};

// Hands a file to the desktop's opener (xdg-open) without waiting; failures are ignored.
void OpenWithDesktop(const QString& Path);

}  // namespace larkspan
