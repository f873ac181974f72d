#pragma once

// What a test needs of the machine. A developer's machine may lack it and the test then says
// so and skips; CI (CI=true) must run every test, so there a missing need fails the test.

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

namespace larkspan::test {

inline bool InCi() {
  return qgetenv("CI") == "true";
}

// Whether files in Folder keep user extended attributes, asked of the file system itself.
inline bool UserAttributesWorkIn(const QString& Folder) {
  const QByteArray Probe = QFile::encodeName(Folder + QStringLiteral("/attribute-probe"));
  const int Handle = ::open(Probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (Handle < 0) return false;
  ::close(Handle);
  constexpr char kName[] = "user.larkspan-test.probe";
  constexpr char kValue[] = "kept";
  char Read[sizeof kValue] = {};
  const bool Works =
      ::setxattr(Probe.constData(), kName, kValue, sizeof kValue - 1, 0) == 0 &&
      ::getxattr(Probe.constData(), kName, Read, sizeof Read) == ssize_t{sizeof kValue - 1} &&
      QByteArrayView(Read, sizeof kValue - 1) == QByteArrayView(kValue);
  ::unlink(Probe.constData());
  return Works;
}

}  // namespace larkspan::test

// In a GoogleTest: goes on only when Condition holds; otherwise skips, saying What is missing,
// or fails under CI=true.
#define LARKSPAN_REQUIRE(Condition, What)                                           \
  do {                                                                              \
    if (!(Condition)) {                                                             \
      if (::larkspan::test::InCi()) FAIL() << (What) << " (CI must run this test)"; \
      GTEST_SKIP() << (What);                                                       \
    }                                                                               \
  } while (false)
