#pragma once

#include <QImage>
#include <vector>

#include "imaging/resample/ImageResize.h"
#include "imaging/resample/ResampleKernels.h"

namespace larkspan {

// The widest kernel set this processor runs.
const TResampleKernels& BestKernels();

// Every kernel set this processor runs, the scalar one first.
std::vector<const TResampleKernels*> AvailableKernels();

// The horizontal and the vertical pass of the filtered resampler with the given kernels. Source
// and Dest are 24-bit and at least one pixel each way; Dest keeps its size.
void ResamplePasses(const QImage& Source, QImage& Dest, TResampleFilter Filter,
                    const TResampleKernels& Kernels);

}  // namespace larkspan
