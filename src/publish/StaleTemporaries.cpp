#include "publish/StaleTemporaries.h"

#include "publish/GalleryFiles.h"
#include "support/FileLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace larkspan {

namespace {

// QSaveFile's temporary: the target's name followed by a dot and six random letters.
const QRegularExpression& TemporaryPattern() {
  static const QRegularExpression Pattern(QStringLiteral("^(.+)\\.[A-Za-z]{6}$"));
  return Pattern;
}

// The names each folder of the gallery receives. A photo's extension is that of its source:
// anything without a further dot, or none.
bool IsGalleryName(const QString& Folder, const QString& Name, const QStringList& SchemeNames) {
  static const QRegularExpression Page(QStringLiteral("^(index|[1-9][0-9]*)\\.html$"));
  static const QRegularExpression Thumb(QStringLiteral("^[1-9][0-9]*\\.jpeg$"));
  static const QRegularExpression Photo(QStringLiteral("^[1-9][0-9]*(\\.[^.]*)?$"));
  if (Folder.isEmpty()) return Page.match(Name).hasMatch() || SchemeNames.contains(Name);
  if (Folder == u"thumbs") return Thumb.match(Name).hasMatch();
  if (Folder == u"images") return Photo.match(Name).hasMatch();
  return false;
}

QStringList SchemeNamesOf(const TGalleryRun& Run) {
  QStringList Names;
  for (const QString& Path :
       TFileFolder(Run.Settings->ProgramFolder() + QLatin1String("schemes"), ffFiles))
    Names << QFileInfo(Path).fileName();
  if (!Run.Settings->SchemeName().isEmpty()) Names << Run.Settings->SchemeName();
  return Names;
}

// What the run writes, by its path within the gallery: a photo's own name may look like a
// temporary (a source "x.abcdef" gives "3.abcdef"), and so may a scheme's.
QSet<QString> RunTargets(const TGalleryRun& Run) {
  QSet<QString> Targets{Run.Settings->SchemeName()};
  for (int Index = 0; Index < Run.PhotoCount; ++Index)
    Targets << QLatin1String("images/") + PhotoFileName(Run, Index);
  return Targets;
}

void RemoveFrom(const TGalleryRun& Run, const QString& Folder, const QStringList& SchemeNames,
                const QSet<QString>& Targets) {
  const QString Path = Folder.isEmpty() ? Run.DestFolder : Run.DestFolder + u'/' + Folder;
  const QString Prefix = Folder.isEmpty() ? QString() : Folder + u'/';
  const QFileInfoList Entries =
      QDir(Path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& Entry : Entries) {
    const QString Name = Entry.fileName();
    if (IsGalleryTemporary(Folder, Name, SchemeNames) && !Targets.contains(Prefix + Name))
      QFile::remove(Entry.filePath());
  }
}

}  // namespace

bool IsGalleryTemporary(const QString& Folder, const QString& Name,
                        const QStringList& SchemeNames) {
  const QRegularExpressionMatch Match = TemporaryPattern().match(Name);
  return Match.hasMatch() && IsGalleryName(Folder, Match.captured(1), SchemeNames);
}

void RemoveStaleTemporaries(const TGalleryRun& Run) {
  const QStringList SchemeNames = SchemeNamesOf(Run);
  const QSet<QString> Targets = RunTargets(Run);
  for (const QString& Folder : {QString(), QStringLiteral("thumbs"), QStringLiteral("images")})
    RemoveFrom(Run, Folder, SchemeNames, Targets);
}

}  // namespace larkspan
