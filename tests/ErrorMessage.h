#pragma once

#include <QString>
#include <functional>

#include "support/Error.h"

namespace larkspan::test {

// The message of the larkspan::Error that Action raises, or "(no error)".
inline QString ErrorMessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Error& Failure) {
    return Failure.message();
  }
  return QStringLiteral("(no error)");
}

}  // namespace larkspan::test
