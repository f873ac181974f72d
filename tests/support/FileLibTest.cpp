#include "ErrorMessage.h"
#include "support/FileLib.h"

#include "publish/FileSizeLimitHelpers.h"
#include "support/Error.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"

namespace larkspan {
namespace {

QByteArray ReadBytes(const QString& Path) {
  QFile File(Path);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("(unreadable)");
}

void WriteBytes(const QString& Path, const QByteArray& Data) {
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  ASSERT_EQ(File.write(Data), Data.size());
}

using test::ErrorMessageOf;

QStringList Names(const QString& Folder) {
  return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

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
  QStringList Paths(std::initializer_list<const char*> List) {
    QStringList Result;
    for (const char* Name : List) Result << Folder + "/" + Name;
    return Result;
  }
  QTemporaryDir Temp;
  QString Folder;

 private:
  void WriteBytes(const QString& Path, const char* Text) {
    QDir().mkpath(QFileInfo(Path).path());
    larkspan::WriteBytes(Path, Text);
  }
};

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

TEST_F(FileFolderTest, SortsByNameIgnoringCaseThenByExactName) {
  QTemporaryDir Other;
  for (const char* Name : {"b", "B", "a", "C", "Ä", "10", "1"})
    larkspan::WriteBytes(Other.path() + "/" + Name, "");
  QStringList Expected;
  for (const char* Name : {"1", "10", "a", "B", "b", "C", "Ä"})
    Expected << Other.path() + "/" + Name;
  EXPECT_EQ(QStringList(TFileFolder(Other.path(), ffFiles)), Expected);
}

TEST_F(FileFolderTest, ItemsJoinTheFolderWithOneSlash) {
  const TFileFolder List(Folder + "/", ffFiles);
  EXPECT_EQ(List.Folder(), Folder + "/");
  EXPECT_EQ(QStringList(List), Paths({"Apple.css", "b.css"}));
}

TEST_F(FileFolderTest, MissingFolderGivesNoEntriesAndNoError) {
  EXPECT_TRUE(TFileFolder(Folder + "/none", ffFiles | ffFolders | ffHidden).isEmpty());
  EXPECT_TRUE(TFileFolder(Folder + "/b.css", ffFiles | ffFolders | ffHidden).isEmpty());
}

TEST_F(FileFolderTest, ReadFolderAppendsToTheList) {
  TFileFolder List(Folder, ffFolders);
  List.ReadFolder(Folder + "/none", ffFiles);
  List.ReadFolder(Folder, ffFiles);
  EXPECT_EQ(QStringList(List), Paths({"Sub", "Apple.css", "b.css"}));
}

class CopyFileDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Temp.isValid());
    Source = Temp.path() + "/source.bin";
    Dest = Temp.path() + "/dest.bin";
    Content.resize(200 * 1024 + 7);
    for (qsizetype i = 0; i < Content.size(); ++i) Content[i] = char(i * 7 + i / 256);
    WriteBytes(Source, Content);
  }
  QTemporaryDir Temp;
  QString Source;
  QString Dest;
  QByteArray Content;
};

TEST_F(CopyFileDataTest, CopiesEveryByteIntoANewOrReplacedFile) {
  const QByteArray Contents[] = {Content, "", "short", QByteArray(64 * 1024, 'x')};
  WriteBytes(Dest, QByteArray(300 * 1024, 'o'));
  for (const QByteArray& Data : Contents) {
    WriteBytes(Source, Data);
    CopyFileData(Source, Dest);
    EXPECT_EQ(ReadBytes(Dest), Data) << Data.size();
  }
  EXPECT_EQ(Names(Temp.path()), QStringList({"dest.bin", "source.bin"}));
}

TEST_F(CopyFileDataTest, FailuresNameTheFileAndLeaveTheTargetAsItWas) {
  QDir().mkpath(Temp.path() + "/folder");
  WriteBytes(Dest, "earlier");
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
    EXPECT_EQ(ReadBytes(Dest), "earlier");
  }
  EXPECT_EQ(Names(Temp.path()), QStringList({"dest.bin", "folder", "source.bin"}));
  EXPECT_TRUE(Names(Temp.path() + "/folder").isEmpty());
}

TEST_F(CopyFileDataTest, WriteFailureMidwayLeavesNoPartialFile) {
  WriteBytes(Dest, "earlier");
  {
    test::FileSizeLimit Limit(100 * 1024);
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Source, Dest); }), "Cannot create file " + Dest);
  }
  EXPECT_EQ(ReadBytes(Dest), "earlier");
  EXPECT_EQ(Names(Temp.path()), QStringList({"dest.bin", "source.bin"}));
}

TEST_F(CopyFileDataTest, CopyOntoTheSameFileIsRefusedUnderAnyPath) {
  QDir().mkpath(Temp.path() + "/sub");
  ASSERT_TRUE(QFile::link(Source, Temp.path() + "/symlink.bin"));
  ASSERT_EQ(::link(QFile::encodeName(Source).constData(),
                   QFile::encodeName(Temp.path() + "/hardlink.bin").constData()),
            0);
  const QString Targets[] = {Source, Temp.path() + "/sub/../source.bin",
                             Temp.path() + "/symlink.bin", Temp.path() + "/hardlink.bin"};
  for (const QString& Target : Targets) {
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Source, Target); }),
              "Cannot create file " + Target);
    EXPECT_EQ(ErrorMessageOf([&] { CopyFileData(Target, Source); }),
              "Cannot create file " + Source);
    EXPECT_EQ(ReadBytes(Source), Content);
  }
  EXPECT_TRUE(QFileInfo(Temp.path() + "/symlink.bin").isSymLink());
}

TEST(SaveFileData, ReplacesTheFileOrLeavesItAsItWas) {
  QTemporaryDir Temp;
  const QString Page = Temp.path() + "/page.html";
  WriteBytes(Page, "an earlier page that is longer");
  SaveFileData(Page, "new");
  EXPECT_EQ(ReadBytes(Page), "new");
  {
    test::FileSizeLimit Limit(10);
    EXPECT_EQ(ErrorMessageOf([&] { SaveFileData(Page, QByteArray(100, 'x')); }),
              "Cannot create file " + Page);
  }
  EXPECT_EQ(ReadBytes(Page), "new");
  EXPECT_EQ(ErrorMessageOf([&] { SaveFileData(Temp.path() + "/none/page.html", "x"); }),
            "Cannot create file " + Temp.path() + "/none/page.html");
  EXPECT_EQ(Names(Temp.path()), QStringList({"page.html"}));
}

}  // namespace
}  // namespace larkspan
