#include "imaging/DecodePlan.h"

#include "imaging/PictureFile.h"
#include "imaging/PictureLoader.h"
#include "imaging/colour/ColourProfile.h"
#include "imaging/jpeg/JpegTranscode.h"
#include "support/Error.h"

#include <QSize>
#include <new>

namespace larkspan {

namespace {

QSize SizeOf(const TImageBox& Box) {
  return {Box.Width, Box.Height};
}

TDecodeSource FromData(TDecodeSource::TKind Kind, const QByteArray& Data) {
  return {Kind, Data, nullptr};
}

// The file's content when libjpeg reads it, else empty.
QByteArray JpegContent(const QString& SourceFile, const TPictureFormat& Format) {
  if (Format.Reader != TPictureReader::prLibjpeg) return {};
  return ReadJpegContent(SourceFile);
}

TDecodePlan PlanForBoth(const QByteArray& Content, const TImageBox& Thumb, const TImageBox& Photo) {
  // The thumbnail needs the DC scans alone, a fraction of the work; the photo then decodes
  // fastest straight from the file's content, with no stream written in between.
  if (DcScansMayServe(Content, SizeOf(Thumb)))
    return {FromData(TDecodeSource::dsDcScans, Content), FromData(TDecodeSource::dsData, Content)};
  if (Content.isEmpty()) return {};
  const std::vector<QByteArray> Streams =
      TranscodeForBoxes(Content, {SizeOf(Thumb), SizeOf(Photo)});
  if (Streams.empty()) return {};
  return {FromData(TDecodeSource::dsData, Streams[0]), FromData(TDecodeSource::dsData, Streams[1])};
}

TDecodePlan PlanForPicture(const QString& SourceFile) {
  TDecodeSource Source{TDecodeSource::dsPicture,
                       {},
                       std::make_shared<const TDecodedPicture>(LoadWholePicture(SourceFile))};
  return {Source, Source};
}

TDecodeSource PlanForOne(const QByteArray& Content) {
  if (Content.isEmpty()) return {};
  return FromData(TDecodeSource::dsDcScans, Content);
}

TDecodePlan PlanFor(const QString& SourceFile, const TPictureFormat& Format,
                    const std::optional<TImageBox>& Thumb, const std::optional<TImageBox>& Photo) {
  if (!Thumb && !Photo) return {};
  if (Thumb && Photo && Format.Decoded == TDecoded::dcOnceForBoth)
    return PlanForPicture(SourceFile);
  const QByteArray Content = JpegContent(SourceFile, Format);
  if (Thumb && Photo) return PlanForBoth(Content, *Thumb, *Photo);
  TDecodePlan Plan;
  (Thumb ? Plan.Thumb : Plan.Photo) = PlanForOne(Content);
  return Plan;
}

}  // namespace

TDecodePlan ChooseDecodePlan(const QString& SourceFile, const TPictureFormat& Format,
                             const std::optional<TImageBox>& Thumb,
                             const std::optional<TImageBox>& Photo) {
  try {
    return PlanFor(SourceFile, Format, Thumb, Photo);
  } catch (const Error&) {
    // Unreadable, damaged or refused: each image reads the file, which tells what is wrong.
  } catch (const std::bad_alloc&) {
    // A content or stream too large to hold: the file, read as for one image, may still serve.
  }
  return {};
}

}  // namespace larkspan
