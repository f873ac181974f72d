#pragma once

// Owners of LittleCMS's handles, so that every way out of a function frees them.

#include <lcms2.h>

#include <memory>

namespace larkspan {

struct TProfileCloser {
  void operator()(void* Profile) const { cmsCloseProfile(Profile); }
};
using TProfile = std::unique_ptr<void, TProfileCloser>;

struct TToneCurveFreer {
  void operator()(cmsToneCurve* Curve) const { cmsFreeToneCurve(Curve); }
};
using TToneCurve = std::unique_ptr<cmsToneCurve, TToneCurveFreer>;

}  // namespace larkspan
