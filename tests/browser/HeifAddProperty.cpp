// Gives the primary image of a HEIF or AVIF file an irot, imir or clap property, which heif-enc
// does not write, as cameras and editors write them: the browser test's cropped AVIF photo.
// Usage: heif-add-property IN OUT irot TURNS | imir AXIS | clap WIDTH HEIGHT X Y

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <exception>

#include "HeifProperties.h"

namespace {

QByteArray PropertyFrom(int Count, char** Words) {
  using namespace larkspan::test;
  const QByteArray Kind = Count > 0 ? QByteArray(Words[0]) : QByteArray();
  const auto Number = [&](int At) { return QByteArray(Words[At]).toInt(); };
  if (Kind == "irot" && Count == 2) return IrotProperty(Number(1));
  if (Kind == "imir" && Count == 2) return ImirProperty(Number(1));
  if (Kind == "clap" && Count == 5)
    return ClapProperty(static_cast<quint32>(Number(1)), static_cast<quint32>(Number(2)), Number(3),
                        Number(4));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray Property = argc > 3 ? PropertyFrom(argc - 3, argv + 3) : QByteArray();
  if (Property.isEmpty()) {
    std::fputs("usage: heif-add-property IN OUT irot TURNS | imir AXIS | clap W H X Y\n", stderr);
    return 2;
  }
  QFile In(QString::fromLocal8Bit(argv[1]));
  QFile Out(QString::fromLocal8Bit(argv[2]));
  if (!In.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "heif-add-property: cannot read %s\n", argv[1]);
    return 1;
  }
  try {
    const QByteArray Written = larkspan::test::WithPrimaryProperty(In.readAll(), Property);
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Written) != Written.size()) {
      std::fprintf(stderr, "heif-add-property: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& Failure) {
    std::fprintf(stderr, "heif-add-property: %s: %s\n", argv[1], Failure.what());
    return 1;
  }
  return 0;
}
