#include "imaging/HeifPicture.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <QtEndian>

#include "imaging/HeifColour.h"
#include "support/Error.h"
#include "support/FileLib.h"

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
  throw Error(FormatMessage("The photo %s cannot be read: %s", {FileName, Reason}), FileName);
}

void Check(const heif_error& Result, const QString& FileName) {
  if (Result.code == heif_error_Ok) return;
  if (Result.code == heif_error_Memory_allocation_error &&
      Result.subcode != heif_suberror_Security_limit_exceeded)
    RaiseOutOfMemory();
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

void CheckHeifSize(const QString& FileName, qint64 Width, qint64 Height) {
  // A side beyond the decoder's limit is refused with the same message as too many pixels.
  const bool SideTooLong =
      Width > NarrowedSide(kMaxHeifSide) || Height > NarrowedSide(kMaxHeifSide);
  CheckPictureSize(FileName, Width, Height, SideTooLong ? 0 : kMaxHeifPixels);
}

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
  heif_context_set_maximum_image_size_limit(Context, static_cast<int>(NarrowedSide(kMaxHeifSide)));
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

bool IsXmpBlock(const heif_image_handle* Handle, heif_item_id Id) {
  return qstrcmp(heif_image_handle_get_metadata_type(Handle, Id), "mime") == 0 &&
         qstrcmp(heif_image_handle_get_metadata_content_type(Handle, Id), "application/rdf+xml") ==
             0;
}

// An Exif block begins with the offset of its TIFF header from the end of that offset.
QByteArray TiffStructure(const QByteArray& Block) {
  if (Block.size() < 4) return QByteArray();
  const quint32 Offset = qFromBigEndian<quint32>(Block.constData());
  if (Offset > static_cast<quint32>(Block.size() - 4)) return QByteArray();
  return Block.mid(4 + static_cast<qsizetype>(Offset));
}

void AddMetadataOf(const heif_image_handle* Handle, THeifMetadata& Metadata,
                   const QString& FileName) {
  const int Count = heif_image_handle_get_number_of_metadata_blocks(Handle, nullptr);
  std::vector<heif_item_id> Ids(static_cast<size_t>(std::max(Count, 0)));
  heif_image_handle_get_list_of_metadata_block_IDs(Handle, nullptr, Ids.data(), Count);
  for (const heif_item_id Id : Ids) {
    const bool Exif = qstrcmp(heif_image_handle_get_metadata_type(Handle, Id), "Exif") == 0;
    if (!Exif && !IsXmpBlock(Handle, Id)) continue;
    QByteArray Block(static_cast<qsizetype>(heif_image_handle_get_metadata_size(Handle, Id)), 0);
    Check(heif_image_handle_get_metadata(Handle, Id, Block.data()), FileName);
    if (Exif)
      Metadata.Exif.append(TiffStructure(Block));
    else
      Metadata.Xmp.append(Block);
  }
}

}  // namespace

TDecodedPicture ReadHeifPicture(const QString& FileName) {
  QFile File;
  OpenRegularFile(File, FileName);
  const THeif<heif_context> Context = ReadContext(File, FileName);
  const THeif<heif_image_handle> Primary = PrimaryImage(Context.get(), FileName);
  CheckDeclaredSize(Primary.get(), FileName);
  const bool Alpha = heif_image_handle_has_alpha_channel(Primary.get()) != 0;
  TDecodedPicture Picture;
  Picture.Pixels = BgrImage(Decode(Context.get(), Primary.get(), Alpha, FileName), Alpha, FileName);
  Picture.Colour = ColoursOf(Primary.get());
  return Picture;
}

QSize DeclaredHeifSize(QFile& File) {
  try {
    const THeif<heif_context> Context = ReadContext(File, File.fileName());
    const THeif<heif_image_handle> Primary = PrimaryImage(Context.get(), File.fileName());
    return QSize(heif_image_handle_get_width(Primary.get()),
                 heif_image_handle_get_height(Primary.get()));
  } catch (const Error&) {
    return QSize();  // the photo's turn tells what is wrong with it
  }
}

THeifMetadata ReadHeifMetadata(const QByteArray& Bytes, const QString& FileName) {
  InitLibrary();
  THeif<heif_context> Context(heif_context_alloc());
  if (!Context) RaiseOutOfMemory();
  heif_context_set_maximum_image_size_limit(Context.get(), static_cast<int>(kMaxPictureSide));
  Check(heif_context_read_from_memory_without_copy(Context.get(), Bytes.constData(),
                                                   static_cast<size_t>(Bytes.size()), nullptr),
        FileName);
  const int Count = heif_context_get_number_of_top_level_images(Context.get());
  std::vector<heif_item_id> Ids(static_cast<size_t>(std::max(Count, 0)));
  heif_context_get_list_of_top_level_image_IDs(Context.get(), Ids.data(), Count);
  THeifMetadata Metadata;
  for (const heif_item_id Id : Ids) {
    heif_image_handle* Handle = nullptr;
    Check(heif_context_get_image_handle(Context.get(), Id, &Handle), FileName);
    const THeif<heif_image_handle> Image(Handle);
    AddMetadataOf(Image.get(), Metadata, FileName);
  }
  return Metadata;
}

}  // namespace larkspan
