#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

#include "support/Error.h"

class QWidget;

namespace larkspan {

inline constexpr const char* kApplicationTitle = "Larkspan Publisher";

// Shows Message in a critical box titled with the application's title.
using TErrorBoxHook = std::function<void(QWidget* Parent, const QString& Message)>;

// Replaces the error box (tests); an empty hook restores the real box.
void SetErrorBoxHook(TErrorBoxHook Hook);

// Shows an error that ended a handler, through the hook when one is set.
void ShowErrorBox(QWidget* Parent, const QString& Message);

// Runs one event handler: an error ends the handler, its message is shown and the window
// goes on working. No exception may leave a slot, so every handler runs in here.
template <typename F>
void RunGuarded(QWidget* Parent, F&& Handler) {
  try {
    std::forward<F>(Handler)();
  } catch (...) {
    ShowErrorBox(Parent, CurrentError().message());
  }
}

}  // namespace larkspan
