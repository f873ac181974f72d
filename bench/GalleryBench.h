#pragma once

// What the colour benchmarks share: the fixture photos they use, and a gallery's two images of
// each photo, made as a run makes them.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <vector>

#include "imaging/DecodePlan.h"
#include "imaging/ImageMaker.h"
#include "imaging/PictureFormats.h"

namespace larkspan::bench {

inline constexpr TImageBox kThumb{120, 120, 70};
inline constexpr TImageBox kPhoto{800, 600, 80};

// The names of the ten smaller fixture photos in Folder: the two progressive Elephants photos
// are left out, as their decoding would hide a conversion whose cost follows the fitted pixels.
inline QStringList SmallerPhotoNames(const QDir& Folder) {
  QStringList Names;
  for (const QString& Name : Folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
    if (!Name.startsWith(QStringLiteral("Elephants"))) Names << Name;
  return Names;
}

// Both images of every photo, as a run makes them.
inline void Gallery(benchmark::State& State, const std::vector<QString>& Photos) {
  for (auto _ : State) {
    for (const QString& Photo : Photos) {
      const TDecodePlan Plan = ChooseDecodePlan(Photo, PictureFormatOf(Photo), kThumb, kPhoto);
      benchmark::DoNotOptimize(MakeImageJpeg(Photo, Plan.Thumb, kThumb).size());
      benchmark::DoNotOptimize(MakeImageJpeg(Photo, Plan.Photo, kPhoto).size());
    }
  }
  State.counters["Photos"] = static_cast<double>(Photos.size());
}

}  // namespace larkspan::bench
