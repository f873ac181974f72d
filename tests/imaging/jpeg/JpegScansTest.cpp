// The decode-once shortcuts read a progressive file's scan script themselves; they are taken
// only for a script the decoder follows without complaint.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "imaging/PictureFile.h"
#include "imaging/PictureHelpers.h"
#include "imaging/jpeg/JpegScans.h"
#include "imaging/jpeg/JpegTranscode.h"

namespace larkspan {
namespace {

struct TProgressionCase {
  const char* File;  // a fixture, or under tests/imaging/jpeg/progressions/
  bool Sound;
};

void PrintTo(const TProgressionCase& Case, std::ostream* Out) {
  *Out << Case.File;
}

QByteArray ContentOf(const TProgressionCase& Case) {
  const QString Name = QString::fromLatin1(Case.File);
  if (Name.startsWith(u"progressions/"))
    return ReadWholeFile(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/imaging/jpeg/") + Name);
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

// The walk of a file's header segments, as location removal reads them from the file's first
// bytes: it ends at the first scan's header, whatever follows, and a head cut inside a segment
// is told from one that reaches the scan.
TEST(JpegHeaderWalkTest, EndsAtTheFirstScanHeader) {
  const QByteArray File = ReadWholeFile(picture_test::Fixture("photos/Aqua.jpg"));
  // The first scan as the whole walk finds it (an Exif thumbnail holds scans of its own).
  TJpegSegmentReader Whole(File);
  TJpegSegment First;
  while (Whole.Next(First) && First.Marker != 0xDA) {
  }
  ASSERT_EQ(First.Marker, 0xDA);
  const qsizetype Scan = First.Start;
  const qsizetype ScanHeaderEnd = Scan + 2 + (uchar(File[Scan + 2]) << 8 | uchar(File[Scan + 3]));
  for (const qsizetype Cut : {ScanHeaderEnd, ScanHeaderEnd + 100, File.size()}) {
    const QByteArray Head = File.left(Cut);
    TJpegSegmentReader Reader(Head, true);
    TJpegSegment Segment;
    TJpegSegment Last;
    int Count = 0;
    while (Reader.Next(Segment)) Last = Segment, ++Count;
    EXPECT_FALSE(Reader.Broken()) << Cut;
    EXPECT_EQ(Last.Marker, 0xDA) << Cut;
    EXPECT_EQ(Last.End, ScanHeaderEnd) << Cut;
    EXPECT_GT(Count, 2) << Cut;
  }
  const QByteArray ShortHead = File.left(Scan - 10);
  TJpegSegmentReader Short(ShortHead, true);
  TJpegSegment Segment;
  while (Short.Next(Segment)) {
  }
  EXPECT_TRUE(Short.Broken());
}

}  // namespace
}  // namespace larkspan
