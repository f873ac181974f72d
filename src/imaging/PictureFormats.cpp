/*
 * Finds a file's picture format from its name alone, without opening it. The text after the last
 * dot is lower-cased and compared with the words of each table row in turn, and the first row that
 * lists it is used.
 */
#include "imaging/PictureFormats.h"

#include <QStringList>

namespace larkspan {

namespace {

constexpr TPictureFormat kUnknownFormat{};

bool HasExtension(const TPictureFormat& Format, const QString& Extension) {
  bool Found = false;
  ForEachWord(Format.Extensions, [&](std::string_view Word) {
    Found = Found || Extension == QLatin1String(Word.data(), static_cast<qsizetype>(Word.size()));
  });
  return Found;
}

}  // namespace

const TPictureFormat& PictureFormatOf(const QString& FileName) {
  const QString Extension = AsciiLower(PictureExtension(FileName));
  // "photo" and "photo." both end here.
  if (Extension.isEmpty()) return kUnknownFormat;
  for (const TPictureFormat& Format : kPictureFormats) {
    if (HasExtension(Format, Extension)) return Format;
  }
  return kUnknownFormat;
}

TPictureKind PictureKindOf(const QString& FileName) {
  return PictureFormatOf(FileName).Kind;
}

qsizetype ExtensionStart(const QString& FileName) {
  const qsizetype Dot = FileName.lastIndexOf(u'.');
  // For a bare "photo" both searches give -1, so without the first test the whole name would count
  // as extension. In "a.b/c" the dot at 1 precedes the slash at 3: -1.
  return Dot < 0 || Dot < FileName.lastIndexOf(u'/') ? -1 : Dot + 1;
}

QString PictureExtension(const QString& FileName) {
  const qsizetype Start = ExtensionStart(FileName);
  return Start < 0 ? QString() : FileName.mid(Start);
}

QString PublishedFormatNames() {
  QStringList Names;
  for (const TPictureFormat& Format : kPictureFormats) {
    const QString Name = QLatin1String(Format.Name);
    // JPEG has two rows but is named once.
    if (Format.Published() && !Names.contains(Name)) Names.append(Name);
  }
  return Names.join(QStringLiteral(", "));
}

QString AsciiLower(QString Text) {
  for (QChar& Ch : Text) {
    if (Ch >= u'A' && Ch <= u'Z') Ch = QChar(Ch.unicode() + (u'a' - u'A'));
  }
  return Text;
}

}  // namespace larkspan
