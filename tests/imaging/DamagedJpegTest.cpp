// A JPEG whose coded data is cut short or corrupt is decoded as far as it goes and said to be
// damaged, whichever way its images are decoded; bytes between segments, which good camera
// files carry, are no damage.

#include "PictureHelpers.h"
#include "TestFiles.h"
#include "imaging/DecodePlan.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureLoader.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <optional>

namespace larkspan {
namespace {

using picture_test::Fixture;

using picture_test::kPhoto;
using picture_test::kThumb;

// Data with junk bytes before its second marker segment: libjpeg skips them with a warning.
QByteArray WithExtraneousBytes(const QByteArray& Data) {
  const int Length = (static_cast<uchar>(Data[4]) << 8) | static_cast<uchar>(Data[5]);
  return Data.left(4 + Length) + QByteArray("\x00\x12\x34", 3) + Data.mid(4 + Length);
}

// Data with coded data after the first scan's header overwritten by bytes that make no valid
// Huffman codes; markers stay, so a progressive file keeps all its scans.
QByteArray WithCorruptScan(const QByteArray& Data) {
  QByteArray Corrupt = Data;
  const qsizetype Scan = Data.indexOf(QByteArray("\xFF\xDA", 2));
  for (qsizetype At = Scan + 200; At < Scan + 1200 && At < Corrupt.size() - 2; ++At) {
    if (static_cast<uchar>(Data[At]) == 0xFF || static_cast<uchar>(Data[At - 1]) == 0xFF) continue;
    Corrupt[At] = static_cast<char>(0xFE);
  }
  return Corrupt;
}

struct TDamageCase {
  const char* Name;
  const char* Fixture;
  QByteArray (*Change)(const QByteArray&);  // null: the fixture as it is
  bool Damaged;
};

QByteArray CutInHalf(const QByteArray& Data) {
  return Data.left(Data.size() / 2);
}

class DamagedJpeg : public testing::TestWithParam<TDamageCase> {
 protected:
  QString Source() {
    const TDamageCase& Case = GetParam();
    const QByteArray Data = test::FileBytes(Fixture(QString::fromUtf8(Case.Fixture)));
    const QString Path = Temp_.filePath(QStringLiteral("photo.jpg"));
    test::MustWrite(Path, Case.Change != nullptr ? Case.Change(Data) : Data);
    return Path;
  }

  QTemporaryDir Temp_;
};

// The file itself, its content, a stream transcoded from it and its DC scans all tell it.
TEST_P(DamagedJpeg, IsToldWhicheverWayItIsDecoded) {
  const QString Path = Source();
  QImage Bitmap;
  EXPECT_EQ(LoadFittedBitmap(Path, Bitmap, kPhoto.Width, kPhoto.Height, false), GetParam().Damaged);
  EXPECT_FALSE(Bitmap.isNull());
  const struct {
    const char* Name;
    std::optional<TImageBox> Thumb;
    std::optional<TImageBox> Photo;
  } Plans[] = {{"both", kThumb, kPhoto}, {"thumbnail", kThumb, {}}, {"photo", {}, kPhoto}};
  for (const auto& Wanted : Plans) {
    SCOPED_TRACE(Wanted.Name);
    const TDecodePlan Plan =
        ChooseDecodePlan(Path, PictureFormatOf(Path), Wanted.Thumb, Wanted.Photo);
    if (Wanted.Thumb) {
      const TImageJpeg Thumb = MakeImage(Path, Plan.Thumb, *Wanted.Thumb);
      EXPECT_FALSE(Thumb.Data.isEmpty());
      EXPECT_EQ(Thumb.Damaged, GetParam().Damaged);
    }
    if (Wanted.Photo) {
      const TImageJpeg Photo = MakeImage(Path, Plan.Photo, *Wanted.Photo);
      EXPECT_FALSE(Photo.Data.isEmpty());
      EXPECT_EQ(Photo.Damaged, GetParam().Damaged);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedJpeg,
    testing::Values(
        TDamageCase{"Baseline", "photos/Aqua.jpg", nullptr, false},
        TDamageCase{"Progressive", "jpeg-variants/progressive.jpg", nullptr, false},
        TDamageCase{"BaselineCutInHalf", "photos/Aqua.jpg", CutInHalf, true},
        TDamageCase{"ProgressiveCutInHalf", "jpeg-variants/progressive.jpg", CutInHalf, true},
        TDamageCase{"TruncatedBaseline", "jpeg-variants/truncated-baseline.jpg", nullptr, true},
        TDamageCase{"TruncatedProgressive", "jpeg-variants/truncated-progressive.jpg", nullptr,
                    true},
        TDamageCase{"CorruptScan", "photos/Aqua.jpg", WithCorruptScan, true},
        TDamageCase{"ProgressiveCorruptScan", "jpeg-variants/progressive.jpg", WithCorruptScan,
                    true},
        TDamageCase{"ExtraneousBytes", "photos/Aqua.jpg", WithExtraneousBytes, false},
        TDamageCase{"ProgressiveExtraneousBytes", "jpeg-variants/progressive.jpg",
                    WithExtraneousBytes, false}),
    [](const testing::TestParamInfo<TDamageCase>& Info) { return Info.param.Name; });

}  // namespace
}  // namespace larkspan
