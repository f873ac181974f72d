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
using TErrorBox = std::function<void(QWidget* Parent, const QString& Message)>;

// The real error box.
void ShowErrorBox(QWidget* Parent, const QString& Message);

// Runs one event handler: an error ends the handler, its message is shown with ErrorBox and
// the window goes on working. No exception may leave a slot, so every handler runs in here.
template <typename F>
void RunGuarded(const TErrorBox& ErrorBox, QWidget* Parent, F&& Handler) {
  try {
    std::forward<F>(Handler)();
  } catch (...) {
    ErrorBox(Parent, CurrentError().message());
  }
}

}  // namespace larkspan
