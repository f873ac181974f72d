// The stored settings: the routines over QSettings, and what survives a restart of the
// window (a temporary configuration folder stands for the user's).

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "AppTestHelpers.h"
#include "app/FormControls.h"
#include "app/RegLib.h"
#include "support/Error.h"

namespace larkspan::test {

namespace {

QStringList Numbered(int Count, const QString& Prefix = "/dest/") {
  QStringList list;
  for (int i = 0; i < Count; ++i) list.append(Prefix + QString::number(i));
  return list;
}

QStringList ReadList() {
  QStringList list;
  ReadRegistryList(kDestFoldersKey, list);
  return list;
}

bool StoredValueExists(int Index) {
  return OpenRegistryKey(kDestFoldersKey)->contains(QString::number(Index));
}

}  // namespace

class SettingsGuiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Env().SetUpTestCase(); }
  void init() { Env().StartTest(); }

  void textsComeBackAsWritten_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "/home/u/Pictures";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks around") << "  /lead and trail  ";
    QTest::newRow("comma") << "/a, b";
    QTest::newRow("ini syntax") << "/x;y=z#w [s] \"q\"";
    QTest::newRow("at sign") << "@Variant(x)";
    QTest::newRow("backslash") << "/back\\slash\\";
    QTest::newRow("non-ASCII") << "/home/ü/Fotos/日本";
    QTest::newRow("line break") << "/a\nb";
  }
  void textsComeBackAsWritten() {
    QFETCH(QString, text);
    WriteRegistryString(kMainKey, kLastOpenFolderValue, text);
    WriteRegistryList(kDestFoldersKey, {text, text}, kDestFoldersHighIndex);
    QCOMPARE(ReadRegistryString(kMainKey, kLastOpenFolderValue), text);
    QCOMPARE(ReadList(), QStringList({text, text}));
  }

  void missingValuesReadEmpty() {
    QCOMPARE(ReadRegistryString(kMainKey, kLastOpenFolderValue), QString());
    QCOMPARE(ReadList(), QStringList());
  }

  void readingAppendsToTheList() {
    WriteRegistryList(kDestFoldersKey, {"/a", "/b"}, kDestFoldersHighIndex);
    QStringList list = {"/kept"};
    ReadRegistryList(kDestFoldersKey, list);
    QCOMPARE(list, QStringList({"/kept", "/a", "/b"}));
  }

  void listLimits_data() {
    QTest::addColumn<int>("written");  // entries in the list written
    QTest::addColumn<int>("read");     // entries read back
    QTest::newRow("25 entries are stored as 21") << 25 << 21;
    QTest::newRow("21 entries") << 21 << 21;
    QTest::newRow("3 entries") << 3 << 3;
    QTest::newRow("empty") << 0 << 0;
  }
  void listLimits() {
    QFETCH(int, written);
    QFETCH(int, read);
    WriteRegistryList(kDestFoldersKey, Numbered(written), kDestFoldersHighIndex);
    QCOMPARE(ReadList(), Numbered(read));
  }

  void shrunkListLeavesOldValuesUnread() {
    WriteRegistryList(kDestFoldersKey, Numbered(10, "/old/"), kDestFoldersHighIndex);
    WriteRegistryList(kDestFoldersKey, Numbered(3), kDestFoldersHighIndex);
    QVERIFY(!StoredValueExists(3));
    for (int i = 4; i < 10; ++i) QVERIFY(StoredValueExists(i));
    QCOMPARE(ReadList(), Numbered(3));
    // An empty list removes value "0" and writes nothing.
    WriteRegistryList(kDestFoldersKey, {}, kDestFoldersHighIndex);
    QVERIFY(!StoredValueExists(0));
    QCOMPARE(ReadList(), QStringList());
  }

  void listWithMoreEntriesThanWrittenRemovesItsFullCount() {
    WriteRegistryList(kDestFoldersKey, Numbered(30, "/old/"), 29);
    WriteRegistryList(kDestFoldersKey, Numbered(25), kDestFoldersHighIndex);
    // 0..20 new, 21..24 old, 25 removed: a reader stops at 25 after the old 21..24.
    QVERIFY(!StoredValueExists(25));
    QCOMPARE(ReadList(), Numbered(21) + Numbered(25, "/old/").mid(21));
  }

  void readingStopsAtAGapAndAfter101() {
    {
      const auto settings = OpenRegistryKey(kDestFoldersKey);
      for (const int i : {0, 1, 3})
        settings->setValue(QString::number(i), "/gap/" + QString::number(i));
    }
    QCOMPARE(ReadList(), QStringList({"/gap/0", "/gap/1"}));
    {
      const auto settings = OpenRegistryKey(kDestFoldersKey);
      for (int i = 0; i <= 150; ++i)
        settings->setValue(QString::number(i), "/many/" + QString::number(i));
    }
    QCOMPARE(ReadList(), Numbered(101, "/many/"));
  }

  void failedWriteIsReported() {
    // A configuration folder that cannot be made: its parent is a file.
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker.fileName());
    QVERIFY_THROWS_EXCEPTION(Error, WriteRegistryString(kMainKey, kLastOpenFolderValue, "/x"));
    try {
      WriteRegistryList(kDestFoldersKey, {"/a"}, kDestFoldersHighIndex);
      QFAIL("no error");
    } catch (const Error& e) {
      QCOMPARE(e.message(), QString("Failed to set data for '0'"));
    }
    // At the end of the program the window shows it and skips the history.
    const TProgramFolder folder({});
    auto window = NewWindow(folder.Path());
    window.reset();
    QCOMPARE(Env().Errors, QStringList({"Failed to set data for 'LastOpenFolder'"}));
  }

  void damagedFileIsSetAsideAndTheSettingsAreStored() {
    // Bytes QSettings cannot parse, as a disk error or another program might leave them.
    QByteArray damaged(20000, '\0');
    QRandomGenerator random(12);
    for (char& byte : damaged) byte = char(random.bounded(256));
    const QString file = Env().SettingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(WriteFile(file, damaged));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const TProgramFolder folder({});
    {
      const auto window = NewWindow(folder.Path());
      QCOMPARE(Env().Messages.size(), 1);
      const QRegularExpression expected(
          "^The stored settings could not be read and were set aside as " +
          QRegularExpression::escape(file) + "\\.damaged-(\\d{8}-\\d{6})\\.$");
      const QRegularExpressionMatch said = expected.match(Env().Messages[0].Text);
      QVERIFY2(said.hasMatch(), qPrintable(Env().Messages[0].Text));
      QCOMPARE(Env().Messages[0].Type, mtInformation);
      const QDateTime stamp = QDateTime::fromString(said.captured(1), "yyyyMMdd-HHmmss");
      QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime());
      QCOMPARE(FileBytes(file + ".damaged-" + said.captured(1)), damaged);
      QCOMPARE(History(*window), QStringList());
      Env().NextPictures = QStringList({"/photos/a.jpg"});
      window->Controls()->sbnAddPhotos->click();
      window->Controls()->cbxDestFolder->setEditText("/typed/gallery");
      window->RememberDestFolder();
    }
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    Env().ClearRecords();
    const auto window = NewWindow(folder.Path());
    QCOMPARE(Env().Messages.size(), 0);  // said once
    QCOMPARE(History(*window), QStringList({"/typed/gallery"}));
    QCOMPARE(window->LastOpenFolder(), QString("/photos"));
  }

  void unreadableSettingsAreLeftAlone() {
    // A folder where the file should be: QSettings cannot read it (as with a file the user
    // may not read, which root, running the tests, always may).
    const QString file = Env().SettingsFile();
    QVERIFY(QDir().mkpath(file));
    QVERIFY(WriteFile(file + "/inside", "mine"));
    const TProgramFolder folder({});
    {
      const auto window = NewWindow(folder.Path());
      QCOMPARE(Env().Messages.size(), 1);
      QCOMPARE(Env().Messages[0].Text,
               "The stored settings in " + file +
                   " cannot be read or written; changes to them will not be stored.");
      window->Controls()->cbxDestFolder->setEditText("/typed/gallery");
      window->RememberDestFolder();
    }
    QVERIFY2(Env().Errors.isEmpty(), qPrintable(Env().Errors.join('\n')));
    QVERIFY(QFileInfo(file).isDir());
    QCOMPARE(QDir(file).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"inside"}));
    QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  void settingsSurviveARestart() {
    const TProgramFolder folder({});
    {
      const auto window = NewWindow(folder.Path());
      Env().NextPictures = QStringList({"/photos/2024/a.jpg"});
      window->Controls()->sbnAddPhotos->click();
      for (const QString& dest : Numbered(25)) {
        window->Controls()->cbxDestFolder->setEditText(dest);
        window->RememberDestFolder();
      }
    }
    QStringList expected = Numbered(25).mid(4);
    std::reverse(expected.begin(), expected.end());
    {
      const auto window = NewWindow(folder.Path());
      QCOMPARE(History(*window), expected);
      QCOMPARE(window->LastOpenFolder(), QString("/photos/2024"));
      Env().NextPictures.reset();
      window->Controls()->sbnAddPhotos->click();
      QCOMPARE(Env().PictureStartFolders.last(), QString("/photos/2024"));
      // Shrink the history to 3 entries with the Delete key of the open list.
      TComboBoxEx* dest = window->Controls()->cbxDestFolder;
      dest->showPopup();
      while (dest->count() > 3) {
        dest->view()->setCurrentIndex(dest->model()->index(0, 0));
        QTest::keyClick(dest->view(), Qt::Key_Delete);
      }
      dest->hidePopup();
    }
    const auto window = NewWindow(folder.Path());
    QCOMPARE(History(*window), expected.mid(18));
    QVERIFY(Env().Errors.isEmpty());
  }

  // "Remove where photos were taken from the copies" is stored beside the two values: a store
  // without it, or with anything but "1", reads as off.
  void switchesReadOnlyOneAsOn_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("one") << "1" << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("word") << "true" << false;
    QTest::newRow("blank around") << " 1" << false;
  }
  void switchesReadOnlyOneAsOn() {
    QFETCH(QString, stored);
    QFETCH(bool, on);
    QVERIFY(!ReadRegistrySwitch(kMainKey, SwitchValueName(kStripLocationSetting)));
    WriteRegistryString(kMainKey, SwitchValueName(kStripLocationSetting), stored);
    QCOMPARE(ReadRegistrySwitch(kMainKey, SwitchValueName(kStripLocationSetting)), on);
    WriteRegistrySwitch(kMainKey, SwitchValueName(kStripLocationSetting), !on);
    QCOMPARE(ReadRegistryString(kMainKey, SwitchValueName(kStripLocationSetting)), on ? "0" : "1");
  }

  void stripLocationSurvivesARestart() {
    const TProgramFolder folder({});
    for (const bool on : {true, false}) {
      {
        const auto window = NewWindow(folder.Path());
        QCOMPARE(window->Controls()->cbxStripLocation->isChecked(), !on);
        window->Controls()->cbxStripLocation->click();
      }
      QCOMPARE(ReadRegistryString(kMainKey, SwitchValueName(kStripLocationSetting)),
               on ? "1" : "0");
    }
    // The older two values are written as before.
    const auto window = NewWindow(folder.Path());
    QVERIFY(!window->Controls()->cbxStripLocation->isChecked());
    QVERIFY(OpenRegistryKey(kMainKey)->contains(kLastOpenFolderValue));
    QVERIFY(Env().Errors.isEmpty());
  }

 private:
  static QStringList History(const TfrmMain& Window) {
    QStringList items;
    const QComboBox* dest = Window.Controls()->cbxDestFolder;
    for (int i = 0; i < dest->count(); ++i) items.append(dest->itemText(i));
    return items;
  }
};

}  // namespace larkspan::test

QTEST_MAIN(larkspan::test::SettingsGuiTest)
#include "SettingsGuiTest.moc"
