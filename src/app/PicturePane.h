#pragma once

#include <QWidget>

class QLabel;

namespace larkspan {

class TPreviewLoader;
struct TPreviewPicture;

// The picture pane of the Add dialog: the highlighted picture fitted into a box, and the size
// of the original below it ("5640 x 3172"). The size, read from the file's header, shows as
// soon as a file is highlighted; pictures load off the window's thread, and the one shown
// stays until the next is ready. Anything that is no readable photo shows nothing.
class TPicturePane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kBoxWidth = 160;
  static constexpr int kBoxHeight = 160;

  explicit TPicturePane(QWidget* Parent = nullptr);
  ~TPicturePane() override;

  // The file highlighted in the dialog, or an empty path.
  void ShowFile(const QString& Path);

  QLabel* Picture() const { return Picture_; }
  QLabel* SizeText() const { return SizeText_; }
  bool Pending() const;

 private:
  void Loaded(const TPreviewPicture& Result);
  void ShowSize(QSize Original);
  void Clear();

  QLabel* Picture_;
  QLabel* SizeText_;
  TPreviewLoader* Loader_;
};

}  // namespace larkspan
