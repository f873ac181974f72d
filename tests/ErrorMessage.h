#pragma once

#include <QString>
#include <functional>

#include "support/Error.h"

namespace larkspan::test {

// The message of the larkspan::Error that Action raises, or IfNone.
inline QString ErrorMessageOf(const std::function<void()>& Action,
                              const QString& IfNone = QStringLiteral("(no error)")) {
  try {
    Action();
  } catch (const Error& Failure) {
    return Failure.message();
  }
  return IfNone;
}

}  // namespace larkspan::test
