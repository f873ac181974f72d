#pragma once

#include "publish/GalleryHost.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace larkspan {

// Copies the chosen scheme's stylesheet into the gallery, then writes "index.html".
void MakeIndexPage(const TGalleryRun& Run);

// Writes the page of photo Index.
void MakePhotoPage(const TGalleryRun& Run, int Index);

// The footer lines that end every page, for the given local date.
QByteArray FooterHtml(const QDate& Today);

// The maker's home page.
QString HomePageUrl();

}  // namespace larkspan
