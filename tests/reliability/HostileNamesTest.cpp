// Names and events that a gallery must survive: photos, destinations and schemes named with
// blanks, quotes, "#", "%", "&", letters beyond ASCII, leading dashes and bytes that are not
// UTF-8; a source deleted and the destination removed during a run; a schemes folder holding
// a link loop. Each ends in a correct gallery or a clear error.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <functional>

#include "QtPrinters.h"
#include "ReliabilityHelpers.h"

namespace larkspan::reliability {
namespace {

constexpr char kAmber[] = "body { background: #fb0; }\n";

class HostileNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp_.isValid());
    Root_ = QFile::encodeName(Temp_.path());
    test::MustMakeFolder(Temp_.path() + "/logs");
    test::MustMakeFolder(Temp_.path() + "/photos");
  }

  // A copy of a fixture photo under a name of any bytes.
  QByteArray Photo(const QByteArray& Name, const char* Fixture = "jpeg-variants/progressive.jpg") {
    const QByteArray Path = Root_ + "/photos/" + Name;
    EXPECT_TRUE(
        test::WriteFileAt(Path, test::FileBytes(reliability::Fixture(QString::fromUtf8(Fixture)))));
    return Path;
  }

  QByteArray Program(const QList<QPair<QByteArray, QByteArray>>& Schemes) {
    return MakeProgramFolder(Root_ + "/program", Schemes);
  }

  TOutcome Run(const QByteArray& Program, const QList<QByteArray>& Arguments) {
    return RunToEnd(Program, Arguments, Temp_.path() + "/logs");
  }

  QString Logs() const { return Temp_.path() + "/logs"; }

  QTemporaryDir Temp_;
  QByteArray Root_;
};

// A correct gallery: every photo's thumbnail, photo and page, the index page and the scheme
// copy, each complete, every link of every page leading to its file, and each copied photo
// equal to its source.
void ExpectCorrectGallery(const QString& Dest, const QList<QByteArray>& Photos,
                          const QString& Scheme) {
  EXPECT_EQ(GalleryProblems(Dest), QStringList());
  EXPECT_TRUE(QFileInfo(Dest + "/index.html").isFile());
  EXPECT_TRUE(QFileInfo(Dest + u'/' + Scheme).isFile()) << Scheme.toStdString();
  for (int Number = 1; Number <= Photos.size(); ++Number) {
    const QString N = QString::number(Number);
    EXPECT_TRUE(QFileInfo(Dest + "/thumbs/" + N + ".jpeg").isFile()) << Number;
    EXPECT_TRUE(QFileInfo(Dest + u'/' + N + ".html").isFile()) << Number;
    const QString Copy = Dest + "/images/" + N + ".jpeg";
    EXPECT_EQ(test::FileBytes(Copy), test::FileBytes(QFile::decodeName(Photos[Number - 1])))
        << Number;
  }
  // The pages link the scheme by its encoded name: no name can change their markup.
  EXPECT_TRUE(test::FileBytes(Dest + "/1.html")
                  .contains("<link href=\"" + QUrl::toPercentEncoding(Scheme) + "\""));
}

struct TNameCase {
  const char* Name;
  QByteArray PhotoName;
  QByteArray DestName;
  QByteArray SchemeName;
};

void PrintTo(const TNameCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class NamesTest : public HostileNamesTest, public testing::WithParamInterface<TNameCase> {};

TEST_P(NamesTest, MakeACorrectGallery) {
  const TNameCase& Case = GetParam();
  const QByteArray Program = this->Program({{Case.SchemeName, kAmber}});
  const QList<QByteArray> Photos{Photo(Case.PhotoName + " 1.JPG"), Photo(Case.PhotoName + ".jpeg")};
  const QByteArray Dest = Root_ + "/" + Case.DestName;
  const TOutcome Outcome =
      Run(Program,
          QList<QByteArray>{"--yes", "--dest", Dest, "--scheme", Case.SchemeName, "--"} + Photos);
  ASSERT_EQ(Outcome.Status, 0) << Outcome.Err.toStdString();
  EXPECT_TRUE(
      Outcome.Out.endsWith("Published 2 photos: " + QFile::decodeName(Dest) + "/index.html\n"))
      << Outcome.Out.toStdString();
  ExpectCorrectGallery(QFile::decodeName(Dest), Photos, QFile::decodeName(Case.SchemeName));
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesTest,
    testing::Values(
        TNameCase{"blanks_and_quotes", "my \"best\" photo's", " gallery \"one\" ", "my 'own'.css"},
        TNameCase{"hash_percent_ampersand", "#1 100% & more", "a#b%20c&d=e?f", "50%#&.css"},
        TNameCase{"markup", "<b>bold<_b>", "<i>dest<_i>", "\"><b onload=x>.css"},
        TNameCase{"letters_beyond_ascii", "café Ærø 日本", "Galerie été Ωμέγα", "Ünïcode.css"},
        TNameCase{"leading_dashes", "-rf --help", "--dest", "-scheme.css"},
        TNameCase{"newline_and_tab", "line\nbreak\ttab", "two\nlines", "tab\t.css"}));

// Bytes that are not UTF-8 cannot be held as a Qt path: such an argument is refused by name,
// before anything is read or written.
TEST_F(HostileNamesTest, BytesThatAreNotUtf8AreRefused) {
  const QByteArray Program = this->Program({{"Amber.css", kAmber}, {"caf\xE9.css", kAmber}});
  const QByteArray Good = Photo("good.jpg");
  const QByteArray Latin1 = Photo("caf\xE9.jpg");
  const QByteArray Dest = Root_ + "/gallery";
  const struct {
    const char* What;
    QList<QByteArray> Arguments;
    QByteArray Refused;  // the argument named, shown with U+FFFD for the bytes
  } Cases[] = {
      {"photo", {"--yes", "--dest", Dest, Good, Latin1}, Latin1},
      {"destination", {"--yes", "--dest", Root_ + "/d\xE9st", Good}, Root_ + "/d\xE9st"},
      {"scheme", {"--yes", "--dest", Dest, "--scheme", "caf\xE9.css", Good}, "caf\xE9.css"},
      {"overlong encoding",
       {"--yes", "--dest", Dest, Photo("\xC0\xAF.jpg")},
       Root_ + "/photos/\xC0\xAF.jpg"},
  };
  for (const auto& Case : Cases) {
    const TOutcome Outcome = Run(Program, Case.Arguments);
    EXPECT_EQ(Outcome.Status, 2) << Case.What;
    EXPECT_TRUE(QFile::decodeName(Case.Refused).contains(u'\uFFFD'));
    EXPECT_EQ(Outcome.Err, "The argument \"" + QFile::decodeName(Case.Refused) +
                               "\" is not UTF-8 text (\uFFFD marks the bytes that are not); "
                               "rename the file or folder it names.\n")
        << Case.What;
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(Dest))) << Case.What;
    EXPECT_EQ(QDir(QFile::decodeName(Root_)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"logs", "photos", "program"}))
        << Case.What;
  }
}

// A leading dash outside "--" is read as options: a usage error that names them, and nothing
// is written.
TEST_F(HostileNamesTest, LeadingDashWithoutSeparatorIsAUsageError) {
  const QByteArray Program = this->Program({{"Amber.css", kAmber}});
  Photo("-x.jpg");
  ASSERT_EQ(chdir((Root_ + "/photos").constData()), 0);
  const TOutcome Outcome = Run(Program, {"--yes", "--dest", Root_ + "/gallery", "-x.jpg"});
  EXPECT_EQ(Outcome.Status, 2);
  EXPECT_TRUE(Outcome.Err.startsWith("Unknown options: x, ., j, p, g."))
      << Outcome.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(Root_) + "/gallery"));
}

// A photo name without an extension cannot be read, and says so.
TEST_F(HostileNamesTest, NameWithoutExtensionIsAClearError) {
  const QByteArray Program = this->Program({{"Amber.css", kAmber}});
  const QByteArray Nameless = Photo("photo#1");
  const TOutcome Outcome =
      Run(Program, {"--yes", "--dest", Root_ + "/gallery", Photo("good.jpg"), Nameless});
  EXPECT_EQ(Outcome.Status, 1);
  EXPECT_EQ(Outcome.Err, "larkspan-publish: " + QFile::decodeName(Nameless) +
                             ": Unknown picture file extension (.)\n");
  EXPECT_EQ(IncompleteFiles(QFile::decodeName(Root_) + "/gallery"), QStringList());
}

// A link that leads to itself in the schemes folder is listed like any file; as the default it
// fails the run by name, chosen it is refused as no file of the folder, and the other schemes
// still work. A folder link back to the schemes folder is not followed.
TEST_F(HostileNamesTest, SchemesFolderWithALinkLoop) {
  const QByteArray Program = this->Program({{"b.css", kAmber}});
  const QByteArray Schemes = Root_ + "/program/schemes";
  ASSERT_EQ(symlink("a-loop.css", (Schemes + "/a-loop.css").constData()), 0);
  ASSERT_EQ(symlink("c-two.css", (Schemes + "/c-one.css").constData()), 0);
  ASSERT_EQ(symlink("c-one.css", (Schemes + "/c-two.css").constData()), 0);
  ASSERT_EQ(symlink(".", (Schemes + "/d-folder").constData()), 0);
  const QByteArray Photo = this->Photo("good.jpg");

  // The first name is the default scheme.
  const QByteArray Loop = Root_ + "/loop";
  const TOutcome ByDefault = Run(Program, {"--yes", "--dest", Loop, Photo});
  EXPECT_EQ(ByDefault.Status, 1);
  EXPECT_EQ(ByDefault.Err, "Cannot open file " + QFile::decodeName(Schemes) + "/a-loop.css\n");
  EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(Loop) + "/index.html"));

  const TOutcome Chosen =
      Run(Program, {"--yes", "--dest", Root_ + "/two", "--scheme", "c-two.css", Photo});
  EXPECT_EQ(Chosen.Status, 2);
  EXPECT_TRUE(
      Chosen.Err.startsWith("Invalid value \"c-two.css\" for --scheme: give the name of a "
                            "file in the schemes folder.\n"))
      << Chosen.Err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(Root_) + "/two"));

  const QByteArray Dest = Root_ + "/gallery";
  const TOutcome Other = Run(Program, {"--yes", "--dest", Dest, "--scheme", "b.css", Photo});
  ASSERT_EQ(Other.Status, 0) << Other.Err.toStdString();
  ExpectCorrectGallery(QFile::decodeName(Dest), {Photo}, QStringLiteral("b.css"));
}

// ---- Events during a run -------------------------------------------------------------------

// A run of four photos, the second of 8 MB, and an event when a gallery file appears.
class DuringARunTest : public HostileNamesTest {
 protected:
  void SetUp() override {
    HostileNamesTest::SetUp();
    Program_ = Program({{"Amber.css", kAmber}});
    for (const char* Name :
         {"GreenMeadow.jpg", "Elephants_3840x2160.jpg", "FreshFlower.jpg", "Blinds.jpg"}) {
      Photos_ << Photo(Name, (QByteArray("photos/") + Name).constData());
    }
    Dest_ = QFile::decodeName(Root_) + "/gallery";
  }

  QList<QByteArray> Arguments() const {
    return QList<QByteArray>{"--yes", "--dest", QFile::encodeName(Dest_)} + Photos_;
  }

  // Runs to the end, doing Event as soon as Trigger appears in the gallery.
  TOutcome RunWithEvent(const char* Trigger, const std::function<void()>& Event) {
    TChild Child(Program_, Arguments(), Logs());
    const QString Path = Dest_ + u'/' + QString::fromUtf8(Trigger);
    while (!QFileInfo::exists(Path) && !Child.Finished()) QThread::usleep(200);
    Event();
    const int Status = Child.Wait();
    return {Status, Child.Out(), Child.Err()};
  }

  QByteArray Program_;
  QList<QByteArray> Photos_;
  QString Dest_;
};

// Whatever the run had made is complete, and it names the source it could not read; should
// the run have read it before it went, the gallery is complete.
TEST_F(DuringARunTest, SourceDeleted) {
  const QString Last = QFile::decodeName(Photos_.last());
  const TOutcome Outcome = RunWithEvent("index.html", [&] { QFile::remove(Last); });
  if (Outcome.Status == 0) {
    ExpectCorrectGallery(Dest_, {}, QStringLiteral("Amber.css"));
    return;
  }
  EXPECT_EQ(Outcome.Status, 1);
  EXPECT_EQ(Outcome.Err, "larkspan-publish: " + Last + ": Cannot open file " + Last + "\n");
  EXPECT_EQ(IncompleteFiles(Dest_), QStringList());
  for (int Number = 1; Number <= 3; ++Number) {
    EXPECT_EQ(test::FileBytes(Dest_ + "/images/" + QString::number(Number) + ".jpeg"),
              test::FileBytes(QFile::decodeName(Photos_[Number - 1])));
  }
  for (const QString& Name : FolderContents(Dest_).keys())
    EXPECT_FALSE(LooksTemporary(Name)) << Name.toStdString();
}

// The next file cannot be made, and the error names it; nothing is made again.
TEST_F(DuringARunTest, DestinationRemoved) {
  const TOutcome Outcome = RunWithEvent("thumbs/1.jpeg", [&] { QDir(Dest_).removeRecursively(); });
  ASSERT_EQ(Outcome.Status, 1) << "the run ended before the folder went";
  // A page's error as it is; a photo's names the photo first.
  const QString Failed = ": Cannot create file " + Dest_ + "/";
  EXPECT_TRUE(Outcome.Err.startsWith(Failed.mid(2)) ||
              (Outcome.Err.startsWith("larkspan-publish: /") && Outcome.Err.contains(Failed)))
      << Outcome.Err.toStdString();
  // Whatever a file written while the folder went may have kept is complete.
  EXPECT_EQ(IncompleteFiles(Dest_), QStringList());
  for (const QString& Name : FolderContents(Dest_).keys())
    EXPECT_FALSE(LooksTemporary(Name)) << Name.toStdString();
}

}  // namespace
}  // namespace larkspan::reliability
