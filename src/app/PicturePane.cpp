#include "app/PicturePane.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/PhotoFiles.h"
#include "app/PreviewLoader.h"
#include "imaging/PictureFile.h"

namespace larkspan {

TPicturePane::TPicturePane(QWidget* Parent)
    : QWidget(Parent),
      Picture_(new QLabel(this)),
      SizeText_(new QLabel(this)),
      Loader_(new TPreviewLoader(this)) {
  setObjectName(QStringLiteral("PicturePane"));
  Picture_->setObjectName(QStringLiteral("imgPicture"));
  SizeText_->setObjectName(QStringLiteral("lblPictureSize"));
  Picture_->setFixedSize(kBoxWidth, kBoxHeight);
  Picture_->setAlignment(Qt::AlignCenter);
  Picture_->setFrameShape(QFrame::StyledPanel);
  SizeText_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Picture_);
  layout->addWidget(SizeText_);
  layout->addStretch();
  connect(Loader_, &TPreviewLoader::Loaded, this, &TPicturePane::Loaded);
  // A file that cannot be read while browsing is no error of the user's: show nothing.
  connect(Loader_, &TPreviewLoader::Failed, this, &TPicturePane::Clear);
}

TPicturePane::~TPicturePane() = default;

void TPicturePane::ShowFile(const QString& Path) {
  if (!IsPhotoFileName(Path) || !QFileInfo(Path).isFile()) {
    Loader_->Forget();
    Clear();
    return;
  }
  // The size is in the file's header: it shows at once, the picture once it is decoded.
  ShowSize(UprightPictureSize(Path));
  // The picture inside the frame, at device pixels.
  const int frame = 2 * Picture_->frameWidth();
  const qreal ratio = Picture_->devicePixelRatioF();
  Loader_->Request(Path, (QSizeF(kBoxWidth - frame, kBoxHeight - frame) * ratio).toSize());
}

bool TPicturePane::Pending() const {
  return Loader_->Pending();
}

void TPicturePane::Loaded(const TPreviewPicture& Result) {
  QPixmap picture = QPixmap::fromImage(Result.Picture);
  picture.setDevicePixelRatio(Picture_->devicePixelRatioF());
  Picture_->setPixmap(picture);
  ShowSize(Result.Original);
}

void TPicturePane::ShowSize(QSize Original) {
  SizeText_->setText(Original.isValid()
                         ? QStringLiteral("%1 x %2").arg(Original.width()).arg(Original.height())
                         : QString());
}

void TPicturePane::Clear() {
  Picture_->clear();
  SizeText_->clear();
}

}  // namespace larkspan
