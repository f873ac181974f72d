#include "imaging/HeifPicture.h"

#include <libheif/heif.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QBuffer>
#include <QtEndian>

#include "imaging/HeifBoxes.h"
#include "imaging/HeifColour.h"
#include "support/Error.h"
#include "support/FileLib.h"
#include "support/StopToken.h"

// Tiles are decoded on the caller's thread (libheif's decoding threads set to 0): the run
// already makes several photos at once, one per worker, and the file reader below serves one
// thread at a time.

namespace larkspan {

namespace {

struct TLibheifFree {
  void operator()(heif_context* Context) const { heif_context_free(Context); }
  void operator()(heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
  void operator()(heif_image* Image) const { heif_image_release(Image); }
  void operator()(heif_decoding_options* Options) const { heif_decoding_options_free(Options); }
  void operator()(heif_color_profile_nclx* Nclx) const { heif_nclx_color_profile_free(Nclx); }
};
template <typename T>
using THeif = std::unique_ptr<T, TLibheifFree>;

// libheif reads the file through these as it needs: its boxes first, then each image's coded
// data when it decodes, so that a large file is never read whole.
QFile& FileOf(void* User) {
  return *static_cast<QFile*>(User);
}
int64_t ReaderPosition(void* User) {
  return FileOf(User).pos();
}
int ReaderRead(void* Data, size_t Size, void* User) {
  const auto Wanted = static_cast<qint64>(Size);
  return FileOf(User).read(static_cast<char*>(Data), Wanted) == Wanted ? 0 : 1;
}
int ReaderSeek(int64_t Position, void* User) {
  return FileOf(User).seek(Position) ? 0 : 1;
}
heif_reader_grow_status ReaderWait(int64_t Size, void* User) {
  return Size <= FileOf(User).size() ? heif_reader_grow_status_size_reached
                                     : heif_reader_grow_status_size_beyond_eof;
}
constexpr heif_reader kFileReader{1, ReaderPosition, ReaderRead, ReaderSeek, ReaderWait};

void InitLibrary() {
  static std::once_flag Once;
  std::call_once(Once, [] { heif_init(nullptr); });
}

[[noreturn]] void RaiseUnreadable(const QString& FileName, const QString& Reason) {
  RaiseHeifUnreadable(FileName, Reason);
}

[[noreturn]] void RaisePhotoOutOfMemory(const QString& FileName) {
  throw Error(QStringLiteral("Out of memory"), FileName);
}

void Check(const heif_error& Result, const QString& FileName) {
  if (Result.code == heif_error_Ok) return;
  if (Result.code == heif_error_Memory_allocation_error &&
      Result.subcode != heif_suberror_Security_limit_exceeded)
    RaisePhotoOutOfMemory(FileName);
  const char* Reason =
      Result.message != nullptr && *Result.message != 0 ? Result.message : "damaged file";
  RaiseUnreadable(FileName, QString::fromUtf8(Reason));
}

// The file's boxes read, with libheif's size limit at ours, so that a declared size beyond the
// limits is refused below with the message every picture gets.
THeif<heif_context> ReadContext(QFile& File, const QString& FileName) {
  InitLibrary();
  THeif<heif_context> Context(heif_context_alloc());
  if (!Context) RaiseOutOfMemory();
  heif_context_set_maximum_image_size_limit(Context.get(), static_cast<int>(kMaxPictureSide));
  Check(heif_context_read_from_reader(Context.get(), &kFileReader, &File, nullptr), FileName);
  return Context;
}

THeif<heif_image_handle> PrimaryImage(heif_context* Context, const QString& FileName) {
  heif_image_handle* Handle = nullptr;
  Check(heif_context_get_primary_image_handle(Context, &Handle), FileName);
  return THeif<heif_image_handle>(Handle);
}

bool WithinHeifLimits(qint64 Width, qint64 Height) {
  const bool SideTooLong =
      Width > NarrowedSide(kMaxHeifSide) || Height > NarrowedSide(kMaxHeifSide);
  return !SideTooLong && WithinPictureLimits(Width, Height, kMaxHeifPixels);
}

void CheckHeifSize(const QString& FileName, qint64 Width, qint64 Height) {
  // A side beyond the decoder's limit is refused with the same message as too many pixels.
  if (!WithinHeifLimits(Width, Height)) CheckPictureSize(FileName, Width, Height, 0);
}

// What libheif will read and decode for the primary image, checked from the file's boxes
// before it is called: every grid and overlay canvas and every image decoded into them within
// the limits, a grid's tiles as many as its canvas needs, the metadata it reads at once
// bounded. With Measure, sizes beyond the limits are only recorded in Largest.
class TDecodeCheck {
 public:
  TDecodeCheck(QIODevice& File, const THeifLayout& Layout, const QString& FileName, bool Measure)
      : File_(File), Layout_(Layout), FileName_(FileName), Measure_(Measure) {}

  void Primary() {
    const THeifItem* Item = Layout_.Item(Layout_.Primary);
    Made(Item->Width, Item->Height);
    Image(Layout_.Primary, 0);
    // The alpha plane is decoded beside the picture, a grid of its own in phone files.
    for (const quint32 Aux : Layout_.ReferencesTo(Layout_.Primary, "auxl")) {
      const THeifItem* Item = Layout_.Item(Aux);
      if (Item != nullptr && IsAlpha(Item->AuxType)) Image(Aux, 0);
    }
  }

  void Metadata() const {
    const qint64 Limit = kMaxHeifMetadataBytes;
    qint64 Total = 0;
    std::map<quint32, qint64> Lengths;  // each item's extents added up once
    for (const THeifReference& Reference : Layout_.References) {
      if (Reference.Type != "cdsc") continue;
      const THeifItem* Item = Layout_.Item(Reference.From);
      if (Item == nullptr) continue;
      const auto Known = Lengths.find(Item->Id);
      const qint64 Length =
          Known != Lengths.end() ? Known->second : Layout_.ItemLength(*Item, Limit - Total);
      Lengths[Item->Id] = Length;
      // libheif reads the item once for each image it describes.
      const auto Times = static_cast<qint64>(Reference.To.size());
      if (Length < 0 || (Length > 0 && Times > (Limit - Total) / Length))
        RaiseUnreadable(FileName_, QStringLiteral("its metadata exceeds 4 MB or the file"));
      Total += Length * Times;
    }
  }

  qint64 Largest() const { return Largest_; }
  QSize Made() const { return Made_; }

 private:
  static bool IsAlpha(const QByteArray& AuxType) {
    return AuxType.endsWith(":auxid:1") || AuxType.endsWith(":auxiliary:alpha");
  }

  // Sides beyond every limit are clipped to it before they are multiplied.
  static qint64 Pixels(qint64 Width, qint64 Height) {
    return std::min(Width, kMaxPictureSide + 1) * std::min(Height, kMaxPictureSide + 1);
  }

  void Size(qint64 Width, qint64 Height) {
    Largest_ = std::max(Largest_, Pixels(Width, Height));
    if (!Measure_) CheckHeifSize(FileName_, Width, Height);
  }

  // The primary image's canvas when it is a grid or an overlay.
  void Canvas(qint64 Width, qint64 Height, int Depth) {
    Size(Width, Height);
    if (Depth == 0) Made(Width, Height);
  }

  void Image(quint32 Id, int Depth) {
    constexpr int kMaxDepth = 3;  // a grid of identities of grids; files have one level
    RaiseIfStopRequested();
    const THeifItem* Item = Layout_.Item(Id);
    if (Item == nullptr) RaiseUnreadable(FileName_, QStringLiteral("an image item is missing"));
    if (Depth > kMaxDepth) RaiseUnreadable(FileName_, QStringLiteral("images derived too deeply"));
    Size(Item->Width, Item->Height);
    if (Item->Type == "grid") {
      Grid(*Item, Depth);
    } else if (Item->Type == "iovl") {
      Overlay(*Item, Depth);
    } else if (Item->Type == "iden") {
      const std::vector<quint32> Inputs = Layout_.ReferencesFrom(Id, "dimg");
      if (Inputs.size() != 1) RaiseUnreadable(FileName_, QStringLiteral("a damaged identity"));
      Image(Inputs.front(), Depth + 1);
    } else {
      // libheif 1.15 decodes an HEVC image at the size its stream codes, whatever its ispe says.
      qint64 Width = Item->Width, Height = Item->Height;
      if (Item->Type == "hvc1") {
        if (Item->CodedWidth == 0)
          RaiseUnreadable(FileName_, QStringLiteral("an image's coded size is not declared"));
        Width = std::max<qint64>(Width, Item->CodedWidth);
        Height = std::max<qint64>(Height, Item->CodedHeight);
        Size(Width, Height);
        if (Depth == 0) Made(Item->CodedWidth, Item->CodedHeight);
      }
      Decoded_ += Pixels(Width, Height);
      if (++Coded_ > kMaxHeifTiles || Decoded_ > 2 * NarrowedLimit(kMaxHeifPixels))
        RaiseUnreadable(FileName_, QStringLiteral("it has too many tiles"));
    }
  }

  void Made(qint64 Width, qint64 Height) {
    Made_ = QSize(static_cast<int>(std::min(Width, kMaxPictureSide + 1)),
                  static_cast<int>(std::min(Height, kMaxPictureSide + 1)));
  }

  // A grid or overlay's description: at most its header and an offset for each of the most
  // inputs we decode. Read once however many grids name the item.
  const QByteArray& Derivation(const THeifItem& Item) {
    constexpr qint64 kMaxBytes = 20 + 8 * kMaxHeifTiles;
    const auto Known = Derivations_.find(Item.Id);
    if (Known != Derivations_.end()) return Known->second;
    return Derivations_[Item.Id] = ReadHeifItem(File_, Layout_, Item, kMaxBytes, FileName_);
  }

  static qint64 Field(const QByteArray& Data, qint64 At, bool Wide) {
    return Wide ? qFromBigEndian<quint32>(Data.constData() + At)
                : qFromBigEndian<quint16>(Data.constData() + At);
  }

  void Grid(const THeifItem& Item, int Depth) {
    const QByteArray& Data = Derivation(Item);
    const bool Wide = Data.size() >= 2 && (Data[1] & 1) != 0;
    if (Data.size() < (Wide ? 12 : 8) || Data[0] != 0)
      RaiseUnreadable(FileName_, QStringLiteral("a damaged image grid"));
    const qint64 Rows = static_cast<uchar>(Data[2]) + 1;
    const qint64 Columns = static_cast<uchar>(Data[3]) + 1;
    const qint64 Width = Field(Data, 4, Wide), Height = Field(Data, Wide ? 8 : 6, Wide);
    Canvas(Width, Height, Depth);
    const std::vector<quint32> Tiles = Layout_.ReferencesFrom(Item.Id, "dimg");
    if (static_cast<qint64>(Tiles.size()) != Rows * Columns)
      RaiseUnreadable(FileName_, QStringLiteral("its grid's tiles do not fill its rows"));
    const THeifItem* First = Layout_.Item(Tiles.front());
    const qint64 TileWidth = First != nullptr ? First->Width : 0;
    const qint64 TileHeight = First != nullptr ? First->Height : 0;
    // As many tiles as cover the canvas, none beyond it; only a single row or column may have
    // tiles smaller than the least size, clipped to a small canvas.
    const bool Covers = Columns * TileWidth >= Width && (Columns - 1) * TileWidth < Width &&
                        Rows * TileHeight >= Height && (Rows - 1) * TileHeight < Height;
    const bool LargeEnough = (Columns == 1 || TileWidth >= kMinHeifTileSide) &&
                             (Rows == 1 || TileHeight >= kMinHeifTileSide);
    if (!Covers || !LargeEnough)
      RaiseUnreadable(FileName_, QStringLiteral("its grid's tiles do not match its canvas"));
    for (const quint32 Tile : Tiles) {
      const THeifItem* Each = Layout_.Item(Tile);
      if (Each == nullptr || Each->Width != TileWidth || Each->Height != TileHeight)
        RaiseUnreadable(FileName_, QStringLiteral("its grid's tiles differ in size"));
      Image(Tile, Depth + 1);
    }
  }

  void Overlay(const THeifItem& Item, int Depth) {
    const QByteArray& Data = Derivation(Item);
    const bool Wide = Data.size() >= 2 && (Data[1] & 1) != 0;
    const qint64 Header = Wide ? 18 : 14;
    const std::vector<quint32> Inputs = Layout_.ReferencesFrom(Item.Id, "dimg");
    const qint64 Offsets = static_cast<qint64>(Inputs.size()) * (Wide ? 8 : 4);
    if (Data.size() < Header + Offsets || Data[0] != 0 || Inputs.empty())
      RaiseUnreadable(FileName_, QStringLiteral("a damaged image overlay"));
    Canvas(Field(Data, 10, Wide), Field(Data, Wide ? 14 : 12, Wide), Depth);
    for (const quint32 Input : Inputs) Image(Input, Depth + 1);
  }

  QIODevice& File_;
  const THeifLayout& Layout_;
  const QString& FileName_;
  bool Measure_;
  qint64 Largest_ = 0;
  qint64 Coded_ = 0;
  qint64 Decoded_ = 0;
  QSize Made_;
  std::map<quint32, QByteArray> Derivations_;
};

// The declared sizes before and after the transforms (a crop can make the decoded picture
// larger than the shown one).
void CheckDeclaredSize(const heif_image_handle* Handle, const QString& FileName) {
  CheckHeifSize(FileName, heif_image_handle_get_width(Handle),
                heif_image_handle_get_height(Handle));
  CheckHeifSize(FileName, heif_image_handle_get_ispe_width(Handle),
                heif_image_handle_get_ispe_height(Handle));
}

THeif<heif_image> Decode(heif_context* Context, const heif_image_handle* Handle, bool Alpha,
                         const QString& FileName) {
  // Just above ours, which has been checked: libheif refuses a canvas whose side reaches its
  // limit.
  heif_context_set_maximum_image_size_limit(Context,
                                            static_cast<int>(NarrowedSide(kMaxHeifSide) + 1));
  heif_context_set_max_decoding_threads(Context, 0);
  THeif<heif_decoding_options> Options(heif_decoding_options_alloc());
  if (!Options) RaiseOutOfMemory();
  Options->convert_hdr_to_8bit = 1;  // 10- and 12-bit pictures come as 8 bits
  heif_image* Image = nullptr;
  Check(heif_decode_image(Handle, &Image, heif_colorspace_RGB,
                          Alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          Options.get()),
        FileName);
  return THeif<heif_image>(Image);
}

// One channel of a pixel laid on white.
uchar OnWhite(int Value, int Alpha, bool Premultiplied) {
  if (Premultiplied) return static_cast<uchar>(std::min(255, Value + 255 - Alpha));
  return static_cast<uchar>((Value * Alpha + 255 * (255 - Alpha) + 127) / 255);
}

// RGB rows to BGR in place, or RGBA rows laid on white into their first three bytes per pixel:
// a pixel is read whole before its three bytes are written, which never reach the next pixel.
void ToBgrInPlace(uchar* Data, int Stride, int Width, int Height, bool Alpha, bool Premultiplied) {
  for (int Y = 0; Y < Height; ++Y) {
    uchar* Row = Data + static_cast<qsizetype>(Y) * Stride;
    for (int X = 0; X < Width; ++X) {
      const uchar* In = Row + (Alpha ? 4 : 3) * X;
      const int R = In[0], G = In[1], B = In[2], A = Alpha ? In[3] : 255;
      uchar* Out = Row + 3 * X;
      Out[0] = Alpha ? OnWhite(B, A, Premultiplied) : static_cast<uchar>(B);
      Out[1] = Alpha ? OnWhite(G, A, Premultiplied) : static_cast<uchar>(G);
      Out[2] = Alpha ? OnWhite(R, A, Premultiplied) : static_cast<uchar>(R);
    }
  }
}

void ReleaseImage(void* Image) {
  heif_image_release(static_cast<heif_image*>(Image));
}

// The decoded picture as a Format_BGR888 image over libheif's own rows, which it then owns.
QImage BgrImage(THeif<heif_image> Image, bool Alpha, const QString& FileName) {
  int Stride = 0;
  uchar* Data = heif_image_get_plane(Image.get(), heif_channel_interleaved, &Stride);
  const int Width = heif_image_get_width(Image.get(), heif_channel_interleaved);
  const int Height = heif_image_get_height(Image.get(), heif_channel_interleaved);
  if (Data == nullptr || Width <= 0 || Height <= 0 ||
      heif_image_get_bits_per_pixel_range(Image.get(), heif_channel_interleaved) != 8)
    RaiseUnreadable(FileName, QStringLiteral("no 8-bit picture was decoded"));
  ToBgrInPlace(Data, Stride, Width, Height, Alpha,
               heif_image_is_premultiplied_alpha(Image.get()) != 0);
  QImage Bgr(Data, Width, Height, Stride, QImage::Format_BGR888, ReleaseImage, Image.get());
  if (Bgr.isNull()) RaiseOutOfMemory();
  Image.release();  // the image's rows are the QImage's now
  return Bgr;
}

QByteArray IccProfile(const heif_image_handle* Handle) {
  const size_t Size = heif_image_handle_get_raw_color_profile_size(Handle);
  if (Size == 0) return QByteArray();
  QByteArray Icc(static_cast<qsizetype>(Size), '\0');
  if (heif_image_handle_get_raw_color_profile(Handle, Icc.data()).code != heif_error_Ok)
    return QByteArray();
  return Icc;
}

// The file's ICC profile, or the profile its coded primaries stand for; a profile libheif
// cannot give counts as none, as a damaged one does in a JPEG.
TColourSource ColoursOf(const heif_image_handle* Handle) {
  switch (heif_image_handle_get_color_profile_type(Handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC:
      return TColourSource{IccProfile(Handle), TSourcePixels::Bgr};
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* Read = nullptr;
      const heif_error Result = heif_image_handle_get_nclx_color_profile(Handle, &Read);
      // Owned at once: libheif may hand a profile over together with an error.
      const THeif<heif_color_profile_nclx> Nclx(Read);
      if (Result.code != heif_error_Ok || !Nclx) return TColourSource();
      return NclxColourSource(Nclx->color_primaries, Nclx->transfer_characteristics);
    }
    case heif_color_profile_type_not_present:
      break;
  }
  return TColourSource();
}

// An Exif block begins with the offset of its TIFF header from the end of that offset.
QByteArray TiffStructure(const QByteArray& Block) {
  if (Block.size() < 4) return QByteArray();
  const quint32 Offset = qFromBigEndian<quint32>(Block.constData());
  if (Offset > static_cast<quint32>(Block.size() - 4)) return QByteArray();
  return Block.mid(4 + static_cast<qsizetype>(Offset));
}

TDecodedPicture ReadPicture(QFile& File, const QString& FileName) {
  CheckHeifBoxes(File, FileName, false);
  const THeif<heif_context> Context = ReadContext(File, FileName);
  const THeif<heif_image_handle> Primary = PrimaryImage(Context.get(), FileName);
  CheckDeclaredSize(Primary.get(), FileName);
  const bool Alpha = heif_image_handle_has_alpha_channel(Primary.get()) != 0;
  TDecodedPicture Picture;
  Picture.Pixels = BgrImage(Decode(Context.get(), Primary.get(), Alpha, FileName), Alpha, FileName);
  Picture.Colour = ColoursOf(Primary.get());
  return Picture;
}

// Every Exif and XMP item of the file, whichever image it describes, read by our own reader:
// libheif would read every metadata item whole, however often its extents repeat.
THeifMetadata ReadMetadata(QIODevice& File, const QString& FileName) {
  const THeifLayout Layout = ReadHeifLayout(File, FileName);
  qint64 Left = kMaxHeifMetadataBytes;
  THeifMetadata Metadata;
  for (const auto& [Id, Item] : Layout.Items) {
    const bool Exif = Item.Type == "Exif";
    if (!Exif && !(Item.Type == "mime" && Item.ContentType == "application/rdf+xml")) continue;
    const QByteArray Block = ReadHeifItem(File, Layout, Item, Left, FileName);
    Left -= Block.size();
    if (Exif)
      Metadata.Exif.append(TiffStructure(Block));
    else
      Metadata.Xmp.append(Block);
  }
  return Metadata;
}

}  // namespace

TBoxesChecked CheckHeifBoxes(QIODevice& File, const QString& FileName, bool Measure) {
  const THeifLayout Layout = ReadHeifLayout(File, FileName);
  TDecodeCheck Check(File, Layout, FileName, Measure);
  Check.Metadata();
  Check.Primary();
  if (!File.seek(0)) RaiseUnreadable(FileName, QStringLiteral("the file cannot be read"));
  return {Check.Largest(), Layout.Item(Layout.Primary)->Transformed(), Check.Made()};
}

TDecodedPicture ReadHeifPicture(const QString& FileName) {
  QFile File;
  OpenRegularFile(File, FileName);
  try {
    return ReadPicture(File, FileName);
  } catch (const std::bad_alloc&) {
    RaisePhotoOutOfMemory(FileName);
  }
}

TShownSize HeifHeaderSize(QFile& File, const QString& FileName) {
  try {
    const bool Transformed = CheckHeifBoxes(File, FileName, false).Transformed;
    const THeif<heif_context> Context = ReadContext(File, FileName);
    const THeif<heif_image_handle> Primary = PrimaryImage(Context.get(), FileName);
    CheckDeclaredSize(Primary.get(), FileName);
    return {QSize(heif_image_handle_get_width(Primary.get()),
                  heif_image_handle_get_height(Primary.get())),
            Transformed};
  } catch (const std::bad_alloc&) {
    RaisePhotoOutOfMemory(FileName);
  }
}

qint64 DecodedHeifPixels(QFile& File) {
  try {
    return CheckHeifBoxes(File, File.fileName(), true).Largest;
  } catch (const Error&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

THeifMetadata ReadHeifMetadata(QIODevice& File, const QString& FileName) {
  try {
    return ReadMetadata(File, FileName);
  } catch (const std::bad_alloc&) {
    RaisePhotoOutOfMemory(FileName);
  }
}

THeifMetadata ReadHeifMetadata(const QByteArray& Bytes, const QString& FileName) {
  QBuffer Buffer;
  Buffer.setData(Bytes);
  if (!Buffer.open(QIODevice::ReadOnly)) RaisePhotoOutOfMemory(FileName);
  return ReadHeifMetadata(Buffer, FileName);
}

}  // namespace larkspan
