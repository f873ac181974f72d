#pragma once

#include <QString>
#include <memory>

#include "publish/PublishOptions.h"
#include "publish/RunTypes.h"

namespace larkspan {

// A setting the run found wrong, for the host to bring to the user's attention.
enum TSettingField { sfPhotoList, sfDestFolder };

// What the publishing run asks of the window (or the command line) while it goes on; its
// settings come in a TPublishOptions value.
class IPublishHost {
 public:
  virtual ~IPublishHost() = default;
  // Shows the setting before the message saying what is wrong with it.
  virtual void ShowWrongSetting(TSettingField Field) = 0;
  // Information: "OK" only. Confirmation: "&Yes" and "Cancel".
  virtual TModalResult MsgDialog(const QString& text, TMsgDlgType type) = 0;
  virtual std::unique_ptr<IProgress> CreateProgress() = 0;
  // After a run that finished, when Count (at least 1) of the photos it copied unchanged tell
  // where they were taken; a host that has nothing to say about it ignores it.
  virtual void CopiesCarryLocation(int Count) { (void)Count; }
  // The shell's "open" for the finished index page; the result is ignored.
  virtual void OpenDocument(const QString& path) = 0;
};

}  // namespace larkspan
