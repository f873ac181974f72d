/*
 * Checks the index page, the photo pages, the copied style sheet and the footer. The fixture makes
 * a program folder with two schemes and an empty gallery; a test then sets the options in Run,
 * calls MakeIndexPage or MakePhotoPage and reads the written files back. Whole pages are compared
 * with golden files, and the table's shape is checked over many photo and column counts by parsing
 * the page. Other tests cover link encoding, the order in which targets are written, and failures
 * that must leave earlier pages as they were.
 */
#include "publish/GalleryPages.h"
#include "publish/ProgramInfo.h"

#include "FileSizeLimitHelpers.h"
#include "PublishTestHelpers.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "QtPrinters.h"
#include "TestFiles.h"

namespace larkspan {
namespace {

using test::ErrorMessageOf;
using test::FileBytes;
using test::FolderNames;
using test::WriteFileBytes;

// A fixed date keeps the footer, and with it every golden page, the same on any day. It is day
// 45306, which the footer shows as 4531.
const QDate kToday(2024, 1, 15);
const QByteArray kDaylight = "body { background: #fafaf7; }\n";
const QByteArray kMidnight = "body { background: #15171c; }\n";

// The scheme name is left empty and the photo list has no entries until a test sets them, so a
// test that names no scheme gets pages without a style sheet.
class GalleryPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Run.ProgramFolder = test::MakeSchemesFolder(
        Temp.path() + "/program", {{"Daylight.css", kDaylight}, {"Midnight.css", kMidnight}});
    Dest = Temp.path() + "/gallery";
    test::MakeGalleryFolders(Dest);
    Run.DestFolder = Dest;
  }

  // Fills the list with made-up paths, /photos/p0.jpg and so on. No such files are created,
  // because pages are made from the names and options alone.
  void SetPhotos(int Count) {
    Run.Photos.clear();
    for (int i = 0; i < Count; ++i) Run.Photos << QString("/photos/p%1.jpg").arg(i);
  }

  // The line of the written page that begins with Start.
  QByteArray PageLine(const QString& Page, const QByteArray& Start) {
    for (const QByteArray& Line : FileBytes(Dest + "/" + Page).split('\n')) {
      // Pages end their lines with CR LF, so after splitting at LF the last character is the CR,
      // which is dropped here. Only the first matching line is returned.
      if (Line.startsWith(Start)) return Line.chopped(1);
    }
    // With no matching line the empty result makes the caller's comparison fail.
    return {};
  }

  QTemporaryDir Temp;
  TPublishOptions Run;
  QString Dest;
};

// One golden page and the options that must produce it. PhotoIndex counts from zero, so 4 stands
// for 5.html.
struct GoldenCase {
  const char* Golden;
  const char* Scheme;
  int PhotoCount;
  int Columns;
  int PhotoIndex;  // -1 for the index page
  bool Resize;
  const char* Source;  // the photo's source file, for a photo page
};

class GoldenPageTest : public GalleryPagesTest, public ::testing::WithParamInterface<GoldenCase> {};

// The golden files hold a placeholder for the home page address, which is filled in with the value
// the tests were built with.
QByteArray Golden(const char* Name) {
  QByteArray Page = FileBytes(QString(LARKSPAN_SOURCE_DIR "/tests/publish/golden/") + Name);
  return Page.replace("@HOME_PAGE_URL@", LARKSPAN_HOME_PAGE_URL);
}

TEST_P(GoldenPageTest, WritesThePageByteForByte) {
  const GoldenCase& Case = GetParam();
  SetPhotos(Case.PhotoCount);
  Run.SchemeName = Case.Scheme;
  Run.ThumbColumns = Case.Columns;
  Run.ResizePhotos = Case.Resize;
  if (Case.PhotoIndex < 0) {
    MakeIndexPage(Run, kToday);
    EXPECT_EQ(FileBytes(Dest + "/index.html"), Golden(Case.Golden));
  } else {
    // Only the photo being shown gets the row's source; the others keep their generated names.
    Run.Photos[Case.PhotoIndex] = Case.Source;
    MakePhotoPage(Run, Case.PhotoIndex, kToday);
    EXPECT_EQ(FileBytes(Dest + "/" + QString::number(Case.PhotoIndex + 1) + ".html"),
              Golden(Case.Golden));
  }
}

// The index rows cover a last row that is partly filled (5 photos in 3 columns) and one exactly
// full (3 in 3). The same bitmap source is shown once resized and once copied, since this changes
// the name of the photo the page links to.
INSTANTIATE_TEST_SUITE_P(
    Pages, GoldenPageTest,
    ::testing::Values(
        GoldenCase{"index-5-photos-3-columns.html", "Daylight.css", 5, 3, -1, false, ""},
        GoldenCase{"index-3-photos-3-columns.html", "Daylight.css", 3, 3, -1, false, ""},
        GoldenCase{"index-1-photo.html", "Midnight.css", 1, 3, -1, false, ""},
        GoldenCase{"index-3-photos-1-column.html", "Daylight.css", 3, 1, -1, false, ""},
        GoldenCase{"index-no-scheme.html", "", 2, 3, -1, false, ""},
        GoldenCase{"photo-5-of-12.html", "Daylight.css", 12, 3, 4, true, "/photos/Sunset.BMP"},
        GoldenCase{"photo-bitmap-copy.html", "Daylight.css", 1, 3, 0, false,
                   "/photos/Sunset.BMP"}));

// The photo numbers linked from each row of the index page's table, row by row.
QList<QList<int>> TableRows(const QByteArray& Page) {
  // Reads the page line by line and checks the nesting of the rows on the way, so a malformed
  // table fails here even if its numbers are right.
  QList<QList<int>> Rows;
  bool InRow = false;
  for (const QByteArray& Line : Page.split('\n')) {
    const QByteArray Text = Line.trimmed();
    if (Text == "<tr>") {
      EXPECT_FALSE(InRow) << "a row inside a row";
      Rows.append(QList<int>());
      InRow = true;
    } else if (Text == "</tr>") {
      EXPECT_TRUE(InRow) << "a row ended twice";
      InRow = false;
    } else if (Text.startsWith("<a href=\"")) {
      EXPECT_TRUE(InRow) << "a cell outside a row";
      // The number starts after the nine characters of the opening text and runs to the first dot:
      // with 12.html the dot is at 11, so two characters are read. A link before any row has
      // already been reported and is skipped, as there is no row to add it to.
      if (!Rows.isEmpty()) Rows.last().append(Text.mid(9, Text.indexOf('.') - 9).toInt());
    }
  }
  EXPECT_FALSE(InRow) << "a row left open";
  return Rows;
}

// Runs all 36 pairs of 1 to 4 columns and 1 to 9 photos. For example, 7 photos in 3 columns must
// give rows of 3, 3 and 1, and 6 photos give two full rows with no empty one after them.
TEST_F(GalleryPagesTest, IndexTableFillsRowsOfColumnsCellsInListOrder) {
  for (int Columns = 1; Columns <= 4; ++Columns) {
    for (int Count = 1; Count <= 9; ++Count) {
      SetPhotos(Count);
      Run.ThumbColumns = Columns;
      MakeIndexPage(Run, kToday);
      const QByteArray Page = FileBytes(Dest + "/index.html");
      const QList<QList<int>> Rows = TableRows(Page);
      // Joining the rows shows that every photo is linked once and in list order, wherever the row
      // breaks fall.
      QList<int> Linked;
      for (const QList<int>& Row : Rows) Linked += Row;
      QList<int> Expected;
      for (int Number = 1; Number <= Count; ++Number) Expected.append(Number);
      EXPECT_EQ(Linked, Expected) << Count << " in " << Columns;
      // Full rows, then a last row of what is left: never empty, never filled up.
      for (qsizetype Row = 0; Row + 1 < Rows.size(); ++Row)
        EXPECT_EQ(Rows[Row].size(), Columns) << Count << " in " << Columns << ", row " << Row;
      // Rows.last() needs at least one row, so an empty table ends the test here.
      ASSERT_FALSE(Rows.isEmpty());
      EXPECT_GE(Rows.last().size(), 1);
      EXPECT_LE(Rows.last().size(), Columns);
      // As many cells as photos means that a short last row is not padded with empty cells.
      EXPECT_EQ(Page.count("<td class=\"thumb\">"), Count);
      // Every LF is also counted as part of a CR LF only if no line ends in a bare LF.
      EXPECT_EQ(Page.count("\n"), Page.count("\r\n"));
      EXPECT_TRUE(Page.endsWith("</tr>\r\n</table>\r\n" + FooterHtml(kToday) +
                                "\r\n</body>\r\n</html>\r\n"));
    }
  }
}

TEST_F(GalleryPagesTest, CopiesTheStyleSheetOnEveryRunReplacingAnEarlierCopy) {
  SetPhotos(1);
  Run.SchemeName = "Midnight.css";
  // The earlier copy is longer than the scheme, so writing over it without cutting it off would
  // leave its tail behind and fail the comparison.
  WriteFileBytes(Dest + "/Midnight.css", "an earlier copy that is longer than the scheme itself\n");
  WriteFileBytes(Dest + "/index.html", "an earlier index page");
  MakeIndexPage(Run, kToday);
  EXPECT_EQ(FileBytes(Dest + "/Midnight.css"), kMidnight);
  EXPECT_EQ(FileBytes(Dest + "/index.html"), Golden("index-1-photo.html"));
}

TEST_F(GalleryPagesTest, NoSchemeCopiesNothing) {
  SetPhotos(2);
  MakeIndexPage(Run, kToday);
  // The two folders come from SetUp; the index page is the only thing the call added.
  EXPECT_EQ(FolderNames(Dest), QStringList({"images", "index.html", "thumbs"}));
}

// Names that would break the markup or the link come out percent-encoded, so each still
// reaches its own file; plain names are left as they are.
TEST_F(GalleryPagesTest, SchemeNamesBecomeLinksToTheirOwnFiles) {
  const struct {
    QString Name;
    QByteArray Href;
  } Cases[] = {
      {"Bob's \"Blue\" & #1 Été.css", "Bob%27s%20%22Blue%22%20%26%20%231%20%C3%89t%C3%A9.css"},
      {"x<y>?z%.css", "x%3Cy%3E%3Fz%25.css"},
      {"Sea_Breeze-2.0.css", "Sea_Breeze-2.0.css"},
  };
  SetPhotos(1);
  for (const auto& Case : Cases) {
    // Each scheme contains its own name, so the copy in the gallery shows which file it was made
    // from.
    WriteFileBytes(Run.ProgramFolder + "schemes/" + Case.Name, Case.Name.toUtf8());
    Run.SchemeName = Case.Name;
    MakeIndexPage(Run, kToday);
    MakePhotoPage(Run, 0, kToday);
    const QByteArray Link =
        "<link href=\"" + Case.Href + "\" rel=\"stylesheet\" type=\"text/css\">";
    EXPECT_EQ(PageLine("index.html", "<link "), Link);
    EXPECT_EQ(PageLine("1.html", "<link "), Link);
    // Decodes the expected link to confirm that the row itself leads back to the scheme's file
    // name.
    EXPECT_EQ(QUrl::fromPercentEncoding(Case.Href), Case.Name);
    EXPECT_EQ(FileBytes(Dest + "/" + Case.Name), Case.Name.toUtf8());
  }
}

// A copied photo keeps what follows the last dot of its source name, so a quote or a space can
// reach the page. Lowercasing touches ASCII letters only: in the third row T becomes t while both
// accented letters stay capitals.
TEST_F(GalleryPagesTest, PhotoNamesFromOddExtensionsStayInsideTheirAttribute) {
  const struct {
    const char* Source;
    QByteArray Src;
  } Cases[] = {
      {"/photos/a.b\"p", "images/1.b%22p"},
      {"/photos/a.x#y z", "images/1.x%23y%20z"},
      {"/photos/a.ÉTÉ", "images/1.%C3%89t%C3%89"},
      {"/photos/no-extension", "images/1"},
  };
  SetPhotos(1);
  for (const auto& Case : Cases) {
    Run.Photos[0] = Case.Source;
    MakePhotoPage(Run, 0, kToday);
    EXPECT_EQ(PageLine("1.html", "<div class=\"photo\">"),
              "<div class=\"photo\"><img class=\"photo\" src=\"" + Case.Src + "\"></div>");
  }
}

// The scheme is copied before the index page is written, so a missing one must leave the earlier
// page and create no file under the scheme's name.
TEST_F(GalleryPagesTest, MissingSchemeFailsBeforeTheIndexPageIsWritten) {
  SetPhotos(1);
  Run.SchemeName = "Gone.css";
  WriteFileBytes(Dest + "/index.html", "an earlier index page");
  EXPECT_EQ(ErrorMessageOf([&] { MakeIndexPage(Run, kToday); }),
            "Cannot open file " + Run.ProgramFolder + "schemes/Gone.css");
  EXPECT_EQ(FileBytes(Dest + "/index.html"), "an earlier index page");
  EXPECT_EQ(FolderNames(Dest), QStringList({"images", "index.html", "thumbs"}));
}

// The error names whichever file is written first: the style sheet when there is a scheme,
// otherwise the page itself.
TEST_F(GalleryPagesTest, DestinationUnderAMissingFolderNamesTheFirstTarget) {
  SetPhotos(1);
  Run.DestFolder = Temp.path() + "/missing/gallery";
  Run.SchemeName = "Daylight.css";
  EXPECT_EQ(ErrorMessageOf([&] { MakeIndexPage(Run, kToday); }),
            "Cannot create file " + Run.DestFolder + "/Daylight.css");
  Run.SchemeName.clear();
  EXPECT_EQ(ErrorMessageOf([&] { MakeIndexPage(Run, kToday); }),
            "Cannot create file " + Run.DestFolder + "/index.html");
  EXPECT_EQ(ErrorMessageOf([&] { MakePhotoPage(Run, 0, kToday); }),
            "Cannot create file " + Run.DestFolder + "/1.html");
  // The missing parent folder must not be created along the way.
  EXPECT_FALSE(QFileInfo::exists(Temp.path() + "/missing"));
}

TEST_F(GalleryPagesTest, PageTargetThatIsAFolderFails) {
  SetPhotos(2);
  Run.SchemeName = "Daylight.css";
  ASSERT_TRUE(QDir().mkpath(Dest + "/index.html"));
  ASSERT_TRUE(QDir().mkpath(Dest + "/2.html"));
  EXPECT_EQ(ErrorMessageOf([&] { MakeIndexPage(Run, kToday); }),
            "Cannot create file " + Dest + "/index.html");
  EXPECT_EQ(ErrorMessageOf([&] { MakePhotoPage(Run, 1, kToday); }),
            "Cannot create file " + Dest + "/2.html");
  // The folder in the way is neither removed nor replaced.
  EXPECT_TRUE(QFileInfo(Dest + "/2.html").isDir());
}

// No scheme is set, so the index page is the first file written and the error names it rather than
// a style sheet.
TEST_F(GalleryPagesTest, PageThatCannotBeWrittenInFullLeavesTheEarlierOne) {
  SetPhotos(3);
  WriteFileBytes(Dest + "/index.html", "an earlier index page");
  WriteFileBytes(Dest + "/2.html", "an earlier photo page");
  {
    test::FileSizeLimit Limit(100);
    EXPECT_EQ(ErrorMessageOf([&] { MakeIndexPage(Run, kToday); }),
              "Cannot create file " + Dest + "/index.html");
    EXPECT_EQ(ErrorMessageOf([&] { MakePhotoPage(Run, 1, kToday); }),
              "Cannot create file " + Dest + "/2.html");
  }
  EXPECT_EQ(FileBytes(Dest + "/index.html"), "an earlier index page");
  EXPECT_EQ(FileBytes(Dest + "/2.html"), "an earlier photo page");
  // The full listing also shows that the failed writes left no partial file under another name.
  EXPECT_EQ(FolderNames(Dest), QStringList({"2.html", "images", "index.html", "thumbs"}));
}

TEST(FooterHtml, VersionIsTheDayNumberOverTenHalvesToEven) {
  const struct {
    QDate Date;
    const char* Version;
  } Cases[] = {
      {QDate(1899, 12, 30), "0"},     // day 0
      {QDate(1900, 1, 4), "0"},       // day 5: even tens stay
      {QDate(1900, 1, 13), "1"},      // day 14
      {QDate(1900, 1, 14), "2"},      // day 15: odd tens go up
      {QDate(1999, 12, 31), "3652"},  // day 36525
      {QDate(2000, 1, 1), "3653"},    // day 36526
      {QDate(2000, 1, 9), "3653"},    // day 36534
      {QDate(2000, 1, 10), "3654"},   // day 36535
      {QDate(2024, 1, 15), "4531"},   // day 45306
  };
  for (const auto& Case : Cases) {
    const QByteArray Footer = FooterHtml(Case.Date);
    // The text on both sides of the number is part of the comparison, so a longer number or a
    // decimal part cannot pass.
    EXPECT_TRUE(Footer.endsWith(QByteArray("\">Larkspan Publisher (ver 1.") + Case.Version +
                                ")</a></div></center>"))
        << Footer.toStdString();
  }
}

// Ties the function and the footer to the same configured address.
TEST(FooterHtml, LinksToTheHomePage) {
  EXPECT_EQ(HomePageUrl(), QString(LARKSPAN_HOME_PAGE_URL));
  EXPECT_TRUE(FooterHtml(kToday).contains("href=\"" + HomePageUrl().toUtf8() + "\""));
}

}  // namespace
}  // namespace larkspan
