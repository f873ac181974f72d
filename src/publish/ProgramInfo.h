#pragma once

#include <QString>

namespace larkspan {

// The maker's home page, linked from every gallery's footer and the About box.
QString HomePageUrl();

}  // namespace larkspan
