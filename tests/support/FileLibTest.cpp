/*
 * Runs path joining, folder listing and file writing against real files in temporary folders.
 * SaveFileData and CopyFileData share one parameterised suite, which reads the target back and,
 * where a temporary could remain, lists the folder with hidden names included. TAtomicFile is also
 * driven directly to see the stage in between: Write puts data under a marked name, Commit gives
 * it the target's name, and destruction without a commit removes it. Failures are provoked with
 * missing folders, permissions and a file size limit, then compared by their message.
 */
#include "ErrorMessage.h"
#include "TestFiles.h"
#include "support/FileLib.h"

#include "publish/FileSizeLimitHelpers.h"
#include "support/Error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <ios>

#include "QtPrinters.h"

namespace larkspan {
namespace {

// A failed ASSERT returns only from this helper; the calling test is marked as failed but goes on.
void WriteBytes(const QString& Path, const QByteArray& Data) {
  ASSERT_TRUE(test::WriteFile(Path, Data)) << Path.toStdString();
}

using test::FileBytes;

using test::ErrorMessageOf;

// Hidden entries are listed so that a leftover temporary shows up, and sorting lets the result be
// compared with a fixed list.
QStringList Names(const QString& Folder) {
  return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// An empty path becomes "/", and a backslash does not count as a slash, so "a\" still gets one
// added.
TEST(AddSlash, AddsOneSlashOnlyWhenMissing) {
  const struct {
    QString Path;
    QString Expected;
  } Cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/home/ann/", "/home/ann/"},
      {"/home/ann", "/home/ann/"},
      {"schemes", "schemes/"},
      {"a\\", "a\\/"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(AddSlash(Case.Path), Case.Expected) << Case.Path.toStdString();
}

// The folder holds plain and hidden entries of both kinds, so each flag has something to let in
// and something to keep out.
class FileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Folder = Temp.path() + "/list";
    for (const char* Name : {"b.css", "Apple.css", ".hidden.css"})
      WriteBytes(Folder + "/" + Name, Name);
    QDir().mkpath(Folder + "/Sub");
    QDir().mkpath(Folder + "/.git");
  }
  // Keeps the order given, so a comparison with the result checks the sorting as well as the
  // names.
  QStringList Paths(std::initializer_list<const char*> List) {
    QStringList Result;
    for (const char* Name : List) Result << Folder + "/" + Name;
    return Result;
  }
  QTemporaryDir Temp;
  QString Folder;

 private:
  // Hides the function of the same name in the namespace, hence the qualified call inside. It
  // makes the parent folder first, which is how Folder itself comes to exist on the first call in
  // SetUp.
  void WriteBytes(const QString& Path, const char* Text) {
    QDir().mkpath(QFileInfo(Path).path());
    larkspan::WriteBytes(Path, Text);
  }
};

// Hidden only widens the other two flags: alone it selects nothing. Files and folders are sorted
// together by name, not in groups. The 0xF8 case shows that bits outside the three flags change
// nothing.
TEST_F(FileFolderTest, FlagsChooseTheKindsOfEntries) {
  const struct {
    std::uint8_t Flags;
    QStringList Expected;
  } Cases[] = {
      {0, {}},
      {ffFiles, Paths({"Apple.css", "b.css"})},
      {ffFolders, Paths({"Sub"})},
      {ffFiles | ffFolders, Paths({"Apple.css", "b.css", "Sub"})},
      {ffFiles | ffHidden, Paths({".hidden.css", "Apple.css", "b.css"})},
      {ffFolders | ffHidden, Paths({".git", "Sub"})},
      {ffHidden, {}},
      {ffFiles | ffFolders | ffHidden, Paths({".git", ".hidden.css", "Apple.css", "b.css", "Sub"})},
      {0xF8 | ffFiles, Paths({"Apple.css", "b.css"})},
  };
  for (const auto& Case : Cases) {
    const TFileFolder List(Folder, Case.Flags);
    EXPECT_EQ(QStringList(List), Case.Expected) << int(Case.Flags);
    EXPECT_EQ(List.Folder(), Folder);
  }
}

// Upper and lower case tie at first, so B and b are then compared exactly and B, with the lower
// code, goes first. "1" precedes "10" as its prefix, and Ä comes after C instead of beside a.
TEST_F(FileFolderTest, SortsByNameIgnoringCaseThenByExactName) {
  QTemporaryDir Other;
  // Both "b" and "B" are created, so this needs a file system that tells case apart.
  for (const char* Name : {"b", "B", "a", "C", "Ä", "10", "1"})
    larkspan::WriteBytes(Other.path() + "/" + Name, "");
  QStringList Expected;
  for (const char* Name : {"1", "10", "a", "B", "b", "C", "Ä"})
    Expected << Other.path() + "/" + Name;
  EXPECT_EQ(QStringList(TFileFolder(Other.path(), ffFiles)), Expected);
}

TEST_F(FileFolderTest, ItemsJoinTheFolderWithOneSlash) {
  // Folder() gives the path back as it was passed, while the joined entries must not contain a
  // double slash.
  const TFileFolder List(Folder + "/", ffFiles);
  EXPECT_EQ(List.Folder(), Folder + "/");
  EXPECT_EQ(QStringList(List), Paths({"Apple.css", "b.css"}));
}

TEST_F(FileFolderTest, MissingFolderGivesNoEntriesAndNoError) {
  EXPECT_TRUE(TFileFolder(Folder + "/none", ffFiles | ffFolders | ffHidden).isEmpty());
  // The path of a plain file is treated like a missing folder.
  EXPECT_TRUE(TFileFolder(Folder + "/b.css", ffFiles | ffFolders | ffHidden).isEmpty());
}

TEST_F(FileFolderTest, ReadFolderAppendsToTheList) {
  TFileFolder List(Folder, ffFolders);
  List.ReadFolder(Folder + "/none", ffFiles);
  List.ReadFolder(Folder, ffFiles);
  // Sub stays ahead of Apple.css: entries read later are added at the end and the whole list is
  // not sorted again. The missing folder in between adds nothing and keeps what is there.
  EXPECT_EQ(QStringList(List), Paths({"Sub", "Apple.css", "b.css"}));
}

class CopyFileDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Source = Temp.path() + "/source.bin";
    Dest = Temp.path() + "/dest.bin";
    // The size is odd, so a copy in blocks of any even size has to end with a short one.
    Content.resize(200 * 1024 + 7);
    // Adding i / 256 shifts the pattern between neighbouring stretches of 256 bytes: byte 0 is 0,
    // while byte 256 is 1792 + 1, which is 1 as a char.
    for (qsizetype i = 0; i < Content.size(); ++i) Content[i] = char(i * 7 + i / 256);
    WriteBytes(Source, Content);
  }
  QTemporaryDir Temp;
  QString Source;
  QString Dest;
  QByteArray Content;
};

TEST_F(CopyFileDataTest, CopiesEveryByteIntoANewOrReplacedFile) {
  // Covers a short last block, no data at all, less than one kilobyte and exactly 64 KiB.
  const QByteArray Contents[] = {Content, "", "short", QByteArray(64 * 1024, 'x')};
  // The first target is longer than all the contents, so an old tail left behind would show.
  WriteBytes(Dest, QByteArray(300 * 1024, 'o'));
  for (const QByteArray& Data : Contents) {
    WriteBytes(Source, Data);
    CopyFileData(Source, Dest);
    EXPECT_EQ(FileBytes(Dest), Data) << Data.size();
  }
  EXPECT_EQ(Names(Temp.path()), QStringList({"dest.bin", "source.bin"}));
}

TEST_F(CopyFileDataTest, FailuresNameTheFileAndLeaveTheTargetAsItWas) {
  QDir().mkpath(Temp.path() + "/folder");
  WriteBytes(Dest, "earlier");
  // The first two cases fail on opening the source, the next two on making the target. The last
  // opens but fails on its first read, at address 0 of the process, so it reaches the read error,
  // whose message names no file.
  const struct {
    QString From;
    QString To;
    QString Message;
  } Cases[] = {
      {Temp.path() + "/none.bin", Dest, "Cannot open file " + Temp.path() + "/none.bin"},
      {Temp.path() + "/folder", Dest, "Cannot open file " + Temp.path() + "/folder"},
      {Source, Temp.path() + "/none/dest.bin",
       "Cannot create file " + Temp.path() + "/none/dest.bin"},
      {Source, Temp.path() + "/folder", "Cannot create file " + Temp.path() + "/folder"},
      {"/proc/self/mem", Dest, "Stream read error"},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Case.From, Case.To); }), Case.Message);
    // Dest is checked in every round, also where the case aims at another target.
    EXPECT_EQ(FileBytes(Dest), "earlier");
  }
  EXPECT_EQ(Names(Temp.path()), QStringList({"dest.bin", "folder", "source.bin"}));
  // A temporary made inside the folder that was given as the target would show here.
  EXPECT_TRUE(Names(Temp.path() + "/folder").isEmpty());
}

TEST_F(CopyFileDataTest, WriteFailureMidwayLeavesNoPartialFile) {
  WriteBytes(Dest, "earlier");
  {
    // 100 KiB is about half of the source, so the write fails after part of the data has gone out.
    test::FileSizeLimit Limit(100 * 1024);
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Source, Dest); }), "Cannot create file " + Dest);
  }
  EXPECT_EQ(FileBytes(Dest), "earlier");
  EXPECT_EQ(Names(Temp.path()), QStringList({"dest.bin", "source.bin"}));
}

TEST_F(CopyFileDataTest, CopyOntoTheSameFileIsRefusedUnderAnyPath) {
  QDir().mkpath(Temp.path() + "/sub");
  ASSERT_TRUE(QFile::link(Source, Temp.path() + "/symlink.bin"));
  ASSERT_EQ(::link(QFile::encodeName(Source).constData(),
                   QFile::encodeName(Temp.path() + "/hardlink.bin").constData()),
            0);
  // All three name one file, and comparing path texts would recognise only the first. The symbolic
  // link is not among them because a link at the target is replaced, not followed.
  const QString Targets[] = {Source, Temp.path() + "/sub/../source.bin",
                             Temp.path() + "/hardlink.bin"};
  for (const QString& Target : Targets) {
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Source, Target); }),
              "Cannot create file " + Target);
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Target, Source); }),
              "Cannot create file " + Source);
    // Opening the target for truncation before noticing that it is the source would have emptied
    // it.
    EXPECT_EQ(FileBytes(Source), Content);
  }
  // A link read as the source is the file it points to.
  EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Temp.path() + "/symlink.bin", Source); }),
            "Cannot create file " + Source);
  EXPECT_EQ(FileBytes(Source), Content);
  EXPECT_TRUE(QFileInfo(Temp.path() + "/symlink.bin").isSymLink());
}

// Both writers, each writing Data to Path.
struct TWriterCase {
  const char* Name;
  // Scratch gives a writer that needs a source file a place for it outside the folder being
  // checked.
  std::function<void(const QString& Path, const QByteArray& Data, const QString& Scratch)> Write;
};

// Lets GoogleTest print the writer's name in its output instead of the raw bytes of the struct.
void PrintTo(const TWriterCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

const TWriterCase kWriters[] = {
    {"SaveFileData",
     [](const QString& Path, const QByteArray& Data, const QString&) { SaveFileData(Path, Data); }},
    {"CopyFileData",
     [](const QString& Path, const QByteArray& Data, const QString& Scratch) {
       const QString Source = Scratch + "/copy-source";
       // The source is rewritten only when its content differs. A test can therefore prepare it
       // with an earlier call, and a later call under a size limit fails in the copy itself, not
       // here.
       if (FileBytes(Source) != Data) WriteBytes(Source, Data);
       CopyFileData(Source, Path);
     }},
};

// Folder receives the files under test and is listed for leftovers; everything else a test needs
// goes into Scratch beside it.
class AtomicWriterTest : public testing::TestWithParam<TWriterCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Folder = Temp.path() + "/gallery";
    Scratch = Temp.path() + "/scratch";
    QDir().mkpath(Folder);
    QDir().mkpath(Scratch);
  }
  void Write(const QString& Path, const QByteArray& Data) const {
    GetParam().Write(Path, Data, Scratch);
  }
  QTemporaryDir Temp;
  QString Folder;
  QString Scratch;
};

TEST_P(AtomicWriterTest, ALinkAtTheTargetIsReplacedAndWhatItPointsToIsNeverWritten) {
  const QString Victim = Scratch + "/victim.txt";
  WriteBytes(Victim, "the user's own file");
  const QString Links[] = {Folder + "/index.html", Folder + "/1.html"};
  ASSERT_TRUE(QFile::link(Victim, Links[0]));
  ASSERT_TRUE(QFile::link(Scratch + "/nowhere", Links[1]));  // dangling: would create it
  for (const QString& Link : Links) {
    Write(Link, "gallery file");
    // Reading follows links, so the content check below would pass even if the data had gone
    // through the link; this check tells the two apart.
    EXPECT_FALSE(QFileInfo(Link).isSymLink()) << Link.toStdString();
    EXPECT_EQ(FileBytes(Link), "gallery file");
  }
  EXPECT_EQ(FileBytes(Victim), "the user's own file");
  EXPECT_FALSE(QFileInfo::exists(Scratch + "/nowhere"));
}

TEST_P(AtomicWriterTest, ALinkToTheFolderIsFollowed) {
  // Only a link in the last part of the path is replaced. One further up leads to the real folder
  // and stays a link.
  ASSERT_TRUE(QFile::link(Folder, Temp.path() + "/linked"));
  Write(Temp.path() + "/linked/page.html", "page");
  EXPECT_EQ(FileBytes(Folder + "/page.html"), "page");
  EXPECT_TRUE(QFileInfo(Temp.path() + "/linked").isSymLink());
}

TEST_P(AtomicWriterTest, WrittenFilesGetThePlainModeLessTheUmask) {
  const QString Target = Folder + "/1.jpeg";
  WriteBytes(Target, "earlier");
  // The earlier file starts as 0600, so a mode carried over from it would show under the wider
  // masks.
  ASSERT_TRUE(QFile::setPermissions(Target, QFile::ReadOwner | QFile::WriteOwner));
  for (const mode_t Mask : {mode_t(022), mode_t(027), mode_t(0), mode_t(077)}) {
    // The umask belongs to the whole process, so it is put back right after the write, before an
    // assertion can leave the test.
    const mode_t Earlier = umask(Mask);
    Write(Target, "new");
    umask(Earlier);
    struct stat Info {};
    ASSERT_EQ(lstat(QFile::encodeName(Target).constData(), &Info), 0);
    // For example, mask 027 gives 0640 and mask 077 gives 0600.
    EXPECT_EQ(Info.st_mode & 07777, 0666 & ~Mask) << std::oct << Mask;
  }
}

TEST_P(AtomicWriterTest, AReadOnlyTargetIsKept) {
  // A file the user made read-only could not be truncated; replacing it by a rename is refused
  // too, whatever its read bits, and nothing is left beside it.
  for (const QFileDevice::Permissions Rights :
       {QFileDevice::Permissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther),
        QFileDevice::Permissions(QFile::ReadOwner), QFileDevice::Permissions()}) {
    const QString Target = Folder + "/index.html";
    // Each round starts from a fresh file, so the rights of the round before play no part.
    QFile::remove(Target);
    WriteBytes(Target, "the user's page");
    ASSERT_TRUE(QFile::setPermissions(Target, Rights));
    EXPECT_EQ(ErrorMessageOf([&] { Write(Target, "gallery page"); }),
              "Cannot create file " + Target);
    // The last case takes away even the right to read, so the owner's rights return before the
    // content is compared.
    ASSERT_TRUE(QFile::setPermissions(Target, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(FileBytes(Target), "the user's page");
    EXPECT_EQ(Names(Folder), QStringList({"index.html"}));
  }
}

TEST_P(AtomicWriterTest, TheTemporaryIsHiddenUnderTheWritersMarkerAndGoesAway) {
  const QString Target = Folder + "/2.jpeg";
  Write(Target, "complete");
  EXPECT_EQ(Names(Folder), QStringList({"2.jpeg"}));
  Write(Scratch + "/unused", "too long for the limit");  // a copy's source is made before
  {
    // The text has 22 bytes against a limit of 4, so the write cannot finish.
    test::FileSizeLimit Limit(4);
    EXPECT_EQ(ErrorMessageOf([&] { Write(Target, "too long for the limit"); }),
              "Cannot create file " + Target);
  }
  EXPECT_EQ(FileBytes(Target), "complete");
  EXPECT_EQ(Names(Folder), QStringList({"2.jpeg"}));
}

// The generator puts the writer's name, not an index, at the end of each test's name. GoogleTest
// needs these names to be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Writers, AtomicWriterTest, testing::ValuesIn(kWriters),
                         [](const testing::TestParamInfo<TWriterCase>& Info) {
                           return std::string(Info.param.Name);
                         });

TEST(AtomicFile, WritesUnderTheMarkerWhileUnfinished) {
  QTemporaryDir Temp;
  const QString Target = Temp.path() + "/3.html";
  {
    TAtomicFile File(Target);
    File.Write("abc", 3);
    const QStringList During = Names(Temp.path());
    // One entry means that the target's own name does not exist before the commit.
    ASSERT_EQ(During.size(), 1);
    EXPECT_TRUE(IsWriterTemporaryName(During[0])) << During[0].toStdString();
    EXPECT_TRUE(During[0].startsWith(QLatin1String(kTemporaryMarker)));
  }
  EXPECT_TRUE(Names(Temp.path()).isEmpty());  // dropped unfinished: nothing left
  // This object is still alive during the checks below, so it is Commit that puts the file in
  // place, not the destructor.
  TAtomicFile File(Target);
  File.Write("abc", 3);
  File.Commit();
  EXPECT_EQ(Names(Temp.path()), QStringList({"3.html"}));
  EXPECT_EQ(FileBytes(Target), "abc");
}

// A commit that cannot take the target's name says which file could not be made, and leaves
// no temporary.
TEST(AtomicFile, AFailedCommitNamesTheTarget) {
  QTemporaryDir Temp;
  const QString Target = Temp.path() + "/4.html";
  {
    TAtomicFile File(Target);
    File.Write("abc", 3);
    // A folder holding a file takes the name meanwhile: no rename replaces it.
    ASSERT_TRUE(QDir(Temp.path()).mkpath("4.html/kept"));
    EXPECT_EQ(ErrorMessageOf([&File] { File.Commit(); }),
              QStringLiteral("Cannot create file %1").arg(Target));
  }
  // Listed after the block because the failed commit's temporary has to be gone once the object is
  // destroyed.
  EXPECT_EQ(Names(Temp.path()), QStringList({"4.html"}));
}

// A copy made ahead waits complete under the marker; the target changes only at its commit,
// and a copy dropped uncommitted leaves nothing.
TEST(CopyToTemporary, TheTargetChangesOnlyAtTheCommit) {
  QTemporaryDir Temp;
  const QString Source = Temp.path() + "/source.jpg";
  const QString Target = Temp.path() + "/1.jpeg";
  WriteBytes(Source, "the new photo");
  WriteBytes(Target, "the earlier photo");
  // The dropped copy comes first, so the target still holds the earlier photo when the second
  // round begins.
  for (const bool Commit : {false, true}) {
    SCOPED_TRACE(Commit);
    std::unique_ptr<TAtomicFile> Copy = CopyToTemporary(Source, Target);
    const QStringList During = Names(Temp.path());
    ASSERT_EQ(During.size(), 3);
    // The listing is sorted, and the marked name comes before "1.jpeg", so the temporary is the
    // first of the three.
    EXPECT_TRUE(IsWriterTemporaryName(During[0])) << During[0].toStdString();
    EXPECT_EQ(FileBytes(Temp.path() + u'/' + During[0]), "the new photo");
    EXPECT_EQ(FileBytes(Target), "the earlier photo");
    if (Commit) Copy->Commit();
    // Destroys the copy before the folder is listed; in the round without a commit this is what
    // removes the temporary.
    Copy.reset();
    EXPECT_EQ(Names(Temp.path()), QStringList({"1.jpeg", "source.jpg"}));
  }
  EXPECT_EQ(FileBytes(Target), "the new photo");
}

TEST(SaveFileData, ReplacesTheFileOrLeavesItAsItWas) {
  QTemporaryDir Temp;
  const QString Page = Temp.path() + "/page.html";
  // Longer than its replacement, so a file overwritten in place without truncation would keep an
  // old tail.
  WriteBytes(Page, "an earlier page that is longer");
  SaveFileData(Page, "new");
  EXPECT_EQ(FileBytes(Page), "new");
  {
    test::FileSizeLimit Limit(10);
    EXPECT_EQ(ErrorMessageOf([&] { SaveFileData(Page, QByteArray(100, 'x')); }),
              "Cannot create file " + Page);
  }
  EXPECT_EQ(FileBytes(Page), "new");
  // A missing parent folder is an error and is not created on the way, as the final listing
  // confirms.
  EXPECT_EQ(ErrorMessageOf([&] { SaveFileData(Temp.path() + "/none/page.html", "x"); }),
            "Cannot create file " + Temp.path() + "/none/page.html");
  EXPECT_EQ(Names(Temp.path()), QStringList({"page.html"}));
}

}  // namespace
}  // namespace larkspan
