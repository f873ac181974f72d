#include "imaging/CmykTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "imaging/PluginPicture.h"
#include "imaging/base/ExifOrientation.h"
#include "imaging/base/PictureLimits.h"
#include "imaging/colour/ColourProfile.h"
#include "support/Error.h"

namespace larkspan {

namespace {

constexpr int kInks = 4;

// No one buffer libtiff takes for itself (a strip, a tile, a directory's values), nor a row or
// tile of ours, may be larger: a lying header cannot make either take more.
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{256} << 20;

// libtiff reads the open file through these; nothing is ever written.
tmsize_t ReadFile(thandle_t Handle, void* Buffer, tmsize_t Size) {
  return static_cast<tmsize_t>(static_cast<QFile*>(Handle)->read(static_cast<char*>(Buffer), Size));
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekFile(thandle_t Handle, toff_t Offset, int Whence) {
  auto* File = static_cast<QFile*>(Handle);
  const qint64 Base = Whence == SEEK_CUR ? File->pos() : Whence == SEEK_END ? File->size() : 0;
  // A move back from the current place comes as an unsigned number that wraps.
  const qint64 Target = Base + static_cast<qint64>(Offset);
  if (Target < 0 || !File->seek(Target)) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(Target);
}

int CloseNothing(thandle_t) {
  return 0;
}

toff_t FileSize(thandle_t Handle) {
  return static_cast<toff_t>(static_cast<QFile*>(Handle)->size());
}

int MapNothing(thandle_t, void**, toff_t*) {
  return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// The library's first error is the reason given; its warnings name no photo and are dropped.
int KeepFirstError(TIFF*, void* First, const char*, const char* Format, va_list Arguments) {
  auto* Reason = static_cast<QString*>(First);
  if (Reason->isEmpty()) {
    char Text[512];
    std::vsnprintf(Text, sizeof Text, Format, Arguments);
    *Reason = QString::fromUtf8(Text);
  }
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TTiffCloser {
  void operator()(TIFF* Tiff) const { TIFFClose(Tiff); }
};

struct TOptionsFreer {
  void operator()(TIFFOpenOptions* Options) const { TIFFOpenOptionsFree(Options); }
};

// The file opened by libtiff at its first directory; null when the library refuses it.
class TTiffFile {
 public:
  explicit TTiffFile(QFile& File) {
    const std::unique_ptr<TIFFOpenOptions, TOptionsFreer> Options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(Options.get(), KeepFirstError, &Reason_);
    TIFFOpenOptionsSetWarningHandlerExtR(Options.get(), DropWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(Options.get(), kMaxLibraryAllocation);
    if (!File.seek(0)) return;
    Tiff_.reset(TIFFClientOpenExt("photo", "rm", &File, ReadFile, RefuseWrite, SeekFile,
                                  CloseNothing, FileSize, MapNothing, UnmapNothing, Options.get()));
  }
  TTiffFile(const TTiffFile&) = delete;
  TTiffFile& operator=(const TTiffFile&) = delete;

  TIFF* Get() const { return Tiff_.get(); }
  const QString& Reason() const { return Reason_; }

 private:
  QString Reason_;  // before Tiff_: the handler writes it until the file is closed
  std::unique_ptr<TIFF, TTiffCloser> Tiff_;
};

// How the inks lie in the file.
struct TInkLayout {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int Bits = 8;
  int Samples = kInks;
  bool Planes = false;        // each sample in planes of its own
  bool Unassociated = false;  // a fifth sample of alpha the inks are not multiplied by
};

// The layout of 8- or 16-bit CMYK inks, perhaps with extra samples; nothing for other pixels.
std::optional<TInkLayout> CmykLayout(TIFF* Tiff) {
  std::uint16_t Photometric = 0;
  std::uint16_t InkSet = 0;
  std::uint16_t Bits = 0;
  std::uint16_t Samples = 0;
  std::uint16_t Planar = 0;
  std::uint16_t Format = 0;
  std::uint16_t ExtraCount = 0;
  std::uint16_t* Extra = nullptr;
  TInkLayout Layout;
  if (!TIFFGetField(Tiff, TIFFTAG_PHOTOMETRIC, &Photometric) ||
      Photometric != PHOTOMETRIC_SEPARATED ||
      !TIFFGetField(Tiff, TIFFTAG_IMAGEWIDTH, &Layout.Width) ||
      !TIFFGetField(Tiff, TIFFTAG_IMAGELENGTH, &Layout.Height))
    return std::nullopt;
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_INKSET, &InkSet);
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_BITSPERSAMPLE, &Bits);
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLESPERPIXEL, &Samples);
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_PLANARCONFIG, &Planar);
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_SAMPLEFORMAT, &Format);
  TIFFGetFieldDefaulted(Tiff, TIFFTAG_EXTRASAMPLES, &ExtraCount, &Extra);
  if (Layout.Width == 0 || Layout.Height == 0 || InkSet != INKSET_CMYK ||
      (Bits != 8 && Bits != 16) || Format != SAMPLEFORMAT_UINT || Samples < kInks ||
      Samples - ExtraCount != kInks)
    return std::nullopt;
  Layout.Bits = Bits;
  Layout.Samples = Samples;
  Layout.Planes = Planar == PLANARCONFIG_SEPARATE;
  Layout.Unassociated = ExtraCount > 0 && Extra != nullptr && Extra[0] == EXTRASAMPLE_UNASSALPHA;
  return Layout;
}

[[noreturn]] void RaiseUnreadable(const QString& FileName, const TTiffFile& Tiff) {
  const QString Reason =
      Tiff.Reason().isEmpty() ? QStringLiteral("not a valid TIFF file") : Tiff.Reason();
  RaiseFmt("The photo %s cannot be read: %s", FileName, Reason);
}

template <typename T>
std::unique_ptr<T[]> Allocated(std::size_t Count) {
  std::unique_ptr<T[]> Buffer(new (std::nothrow) T[Count]);
  if (!Buffer) RaiseOutOfMemory();
  return Buffer;
}

// The inks of the whole picture, four samples a pixel, and the unassociated alpha beside them.
template <typename T>
class TInkPicture {
 public:
  explicit TInkPicture(const TInkLayout& Layout)
      : Width_(Layout.Width),
        Inks_(Allocated<T>(std::size_t{Layout.Width} * Layout.Height * kInks)),
        Alpha_(Layout.Unassociated ? Allocated<T>(std::size_t{Layout.Width} * Layout.Height)
                                   : nullptr) {}

  // Pixels pixels at X, Y, each of Stride samples from sample First on; samples past the
  // inks other than the alpha are passed over.
  void Place(const T* In, std::uint32_t Pixels, int Stride, int First, std::uint32_t X,
             std::uint32_t Y) {
    const std::size_t At = std::size_t{Y} * Width_ + X;
    for (std::uint32_t Pixel = 0; Pixel < Pixels; ++Pixel) {
      for (int Sample = 0; Sample < Stride; ++Sample) {
        const T Value = In[std::size_t{Pixel} * static_cast<std::size_t>(Stride) +
                           static_cast<std::size_t>(Sample)];
        const int Which = First + Sample;
        if (Which < kInks)
          Inks_[(At + Pixel) * kInks + static_cast<std::size_t>(Which)] = Value;
        else if (Which == kInks && Alpha_)
          Alpha_[At + Pixel] = Value;
      }
    }
  }

  // Unassociated alpha over white paper: the inks thinned by the coverage. Associated inks
  // already are.
  void LayOnWhite(std::size_t Count) {
    if (!Alpha_) return;
    constexpr std::uint32_t kFull = std::numeric_limits<T>::max();
    for (std::size_t Pixel = 0; Pixel < Count; ++Pixel) {
      const std::uint32_t Cover = Alpha_[Pixel];
      for (std::size_t Ink = 0; Ink < kInks; ++Ink) {
        T& Value = Inks_[Pixel * kInks + Ink];
        Value = static_cast<T>((Value * Cover + kFull / 2) / kFull);
      }
    }
  }

  const uchar* Bytes() const { return reinterpret_cast<const uchar*>(Inks_.get()); }

 private:
  std::uint32_t Width_;
  std::unique_ptr<T[]> Inks_;
  std::unique_ptr<T[]> Alpha_;
};

// The planes read: one holding every sample, or the inks' and the alpha's own.
int PlaneCount(const TInkLayout& Layout) {
  if (!Layout.Planes) return 1;
  return Layout.Unassociated ? kInks + 1 : kInks;
}

// The samples a plane holds for each pixel.
int PlaneStride(const TInkLayout& Layout) {
  return Layout.Planes ? 1 : Layout.Samples;
}

template <typename T>
void ReadStrips(const TTiffFile& Tiff, const QString& FileName, const TInkLayout& Layout,
                TInkPicture<T>& Picture) {
  const tmsize_t RowBytes = TIFFScanlineSize(Tiff.Get());
  if (RowBytes <= 0 || RowBytes > kMaxLibraryAllocation) RaiseUnreadable(FileName, Tiff);
  const auto Row = Allocated<T>(static_cast<std::size_t>(RowBytes) / sizeof(T) + 1);
  // Plane after plane, each read from its first row on, as the library decodes strips.
  for (int Plane = 0; Plane < PlaneCount(Layout); ++Plane) {
    for (std::uint32_t Y = 0; Y < Layout.Height; ++Y) {
      if (TIFFReadScanline(Tiff.Get(), Row.get(), Y, static_cast<std::uint16_t>(Plane)) < 0)
        RaiseUnreadable(FileName, Tiff);
      Picture.Place(Row.get(), Layout.Width, PlaneStride(Layout), Plane, 0, Y);
    }
  }
}

template <typename T>
void ReadTiles(const TTiffFile& Tiff, const QString& FileName, const TInkLayout& Layout,
               TInkPicture<T>& Picture) {
  std::uint32_t TileWidth = 0;
  std::uint32_t TileHeight = 0;
  TIFFGetField(Tiff.Get(), TIFFTAG_TILEWIDTH, &TileWidth);
  TIFFGetField(Tiff.Get(), TIFFTAG_TILELENGTH, &TileHeight);
  const tmsize_t TileBytes = TIFFTileSize(Tiff.Get());
  if (TileWidth == 0 || TileHeight == 0 || TileBytes <= 0 || TileBytes > kMaxLibraryAllocation)
    RaiseUnreadable(FileName, Tiff);
  const auto Tile = Allocated<T>(static_cast<std::size_t>(TileBytes) / sizeof(T) + 1);
  const int Stride = PlaneStride(Layout);
  for (int Plane = 0; Plane < PlaneCount(Layout); ++Plane) {
    for (std::uint32_t Y = 0; Y < Layout.Height; Y += TileHeight) {
      for (std::uint32_t X = 0; X < Layout.Width; X += TileWidth) {
        if (TIFFReadTile(Tiff.Get(), Tile.get(), X, Y, 0, static_cast<std::uint16_t>(Plane)) < 0)
          RaiseUnreadable(FileName, Tiff);
        const std::uint32_t Across = std::min(TileWidth, Layout.Width - X);
        const std::uint32_t Down = std::min(TileHeight, Layout.Height - Y);
        for (std::uint32_t Line = 0; Line < Down; ++Line)
          Picture.Place(
              Tile.get() + std::size_t{Line} * TileWidth * static_cast<std::size_t>(Stride), Across,
              Stride, Plane, X, Y + Line);
      }
    }
  }
}

template <typename T>
QImage ReadInks(const TTiffFile& Tiff, const QString& FileName, const TInkLayout& Layout,
                const TColourTransform& Transform) {
  TInkPicture<T> Picture(Layout);
  if (TIFFIsTiled(Tiff.Get()))
    ReadTiles(Tiff, FileName, Layout, Picture);
  else
    ReadStrips(Tiff, FileName, Layout, Picture);
  Picture.LayOnWhite(std::size_t{Layout.Width} * Layout.Height);
  QImage Image(static_cast<int>(Layout.Width), static_cast<int>(Layout.Height),
               QImage::Format_BGR888);
  if (Image.isNull()) RaiseOutOfMemory();
  Transform.Apply(Picture.Bytes(), static_cast<qsizetype>(Layout.Width) * kInks * sizeof(T),
                  Image.bits(), Image.bytesPerLine(), Image.width(), Image.height());
  return Image;
}

// The most pixels read here: the inks, the alpha and the converted picture within the
// picture budget.
qint64 MaxInkPixels(const TInkLayout& Layout) {
  const qint64 SampleBytes = Layout.Bits / 8;
  const qint64 PerPixel = SampleBytes * (kInks + (Layout.Unassociated ? 1 : 0)) + 3;
  return std::min(kMaxPluginPixels, kPictureMemoryBudget / PerPixel);
}

}  // namespace

std::optional<TDecodedPicture> ReadProfiledCmykTiff(QFile& File, const QString& FileName,
                                                    const TPictureMetadata& Metadata) {
  const QByteArray& Icc = Metadata.Icc;
  if (Icc.isEmpty()) return std::nullopt;
  const TTiffFile Tiff(File);
  if (Tiff.Get() == nullptr) return std::nullopt;  // Qt's reader says what is wrong
  const std::optional<TInkLayout> Layout = CmykLayout(Tiff.Get());
  if (!Layout) return std::nullopt;
  const bool Wide = Layout->Bits == 16;
  const std::shared_ptr<const TColourTransform> Transform =
      TTransformCache::Shared().ToSrgb(Icc, Wide ? TSourcePixels::Cmyk16 : TSourcePixels::Cmyk);
  if (!Transform) return std::nullopt;  // no CMYK source profile: the plain formula
  CheckPictureSize(FileName, Layout->Width, Layout->Height, MaxInkPixels(*Layout));
  QImage Inks = Wide ? ReadInks<std::uint16_t>(Tiff, FileName, *Layout, *Transform)
                     : ReadInks<std::uint8_t>(Tiff, FileName, *Layout, *Transform);
  const auto* Exif = reinterpret_cast<const unsigned char*>(Metadata.Exif.constData());
  const TExifOrientation Orientation =
      ParseExifOrientation(Exif, static_cast<std::size_t>(Metadata.Exif.size()));
  return TDecodedPicture{ApplyExifOrientation(std::move(Inks), Orientation), {}};
}

}  // namespace larkspan
