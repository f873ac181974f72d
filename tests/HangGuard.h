#pragma once

// How long a test waits for something it expects before it gives up. The limit only catches
// a hang: a loaded machine may take seconds for what usually takes milliseconds, so a limit
// near the usual time fails there for nothing (Qt's QTRY_ macros allow 5 s).
namespace larkspan::test {

inline constexpr int kHangGuardMs = 60000;

}  // namespace larkspan::test
