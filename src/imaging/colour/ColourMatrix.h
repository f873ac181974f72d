#pragma once

// Most camera and phone profiles (Adobe RGB, Display P3, ProPhoto) are matrix profiles: three
// tone curves and a 3 x 3 matrix. Their conversion to sRGB, done by tables and the matrix in
// one tight loop, costs a fraction of LittleCMS's general per-pixel path; LittleCMS itself
// still reads the profile and is the judge of every result.

#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

namespace larkspan {

class TMatrixConversion {
 public:
  // The conversion of Source, an RGB matrix profile, to untagged sRGB, for blue, green, red
  // bytes; null unless it gives what Reference (LittleCMS's transform of Source to sRGB, 8-bit
  // blue, green, red in and out) gives within one level on a grid of 17 levels a channel.
  static std::unique_ptr<const TMatrixConversion> Make(void* Source, void* Reference);

  // Rows of Width pixels; In and Out may be the same rows.
  void Apply(const uchar* In, qsizetype InStride, uchar* Out, qsizetype OutStride, int Width,
             int Height) const;

 private:
  TMatrixConversion() = default;
  bool Build(void* Source);
  bool AgreesWith(void* Reference) const;
  void ApplyRow(const uchar* In, uchar* Out, int Width) const;

  // Linear light of each source byte, by channel red, green, blue.
  std::array<std::array<float, 256>, 3> Linear_{};
  // Linear sRGB red, green, blue from the source's linear red, green, blue.
  std::array<std::array<float, 3>, 3> Matrix_{};
  // The sRGB byte of linear light i / kEncodeSteps.
  std::vector<uchar> Encode_;
};

}  // namespace larkspan
