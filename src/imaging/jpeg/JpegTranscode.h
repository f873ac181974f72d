#pragma once

#include <QByteArray>
#include <QSize>
#include <vector>

namespace larkspan {

// A progressive JPEG costs most in entropy decoding, and a gallery decodes each photo once per
// box. These routines decode its coefficients once and write them again, losslessly, as
// baseline streams in memory, which decode to the very same pixels at a fraction of the cost.

// One baseline stream per box for the JPEG file content Data, or none when that would not pay
// or might not give the same pixels: a baseline file, or one whose refinement scans are
// incomplete (the decoder smooths such blocks), or one beyond the limits, refused before its
// coefficients are read, or one whose coded data is damaged (the streams would hide that). A file
// of too many scans is stopped by an Error. The streams keep the file's markers, so they are read
// as the same kind of picture, turned the same way. A component that a box's scale reduces to one
// pixel per block keeps only its DC coefficient in that box's stream, since a 1 x 1 inverse DCT
// reads nothing else. Raises Error when the library fails.
std::vector<QByteArray> TranscodeForBoxes(const QByteArray& Data, const std::vector<QSize>& Boxes);

// For a box whose decoding scale turns every block of every component into one pixel: the DC
// scans of the progressive JPEG Data alone, written as a baseline stream, which decodes to
// the same pixels, since a 1 x 1 inverse DCT reads the DC coefficient alone; the AC scans,
// most of the file, are never decoded. Only where that is sure: the scan headers show that
// every component's coefficients 0 to 9 were sent to the last bit, so that the decoder does
// not smooth the whole file's blocks (its smoothing changes DC-only blocks too). Empty when
// the box needs more, the file is not progressive or lies beyond the limits, its scans are
// too many, or its first coefficients are incomplete or damaged.
QByteArray DcScansForBox(const QByteArray& Data, const QSize& Box);

// Whether DcScansForBox may serve the box, judged from the header of Data alone: a progressive
// JPEG whose decoding scale for the box turns every block of every component into one pixel.
// False for anything unreadable.
bool DcScansMayServe(const QByteArray& Data, const QSize& Box);

}  // namespace larkspan
