#pragma once

#include <unistd.h>

namespace larkspan {

// A descriptor closed with its owner.
class TFileHandle {
 public:
  explicit TFileHandle(int Handle) : Handle_(Handle) {}
  ~TFileHandle() {
    if (Handle_ >= 0) ::close(Handle_);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return Handle_; }

 private:
  int Handle_;
};

}  // namespace larkspan
