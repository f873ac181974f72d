// Which leftovers the next run removes: temporaries of the files the gallery writes, and
// nothing else a user may keep in the gallery's folders.

#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "publish/StaleTemporaries.h"

namespace larkspan {
namespace {

struct TNameCase {
  const char* Folder;
  const char* Name;
  bool Temporary;
};

TEST(StaleTemporaries, OnlyTemporariesOfGalleryFilesAreTaken) {
  const QStringList Schemes{QStringLiteral("Amber.css"), QStringLiteral("My scheme #2.css")};
  const TNameCase Cases[] = {
      // QSaveFile's names for what the gallery writes.
      {"", "index.html.AbCdEf", true},
      {"", "12.html.qwerty", true},
      {"", "Amber.css.XYZabc", true},
      {"", "My scheme #2.css.kLmNoP", true},
      {"thumbs", "1.jpeg.ZZZZZZ", true},
      {"images", "3.jpeg.abcdef", true},
      {"images", "3.bmp.abcdef", true},
      {"images", "3.abcdef", true},  // a photo whose source had no extension
      {"images", "10.webp.GhIjKl", true},
      // The gallery files themselves.
      {"", "index.html", false},
      {"", "12.html", false},
      {"", "Amber.css", false},
      {"thumbs", "1.jpeg", false},
      {"images", "3.jpeg", false},
      // Anything else a user keeps there, however alike.
      {"", "notes.txt.AbCdEf", false},
      {"", "Other.css.AbCdEf", false},  // not a scheme of the program
      {"", "index.htm.AbCdEf", false},
      {"", "0.html.AbCdEf", false},
      {"", "1.html.AbCdE", false},
      {"", "1.html.AbCdEf1", false},
      {"", "1.html.AbC1Ef", false},
      {"thumbs", "1.jpg.AbCdEf", false},
      {"thumbs", "01.jpeg.AbCdEf", false},
      {"thumbs", "holiday.jpeg.AbCdEf", false},
      {"thumbs", "1.jpeg.bak", false},
      {"images", "3.tar.gz.AbCdEf", false},
      {"images", "x3.jpeg.AbCdEf", false},
      {"other", "1.jpeg.AbCdEf", false},
      {"", ".AbCdEf", false},
  };
  for (const TNameCase& Case : Cases) {
    EXPECT_EQ(
        IsGalleryTemporary(QString::fromUtf8(Case.Folder), QString::fromUtf8(Case.Name), Schemes),
        Case.Temporary)
        << Case.Folder << "/" << Case.Name;
  }
}

}  // namespace
}  // namespace larkspan
