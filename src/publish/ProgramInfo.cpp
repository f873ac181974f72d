/*
 * Turns the macro LARKSPAN_HOME_PAGE_URL, necessarily a string literal, into a QString.
 */
#include "publish/ProgramInfo.h"

namespace larkspan {

QString HomePageUrl() {
  return QStringLiteral(LARKSPAN_HOME_PAGE_URL);
}

}  // namespace larkspan
