#pragma once

// Tools the tests make their pictures and read their metadata with (ImageMagick, cwebp,
// heif-enc, exiftool), all installed by scripts/setup.sh.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace larkspan::test {

// Runs a tool to its end and gives its standard output; a failure fails the test.
inline QByteArray RunTool(const QString& Program, const QStringList& Args) {
  QProcess Tool;
  Tool.start(Program, Args);
  const bool Ended = Tool.waitForFinished(120000);
  EXPECT_TRUE(Ended && Tool.exitStatus() == QProcess::NormalExit && Tool.exitCode() == 0)
      << Program.toStdString() << ' ' << Args.join(' ').toStdString() << ": "
      << Tool.readAllStandardError().toStdString();
  return Tool.readAllStandardOutput();
}

}  // namespace larkspan::test
