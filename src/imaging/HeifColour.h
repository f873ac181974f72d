#pragma once

// What the pixels of a HEIF or AVIF file are to be converted from: its ICC profile, or the
// coded primaries and transfer of its nclx box, mapped to a profile where one is known.

#include <QByteArray>

#include "imaging/colour/ColourProfile.h"

namespace larkspan {

// The H.273 codes of the nclx box this program maps.
constexpr int kPrimariesBt709 = 1;
constexpr int kPrimariesDisplayP3 = 12;  // SMPTE EG 432-1: P3 primaries, D65 white
constexpr int kTransferSrgb = 13;        // IEC 61966-2-1
constexpr int kTransferPq = 16;
constexpr int kTransferHlg = 18;

// A Display P3 profile built with LittleCMS: D65 white, the P3 primaries, the sRGB curve.
const QByteArray& DisplayP3Profile();

// The profile for coded primaries and transfer: Display P3 for P3 primaries with the sRGB
// transfer; nothing for BT.709 (sRGB's own primaries) or anything else. HDR transfers (PQ, HLG)
// and codes without a profile here are left as they come: their values are taken as sRGB.
TColourSource NclxColourSource(int Primaries, int Transfer);

}  // namespace larkspan
