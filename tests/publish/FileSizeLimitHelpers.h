#pragma once

#include <sys/resource.h>
#include <csignal>

namespace larkspan::test {

// While alive, writing past Bytes into any regular file fails with EFBIG instead of killing
// the process, so tests can make a write fail midway.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &Old_);
    rlimit Limited = Old_;
    Limited.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &Limited);
    OldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old_);
    std::signal(SIGXFSZ, OldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit Old_{};
  void (*OldHandler_)(int) = nullptr;
};

}  // namespace larkspan::test
