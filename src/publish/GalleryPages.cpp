#include "publish/GalleryPages.h"

#include "publish/GalleryFiles.h"
#include "publish/GalleryLayout.h"
#include "publish/ProgramInfo.h"
#include "support/FileLib.h"

#include <QDateTime>
#include <QUrl>
#include <cmath>

namespace larkspan {

namespace {

// A page as bytes: every line, the last one included, ends in CR LF.
class TPageLines {
 public:
  void Add(const QByteArray& Line) {
    Text_ += Line;
    Text_ += "\r\n";
  }
  void Save(const QString& Path) const { SaveFileData(Path, Text_); }

 private:
  QByteArray Text_;
};

// A file name as a relative URL: it reaches its own file and cannot change the markup.
// Letters, digits, ".", "-", "_" and "~" stay as they are.
QByteArray UrlName(const QString& FileName) {
  return QUrl::toPercentEncoding(FileName);
}

void AddHead(TPageLines& Lines, const TPublishOptions& Run, const QByteArray& TitleLine) {
  Lines.Add("<html>");
  Lines.Add("<head>");
  Lines.Add("<link href=\"" + UrlName(Run.SchemeName) + "\" rel=\"stylesheet\" type=\"text/css\">");
  Lines.Add(TitleLine);
  Lines.Add("</head>");
  Lines.Add("<body>");
}

void AddTail(TPageLines& Lines, const QDate& Today) {
  Lines.Add(FooterHtml(Today));
  Lines.Add("</body>");
  Lines.Add("</html>");
}

void AddThumbnailCell(TPageLines& Lines, int Index) {
  Lines.Add("<td class=\"thumb\">");
  Lines.Add("<a href=\"" + UrlName(PageFileName(Index)) + "\"><img class=\"thumb\" src=\"" +
            kThumbsFolder + '/' + UrlName(ThumbFileName(Index)) + "\"></a>");
  Lines.Add("</td>");
}

void CopyStyleSheet(const TPublishOptions& Run) {
  const QString Scheme = Run.SchemeName;
  if (Scheme.isEmpty()) return;
  CopyFileData(Run.ProgramFolder + QLatin1String("schemes/") + Scheme,
               Run.DestFolder + u'/' + Scheme);
}

// Days since 30 December 1899 over ten, halves going to the even neighbour.
qint64 FooterVersion(const QDate& Today) {
  const qint64 Day = QDate(1899, 12, 30).daysTo(Today);
  return static_cast<qint64>(std::nearbyint(static_cast<double>(Day) / 10.0));
}

// A local date and the span of clock time, in ms since the epoch, that it lasts.
struct TLocalDay {
  QDate Date;
  qint64 Start = 0;
  qint64 End = 0;
};

TLocalDay DayOf(const QDateTime& Now) {
  const QDate Date = Now.date();
  return {Date, Date.startOfDay().toMSecsSinceEpoch(),
          Date.addDays(1).startOfDay().toMSecsSinceEpoch()};
}

}  // namespace

QDate LocalToday() {
  // Asking for the local date reads the time zone file every time; the clock alone is cheap.
  thread_local TLocalDay Day;
  const qint64 Now = QDateTime::currentMSecsSinceEpoch();
  if (!Day.Date.isValid() || Now < Day.Start || Now >= Day.End)
    Day = DayOf(QDateTime::fromMSecsSinceEpoch(Now));
  return Day.Date;
}

void MakeIndexPage(const TPublishOptions& Run, const QDate& Today) {
  CopyStyleSheet(Run);
  TPageLines Lines;
  AddHead(Lines, Run, "<title></title>");
  Lines.Add("<table class=\"thumb\" align=\"center\">");
  Lines.Add("<tr>");
  int Column = 0;
  for (int Index = 0; Index < Run.PhotoCount(); ++Index) {
    if (Column >= Run.ThumbColumns) {
      Lines.Add("</tr>");
      Lines.Add("<tr>");
      Column = 0;
    }
    AddThumbnailCell(Lines, Index);
    ++Column;
  }
  Lines.Add("</tr>");
  Lines.Add("</table>");
  AddTail(Lines, Today);
  Lines.Save(IndexPagePath(Run.DestFolder));
}

void MakePhotoPage(const TPublishOptions& Run, int Index, const QDate& Today) {
  TPageLines Lines;
  AddHead(Lines, Run,
          "<title>" + QByteArray::number(Index + 1) + " of " +
              QByteArray::number(Run.PhotoCount()) + "</title>");
  Lines.Add(QByteArray("<div class=\"nav\"><a class=\"nav\" href=\"") + kIndexPage +
            "\">Home</a></div>");
  Lines.Add(QByteArray("<div class=\"photo\"><img class=\"photo\" src=\"") + kImagesFolder + '/' +
            UrlName(PhotoFileName(Run, Index)) + "\"></div>");
  AddTail(Lines, Today);
  Lines.Save(GalleryPath(Run.DestFolder, "", PageFileName(Index)));
}

QByteArray FooterHtml(const QDate& Today) {
  return "<center><br><br><br><br><hr width=\"400\"><div style=\"font-family: Arial; font-size: "
         "9pt; color: #808080;\">Created by <a style=\"color: #808080;\" href=\"" +
         HomePageUrl().toUtf8() + "\">Larkspan Publisher (ver 1." +
         QByteArray::number(FooterVersion(Today)) + ")</a></div></center>";
}

}  // namespace larkspan
