// The format table: every row reachable by its extensions in any case, and complete enough for
// the dialog, the help text and the menu entry made from it.

#include "imaging/PictureFormats.h"

#include <gtest/gtest.h>
#include <QSet>
#include <QStringList>

#include "QtPrinters.h"

namespace larkspan {
namespace {

QString FromView(std::string_view Text) {
  return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

QStringList WordsOf(std::string_view List) {
  QStringList Words;
  ForEachWord(List, [&Words](std::string_view Word) { Words << FromView(Word); });
  return Words;
}

TEST(PictureFormatTable, EveryExtensionNamesItsOwnRowInAnyCase) {
  QSet<QString> Seen;
  for (const TPictureFormat& Format : kPictureFormats) {
    const QStringList Extensions = WordsOf(Format.Extensions);
    EXPECT_FALSE(Extensions.isEmpty());
    for (const QString& Extension : Extensions) {
      EXPECT_FALSE(Seen.contains(Extension))
          << Extension.toStdString();  // a later row would never be found
      Seen.insert(Extension);
      // Lower case, no dot, no blank: as names are compared.
      EXPECT_EQ(AsciiLower(Extension), Extension);
      EXPECT_FALSE(Extension.contains(u'.') || Extension.contains(u' ') || Extension.isEmpty());
      for (const QString& Name : {"/p/a." + Extension, "/p/a." + Extension.toUpper(),
                                  "a.b/c." + Extension, "/p/x.txt." + Extension})
        EXPECT_EQ(&PictureFormatOf(Name), &Format) << Name.toStdString();
    }
  }
}

TEST(PictureFormatTable, PublishedRowsSayEverythingTheirUsersNeed) {
  for (const TPictureFormat& Format : kPictureFormats) {
    SCOPED_TRACE(Format.Extensions.data());
    EXPECT_NE(Format.Kind, TPictureKind::pkUnknown);
    if (!Format.Published()) continue;
    EXPECT_FALSE(QLatin1String(Format.Name).isEmpty());
    EXPECT_FALSE(QLatin1String(Format.DialogLabel).isEmpty());
    EXPECT_FALSE(WordsOf(Format.MimeTypes).isEmpty());
    for (const QString& Type : WordsOf(Format.MimeTypes)) {
      EXPECT_TRUE(Type.startsWith("image/")) << Type.toStdString();
    }
    if (Format.Reader == TPictureReader::prQtPlugin) {
      EXPECT_FALSE(QLatin1String(Format.QtFormat).isEmpty());
    }
    // Rows of one kind are read alike: the kind picks the metadata and chunk readers.
    for (const TPictureFormat& Other : kPictureFormats) {
      if (Other.Kind != Format.Kind) continue;
      EXPECT_EQ(Other.Reader, Format.Reader);
      EXPECT_EQ(Other.Decoded, Format.Decoded);
    }
  }
}

TEST(PictureFormatTable, OtherNamesHaveNoReader) {
  for (const char* Name : {"a.gif", "a.jpg.txt", "a.jpgg", "a.jp", "jpg", "/x.jpg/photo", "a.",
                           "a.jpg ", " a.jpg/", "a.j\u0131pg", ""}) {
    const TPictureFormat& Format = PictureFormatOf(QString::fromUtf8(Name));
    EXPECT_EQ(Format.Kind, TPictureKind::pkUnknown) << Name;
    EXPECT_FALSE(Format.Published()) << Name;
    EXPECT_EQ(Format.Unresized, TPublishedAs::paCopy) << Name;  // its name is kept
  }
}

TEST(PictureFormatTable, ExtensionsAreSplitAfterTheLastDotOfTheName) {
  const struct {
    const char* Name;
    qsizetype Start;
    const char* Extension;
  } Cases[] = {
      {"/p/a.JPG", 5, "JPG"}, {"/p/a.tar.gz", 9, "gz"}, {"/p.d/photo", -1, ""},
      {"photo.", 6, ""},      {".hidden", 1, "hidden"}, {"", -1, ""},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ExtensionStart(QString::fromUtf8(Case.Name)), Case.Start) << Case.Name;
    EXPECT_EQ(PictureExtension(QString::fromUtf8(Case.Name)), QString::fromUtf8(Case.Extension));
  }
}

// Only A to Z: a locale's rules (the Turkish dotted I) never change an extension.
TEST(PictureFormatTable, LowerCasingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower(QStringLiteral("AbZ09.Ü")), QStringLiteral("abz09.Ü"));
  EXPECT_EQ(AsciiLower(QString::fromUtf8("T\u0130F")), QString::fromUtf8("t\u0130f"));
}

}  // namespace
}  // namespace larkspan
