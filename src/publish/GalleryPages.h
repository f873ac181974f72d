#pragma once

#include "publish/PublishOptions.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace larkspan {

// Copies the chosen scheme's stylesheet into the gallery, then writes "index.html".
// Today dates the footer.
void MakeIndexPage(const TPublishOptions& Run, const QDate& Today = QDate::currentDate());

// Writes the page of photo Index.
void MakePhotoPage(const TPublishOptions& Run, int Index,
                   const QDate& Today = QDate::currentDate());

// The footer line that ends every page, for the given local date.
QByteArray FooterHtml(const QDate& Today);

}  // namespace larkspan
