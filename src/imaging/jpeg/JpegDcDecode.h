#pragma once

#include <QByteArray>
#include <QImage>
#include <atomic>

#include "imaging/jpeg/JpegDecode.h"

namespace larkspan {

// The picture Decoder gives at the scale selected on it, for a progressive JPEG whose every
// block becomes one pixel at that scale, made from the DC scans of Data (the stream Decoder
// read) one DC value a block: the AC scans are skipped, and no coefficients but the DC planes
// are held. The same pixels as the library's decode of the DC scans written as baseline
// (DcScansForBox), with Decoder's colour settings (24-bit YCbCr, or grey quantised with
// ordered dithering). Null where that way does not serve or might differ: another kind of
// stream (baseline, arithmetic coding, 12-bit, CMYK, an Adobe marker), a scale that reads more
// than the DC, a scan script the library would smooth or refuse, too many scans, tables
// changed between scans, a value the baseline stream could not hold, or damaged or truncated
// data: the library's way then decodes and tells. Raises RaiseDecodeStopped's error once
// Stop, when given, turns true.
QImage DecodeDcScans(const TJpegDecoder& Decoder, const QByteArray& Data,
                     const std::atomic<bool>* Stop = nullptr);

}  // namespace larkspan
