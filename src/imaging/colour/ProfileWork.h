#pragma once

// What LittleCMS takes on for a profile, counted before it sees one. The library reads a tag
// whole when it is asked for it and evaluates its curves and tables thousands of times while it
// builds a transform (once per node of the grid it resamples the chain on), and cannot be
// stopped once called: a profile of a few megabytes can ask for minutes of work there.

#include <QByteArray>
#include <cstdint>

namespace larkspan {

// The most processing elements one multiProcessElements tag (the float D2B and B2D pipelines)
// may chain: real profiles use a handful. LittleCMS reads and builds a chain in time that grows
// with the square of its length. The other pipeline types hold at most five stages by their
// layout.
constexpr std::uint32_t kMaxProfileStages = 64;

// What one curve segment of a float pipeline weighs against a table entry: the library searches
// a curve's segments one by one at every evaluation, and evaluates each curve at 4,096 points
// and at every node of its resampling grid (35,937 for RGB, 83,521 for CMYK), where a table
// entry is read once and looked up directly.
constexpr std::uint64_t kSegmentWork = 16384;

// The most work a profile may ask for, in table entries: at most a fraction of a second of the
// library's time for segments, and 64 MB of its tables. Real profiles ask for a fourteenth of it
// at most (a CMYK press profile with six CLUTs; docs/reliability.md has the figures).
constexpr std::uint64_t kMaxProfileWork = std::uint64_t{16} << 20;

// The work of one profile, summed over every curve and pipeline tag (curv, para, mft1, mft2,
// mAB, mBA, mpet) of its tag table, each tag counted once however many names link to it, and
// each reference within a tag counted again, as the library reads it again. Elements whose
// headers lie outside the profile count nothing: the library refuses them.
struct TProfileWork {
  std::uint64_t Entries = 0;   // curve table entries and parameters, sampled points, CLUT values
  std::uint64_t Segments = 0;  // segments of segmented curves
  std::uint32_t Stages = 0;    // the most elements one multiProcessElements tag chains
  std::uint32_t Headers = 0;   // the walk's own work: tag entries and headers it read

  std::uint64_t Units() const;
  bool Over() const { return Units() > kMaxProfileWork || Stages > kMaxProfileStages; }
};

// The most headers the walk reads, whatever the bytes: 100 tag entries, and for each its type,
// 64 elements of 16 curves each (elements may share their bytes, so this does not shrink with
// the profile), and 1,024 segments in all (one more is over the work bound).
constexpr std::uint32_t kMaxProfileHeaders = 100 * (2 + 64 * 17) + 1024;

// Counts the profile's work from its tag table and the headers of its tags; the walk stops as
// soon as the work is over a bound, so it reads at most kMaxProfileHeaders headers.
TProfileWork CountProfileWork(const QByteArray& Icc);

}  // namespace larkspan
