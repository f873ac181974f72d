#pragma once

// A maker note of a kind Exiv2 does not know, written with Exiv2 itself (exiftool writes only
// those it knows). The test links Exiv2.

#include <QByteArray>

#include <exiv2/exiv2.hpp>

namespace larkspan::test {

// The file's bytes with such a maker note added to its Exif data.
inline QByteArray WithUnknownMakerNote(const QByteArray& File) {
  auto Image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(File.constData()),
                                         static_cast<long>(File.size()));
  Image->readMetadata();
  const Exiv2::byte Note[] = "ACME\0\0\0\x08 offsets into the Exif block";
  Exiv2::DataValue Value(Note, sizeof Note, Exiv2::invalidByteOrder, Exiv2::undefined);
  Image->exifData().add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &Value);
  Image->writeMetadata();
  Exiv2::BasicIo& Io = Image->io();
  Io.open();
  const Exiv2::DataBuf Bytes = Io.read(static_cast<long>(Io.size()));
  return QByteArray(reinterpret_cast<const char*>(Bytes.pData_), Bytes.size_);
}

}  // namespace larkspan::test
