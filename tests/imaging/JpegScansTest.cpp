// The decode-once shortcuts read a progressive file's scan script themselves; they are taken
// only for a script the decoder follows without complaint.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "PictureHelpers.h"
#include "imaging/JpegScans.h"
#include "imaging/JpegTranscode.h"
#include "imaging/PictureFile.h"

namespace larkspan {
namespace {

struct TProgressionCase {
  const char* File;  // a fixture, or under tests/imaging/progressions/
  bool Sound;
};

void PrintTo(const TProgressionCase& Case, std::ostream* Out) {
  *Out << Case.File;
}

QByteArray ContentOf(const TProgressionCase& Case) {
  const QString Name = QString::fromLatin1(Case.File);
  if (Name.startsWith(u"progressions/"))
    return ReadWholeFile(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/imaging/") + Name);
  return ReadWholeFile(picture_test::Fixture(Name));
}

class ProgressionTest : public testing::TestWithParam<TProgressionCase> {};

TEST_P(ProgressionTest, ShortcutsOnlyForASoundScript) {
  const QByteArray Data = ContentOf(GetParam());
  ASSERT_FALSE(Data.isEmpty());
  EXPECT_EQ(HasSoundProgression(Data), GetParam().Sound);
  if (!GetParam().Sound) {
    // Refinement scans with no first scan before them: the decoder warns and decodes other
    // coefficients than a rewritten stream holds, so neither shortcut may serve.
    EXPECT_TRUE(DcScansForBox(Data, {120, 120}).isEmpty());
    EXPECT_TRUE(TranscodeForBoxes(Data, {{120, 120}, {800, 600}}).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProgressionTest,
    testing::Values(TProgressionCase{"photos/Aqua.jpg", true},
                    TProgressionCase{"jpeg-variants/progressive.jpg", true},
                    TProgressionCase{"progressions/refinement-without-first-scan.jpg", false}));

}  // namespace
}  // namespace larkspan
