#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

#include "publish/GalleryHost.h"

class QWidget;

namespace larkspan {

// What the windows ask of the user and the desktop beyond their own controls. The program
// gives them the real boxes, dialog and desktop; tests give fakes that record the calls and
// answer for the user.
struct TWindowServices {
  // A modal message box centred on Parent (MsgDialog): the button pressed.
  std::function<TModalResult(QWidget* Parent, const QString& Text, TMsgDlgType Type)> MsgDialog;
  // A question with the buttons given (AskQuestion): the index of the button pressed.
  std::function<int(QWidget* Parent, const QString& Text, const QStringList& Buttons)> Ask;
  // Shows the message of an error that ended a handler.
  std::function<void(QWidget* Parent, const QString& Message)> ErrorBox;
  // The shell's "open" verb; false when the desktop did not take Url.
  std::function<bool(const QUrl& Url)> ShellOpen;
  // The add-photos dialog: the chosen paths, the first chosen first, or nothing on Cancel.
  std::function<std::optional<QStringList>(QWidget* Parent, const QString& InitialFolder,
                                           const QString& Filter)>
      OpenPictures;

  // True when every service is there.
  bool Complete() const { return MsgDialog && Ask && ErrorBox && ShellOpen && OpenPictures; }
};

// The real message boxes, error box, desktop and open dialog.
TWindowServices DefaultWindowServices();

}  // namespace larkspan
