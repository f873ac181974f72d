#include "support/Error.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace larkspan {
namespace {

TEST(FormatMessage, FillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatMessage("Cannot assign a %s to a %s", {"TIcon", "TBitmap"}),
            "Cannot assign a TIcon to a TBitmap");
  EXPECT_EQ(FormatMessage("JPEG error #%d", {"42"}), "JPEG error #42");
  EXPECT_EQ(FormatMessage("Unknown picture file extension (.%s)", {""}),
            "Unknown picture file extension (.)");
}

TEST(FormatMessage, ArgumentsAreNotScannedForPlaceholders) {
  EXPECT_EQ(FormatMessage("Cannot open file %s", {"/tmp/100%s.jpg"}),
            "Cannot open file /tmp/100%s.jpg");
}

TEST(RaiseFmt, CarriesTheMessage) {
  try {
    RaiseFmt("Cannot open file %s", "/x/ä.jpg");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QString("Cannot open file /x/ä.jpg"));
    EXPECT_STREQ(e.what(), "Cannot open file /x/ä.jpg");
  }
}

}  // namespace
}  // namespace larkspan
