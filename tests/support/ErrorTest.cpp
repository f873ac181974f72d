/*
 * Checks how message text is filled in, how a raised Error carries it, and how whatever exception
 * is in flight becomes an Error fit to show. CurrentError and CurrentPhotoError are called inside
 * catch (...) because they work on the exception being handled, not on one passed to them. Both
 * tables store a lambda that throws, so one loop sends every case through the same path of throw,
 * catch, translate and compare.
 */
#include "support/Error.h"

#include <gtest/gtest.h>
#include <functional>
#include <new>
#include <stdexcept>

#include "QtPrinters.h"

namespace larkspan {
namespace {

TEST(FormatMessage, FillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatMessage("Cannot assign a %s to a %s", {"TIcon", "TBitmap"}),
            "Cannot assign a TIcon to a TBitmap");
  // Arguments are strings even for %d, so a number is passed as its text.
  EXPECT_EQ(FormatMessage("JPEG error #%d", {"42"}), "JPEG error #42");
  // An empty argument still uses up its placeholder; the brackets and the dot stay.
  EXPECT_EQ(FormatMessage("Unknown picture file extension (.%s)", {""}),
            "Unknown picture file extension (.)");
}

TEST(FormatMessage, ArgumentsAreNotScannedForPlaceholders) {
  // The inserted path contains %s itself, so text already put in must not be searched again.
  EXPECT_EQ(FormatMessage("Cannot open file %s", {"/tmp/100%s.jpg"}),
            "Cannot open file /tmp/100%s.jpg");
}

TEST(RaiseFmt, CarriesTheMessage) {
  try {
    RaiseFmt("Cannot open file %s", "/x/ä.jpg");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QString("Cannot open file /x/ä.jpg"));
    // This compares bytes, so the ä has to come back out of the QString in the literal's own
    // encoding.
    EXPECT_STREQ(e.what(), "Cannot open file /x/ä.jpg");
  }
}

// What reaches the user from any exception: the program's own text, never a library's.
TEST(CurrentError, GivesTheUsersText) {
  const struct {
    const char* Name;
    std::function<void()> Raise;
    QString Expected;
  } Cases[] = {
      {"ours", [] { RaiseFmt("Cannot open file %s", "/p/a.jpg"); }, "Cannot open file /p/a.jpg"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "Out of memory"},
      {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, "Out of memory"},
      {"length_error", [] { throw std::length_error("vector::reserve"); }, "Out of memory"},
      {"runtime_error", [] { throw std::runtime_error("basic_string::_M_create"); },
       "Unexpected error"},
      {"not an exception", [] { throw 42; }, "Unexpected error"},
  };
  for (const auto& Case : Cases) {
    try {
      Case.Raise();
      // A case that throws nothing is recorded without ending the loop, so the others still run.
      ADD_FAILURE() << Case.Name;
    } catch (...) {
      // CurrentError is asked twice in one handler, so reading the exception must not use it up.
      EXPECT_EQ(CurrentError().message(), Case.Expected) << Case.Name;
      EXPECT_EQ(CurrentError().photo(), QString()) << Case.Name;
    }
  }
}

// A photo's error gives the photo's path on a line of its own, unless the text names it.
TEST(CurrentPhotoError, NamesThePhoto) {
  const QString Photo = QStringLiteral("/photos/Aqua.jpg");
  const struct {
    std::function<void()> Raise;
    QString Text;
    QString Message;
  } Cases[] = {
      {[] { RaiseFmt("JPEG error #%d", "53"); }, "JPEG error #53", "JPEG error #53\n" + Photo},
      {[] { throw std::bad_alloc(); }, "Out of memory", "Out of memory\n" + Photo},
      {[&] { RaiseFmt("Cannot open file %s", Photo); }, "Cannot open file " + Photo,
       "Cannot open file " + Photo},
      {[] { RaiseFmt("Cannot create file %s", "/g/thumbs/1.jpeg"); },
       "Cannot create file /g/thumbs/1.jpeg", "Cannot create file /g/thumbs/1.jpeg\n" + Photo},
      // Named already by the step that failed first.
      {[] { throw Error("Bitmap image is not valid", "/photos/b.bmp"); },
       "Bitmap image is not valid", "Bitmap image is not valid\n/photos/b.bmp"},
  };
  for (const auto& Case : Cases) {
    try {
      Case.Raise();
      ADD_FAILURE() << Case.Text.toStdString();
    } catch (...) {
      const Error Failure = CurrentPhotoError(Photo);
      EXPECT_EQ(Failure.text(), Case.Text);
      EXPECT_EQ(Failure.message(), Case.Message);
      EXPECT_EQ(QString::fromUtf8(Failure.what()), Case.Message);
      // The photo is kept even where the message gets no extra line because the text already names
      // it.
      EXPECT_FALSE(Failure.photo().isEmpty());
    }
  }
}

}  // namespace
}  // namespace larkspan
