#pragma once

#include "publish/PublishOptions.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace larkspan {

// Today's local date, as QDate::currentDate() gives it. Read for every page; the time zone is
// looked up again only once the day it gave has ended (or the clock went back before it).
QDate LocalToday();

// Copies the chosen scheme's stylesheet into the gallery, then writes "index.html".
// Today dates the footer.
void MakeIndexPage(const TPublishOptions& Run, const QDate& Today = LocalToday());

// Writes the page of photo Index.
void MakePhotoPage(const TPublishOptions& Run, int Index, const QDate& Today = LocalToday());

// The footer line that ends every page, for the given local date.
QByteArray FooterHtml(const QDate& Today);

}  // namespace larkspan
