// Our HEIF box reader against libheif on the crafted files of bench/hostile/make-heif.py: each
// file is refused by the check before a run, with its reason, or our reader sees in it what
// libheif then reads and decodes (the primary item, its declared and shown size, the picture
// made of it). And the work our check does for hostile layouts, counted.

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "ErrorMessage.h"
#include "PictureHelpers.h"
#include "RunTool.h"
#include "imaging/HeifBoxes.h"
#include "imaging/HeifPicture.h"
#include "imaging/PictureFile.h"

namespace larkspan {
namespace {

using picture_test::TCountingFile;

// Writes the named files of the crafted-file script into Dir.
void MakeCraftedHeif(const QTemporaryDir& Dir, const QStringList& Names) {
  test::RunTool(
      QStringLiteral("python3"),
      QStringList{QStringLiteral(LARKSPAN_SOURCE_DIR "/bench/hostile/make-heif.py"), Dir.path()} +
          Names);
}

struct TView {
  quint32 Primary = 0;
  QSize Declared;  // its ispe
  QSize Shown;     // after its turns
  QSize Made;      // the picture made of it before its transforms
};

void PrintTo(const TView& View, std::ostream* Out) {
  *Out << "item " << View.Primary << ", ispe " << View.Declared.width() << 'x'
       << View.Declared.height() << ", shown " << View.Shown.width() << 'x' << View.Shown.height()
       << ", made " << View.Made.width() << 'x' << View.Made.height();
}

bool operator==(const TView& A, const TView& B) {
  return A.Primary == B.Primary && A.Declared == B.Declared && A.Shown == B.Shown &&
         A.Made == B.Made;
}

// Our reader's view; raises what the check raises.
TView OurView(const QString& Path) {
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open a crafted file");
  const THeifLayout Layout = ReadHeifLayout(File, Path);
  const TBoxesChecked Checked = CheckHeifBoxes(File, Path, false);
  const THeifItem& Primary = *Layout.Item(Layout.Primary);
  const QSize Declared(static_cast<int>(Primary.Width), static_cast<int>(Primary.Height));
  return {Layout.Primary, Declared,
          Primary.QuarterTurns % 2 == 0 ? Declared : Declared.transposed(), Checked.Made};
}

struct TLibheifFree {
  void operator()(heif_context* Context) const { heif_context_free(Context); }
  void operator()(heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
  void operator()(heif_image* Image) const { heif_image_release(Image); }
  void operator()(heif_decoding_options* Options) const { heif_decoding_options_free(Options); }
};

// What libheif reads and decodes of the file, its canvas held to Limit: a larger one than ours
// is refused by libheif instead of decoded. Empty where libheif refuses.
TView LibheifView(const QString& Path, QSize Limit, std::string& Refusal) {
  static const heif_error Init = heif_init(nullptr);
  (void)Init;
  const std::unique_ptr<heif_context, TLibheifFree> Context(heif_context_alloc());
  heif_error Result =
      heif_context_read_from_file(Context.get(), Path.toUtf8().constData(), nullptr);
  heif_item_id Id = 0;
  if (Result.code == heif_error_Ok) Result = heif_context_get_primary_image_ID(Context.get(), &Id);
  heif_image_handle* Handle = nullptr;
  if (Result.code == heif_error_Ok)
    Result = heif_context_get_primary_image_handle(Context.get(), &Handle);
  const std::unique_ptr<heif_image_handle, TLibheifFree> Primary(Handle);
  if (Result.code != heif_error_Ok) {
    Refusal = Result.message;
    return {};
  }
  TView View;
  View.Primary = Id;
  View.Declared =
      QSize(heif_image_handle_get_ispe_width(Handle), heif_image_handle_get_ispe_height(Handle));
  View.Shown = QSize(heif_image_handle_get_width(Handle), heif_image_handle_get_height(Handle));
  heif_context_set_maximum_image_size_limit(Context.get(),
                                            std::max(Limit.width(), Limit.height()) + 1);
  const std::unique_ptr<heif_decoding_options, TLibheifFree> Options(heif_decoding_options_alloc());
  Options->ignore_transformations = 1;
  heif_image* Decoded = nullptr;
  Result = heif_decode_image(Handle, &Decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                             Options.get());
  const std::unique_ptr<heif_image, TLibheifFree> Image(Decoded);
  if (Result.code != heif_error_Ok) {
    Refusal = Result.message;
    return View;
  }
  View.Made = QSize(heif_image_get_width(Decoded, heif_channel_interleaved),
                    heif_image_get_height(Decoded, heif_channel_interleaved));
  return View;
}

struct TAgreementCase {
  const char* File;
  const char* Reason;  // why the check refuses it; nullptr: our reader and libheif agree
};

TEST(HeifAgreement, CheckRefusesOrSeesWhatLibheifDecodes) {
  const std::vector<TAgreementCase> Cases = {
      // What the format allows once, given twice: readers differ in which they take.
      {"two-pitm.heic", "more than one 'pitm' box"},
      {"two-iinf.heic", "more than one 'iinf' box"},
      {"two-iloc.heic", "more than one 'iloc' box"},
      {"two-idat.heic", "more than one 'idat' box"},
      {"two-iref.heic", "more than one 'iref' box"},
      {"two-iprp.heic", "more than one 'iprp' box"},
      {"two-ipco.heic", "more than one 'ipco' box"},
      {"two-hdlr.heic", "more than one 'hdlr' box"},
      {"two-meta.heic", "more than one 'meta' box"},
      {"two-ftyp.heic", "more than one 'ftyp' box"},
      {"two-ipma-alike.heic", "more than one 'ipma' box"},
      {"item-in-iinf-twice.heic", "an item is described twice"},
      {"item-in-iloc-twice.heic", "an item is located twice"},
      {"item-in-ipma-twice.heic", "an item's properties are listed twice"},
      {"two-ispe.heic", "an image has two 'ispe' properties"},
      {"two-irot.heic", "an image has two 'irot' properties"},
      {"grid-of-itself.heic", "images derived too deeply"},
      {"tiles-4096-extents-1001.heic", "an item lies in more than 32 pieces"},
      // With the file's two, 16,385 entries: one more than the most items.
      {"ipma-16383-entries.heic", "it has too many items"},
      // What libheif defines: the first ipma of another version or flags, the first reference
      // of a type from an item, every entry of iinf whatever its count, entries of items iinf
      // does not describe left aside, a tile used more than once.
      {"two-ipma-unlike.heic", nullptr},
      {"dimg-twice.heic", nullptr},
      {"iinf-count-short.heic", nullptr},
      {"unknown-items.heic", nullptr},
      {"tiles-of-one-item.heic", nullptr},
      // An image is decoded at the size its stream codes (64 x 64), whatever its ispe says.
      {"ispe-smaller-than-coded.heic", nullptr},
  };
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  QStringList Names;
  for (const TAgreementCase& Case : Cases) Names << QString::fromUtf8(Case.File);
  MakeCraftedHeif(Dir, Names);
  for (const TAgreementCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    const QString Path = Dir.filePath(QString::fromUtf8(Case.File));
    const QString Refused = test::ErrorMessageOf([&] { CheckPictureHeader(Path); }, QString());
    if (Case.Reason != nullptr) {
      EXPECT_EQ(Refused, QStringLiteral("The photo %1 cannot be read: %2")
                             .arg(Path, QString::fromUtf8(Case.Reason)));
      continue;
    }
    ASSERT_EQ(Refused, QString());
    const TView Ours = OurView(Path);
    std::string LibheifRefusal;
    const TView Libheif = LibheifView(Path, Ours.Made, LibheifRefusal);
    EXPECT_EQ(LibheifRefusal, "");
    EXPECT_EQ(Ours, Libheif);
  }
}

// The coded size of an HEVC image is read from its sequence parameters, cropped to their
// conformance window: heif-enc codes a 100 x 75 picture as a tile of 104 x 80 shown as 100 x 76.
TEST(HeifAgreement, CodedSizeIsTheConformanceWindow) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Png = Dir.filePath(QStringLiteral("odd.png"));
  const QString Heic = Dir.filePath(QStringLiteral("odd.heic"));
  test::RunTool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("100x75"),
                                            QStringLiteral("gradient:red-blue"), Png});
  test::RunTool(QStringLiteral("heif-enc"), {QStringLiteral("-o"), Heic, Png});
  QFile File(Heic);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const THeifLayout Layout = ReadHeifLayout(File, Heic);
  int Coded = 0;
  for (const auto& [Id, Item] : Layout.Items) {
    if (Item.Type != "hvc1") continue;
    ++Coded;
    EXPECT_EQ(QSize(static_cast<int>(Item.CodedWidth), static_cast<int>(Item.CodedHeight)),
              QSize(100, 76));
    EXPECT_EQ(Item.CodedWidth, Item.Width);
    EXPECT_EQ(Item.CodedHeight, Item.Height);
  }
  EXPECT_EQ(Coded, 1);
  EXPECT_NO_THROW(CheckPictureHeader(Heic));
}

// ---- Work bounded by what the file declares --------------------------------------------------

// 4,096 grid tiles that all name one item, a grid whose description lies in 32 pieces of the
// file (the most libheif reads): read once, not once for each tile. With 1,001 pieces the item
// is refused before anything of it is read.
TEST(HeifWork, ItemDataIsReadOnce) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  MakeCraftedHeif(Dir, {QStringLiteral("tiles-4096-extents-32.heic"),
                        QStringLiteral("tiles-4096-extents-1001.heic")});
  const struct {
    const char* File;
    bool Refused;
    qint64 MostReads;
  } Cases[] = {
      // The boxes' headers, the meta box, the 32 pieces.
      {"tiles-4096-extents-32.heic", false, 8 + kMaxHeifItemExtents},
      {"tiles-4096-extents-1001.heic", true, 8},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.File);
    TCountingFile File(Dir.filePath(QString::fromUtf8(Case.File)));
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QString Refused =
        test::ErrorMessageOf([&] { CheckHeifBoxes(File, QStringLiteral("f.heic"), false); }, {});
    EXPECT_EQ(!Refused.isEmpty(), Case.Refused) << Refused.toStdString();
    EXPECT_LE(File.Reads, Case.MostReads);
    EXPECT_LE(File.Seeks, Case.MostReads);
  }
}

// ipma entries for items the file does not describe are not kept: 16,000 of them leave the
// file's two items (beyond the most items a file may have, the file is refused, above).
TEST(HeifWork, PropertyEntriesMakeNoItems) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  MakeCraftedHeif(Dir, {QStringLiteral("ipma-16000-entries.heic")});
  QFile File(Dir.filePath(QStringLiteral("ipma-16000-entries.heic")));
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const THeifLayout Layout = ReadHeifLayout(File, File.fileName());
  EXPECT_EQ(Layout.Items.size(), 2u);
  EXPECT_EQ(Layout.Item(2)->Height, 48u);
}

}  // namespace
}  // namespace larkspan
