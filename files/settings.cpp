/*
 * Builds Settings from conf.ini. ReadSettings takes the first of two files that opens and hands
 * its bytes, with DefaultPictureFolder's choice, to ParseSettings. ParseSettings decodes the whole
 * text once and applies KEY=VALUE lines over the defaults. Unknown keys and lines without '='
 * change nothing, and a key given twice keeps its last value.
 */
#include "files/settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include "present/cp1252.h"

namespace kestrova {

namespace {

// The file is 8-bit text: UTF-8 when it is valid UTF-8 (as editors here write
// it), otherwise Windows-1252.
QString DecodeText(const QByteArray& text) {
  // Stateless, with one decode call over the whole text, so hasError reports any invalid sequence;
  // a single bad byte sends the entire file to Windows-1252.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8.decode(text);
  if (utf8.hasError()) return FromCp1252(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  // A byte order mark is stripped only on the UTF-8 path.
  if (decoded.startsWith(QChar(0xFEFF))) decoded.remove(0, 1);
  return decoded;
}

}  // namespace

Settings ParseSettings(const QByteArray& text, const QString& pictureFolder) {
  Settings settings;
  // The slash is added only to the default, e.g. "/home/u/Pictures" gives "/home/u/Pictures/"; an
  // IMAGE_PATH value is kept exactly as written.
  settings.ImagePath = pictureFolder.endsWith(u'/') ? pictureFolder : pictureFolder + u'/';

  const QString decoded = DecodeText(text);
  for (QStringView line : QStringView(decoded).split(u'\n')) {
    // Stripping '\r' lets files with CRLF line ends parse the same.
    if (line.endsWith(u'\r')) line.chop(1);
    // Only a '#' in the very first column marks a comment; an indented "# A=B" is still parsed.
    if (line.isEmpty() || line.front() == u'#') continue;
    // The first '=' splits the line, so "STATION = A=B" gives key "STATION" and value "A=B".
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QStringView key = line.left(eq).trimmed();
    const QStringView value = line.mid(eq + 1).trimmed();
    if (key.compare(u"IMAGE_PATH", Qt::CaseInsensitive) == 0) {
      // The folder keeps its own letter case: names are case-sensitive here.
      settings.ImagePath = value.toString();
    } else if (key.compare(u"SCREENSHOT", Qt::CaseInsensitive) == 0) {
      // Any value but YES, in any case and including an empty one, turns the button off.
      settings.snapshotButton = value.compare(u"YES", Qt::CaseInsensitive) == 0;
    } else if (key.compare(u"STATION", Qt::CaseInsensitive) == 0) {
      settings.station = value.toString();
    } else if (key.compare(u"LOCATOR", Qt::CaseInsensitive) == 0) {
      settings.locator = value.toString();
    } else if (key.compare(u"LATITUDE", Qt::CaseInsensitive) == 0) {
      settings.latitude = value.toString();
    } else if (key.compare(u"LONGITUDE", Qt::CaseInsensitive) == 0) {
      settings.longitude = value.toString();
    } else if (key.compare(u"NORAD_ID", Qt::CaseInsensitive) == 0) {
      settings.noradId = value.toString();
    }
  }
  return settings;
}

QString DefaultPictureFolder(const QString& programFolder) {
  const QString folder = QDir::cleanPath(programFolder);
  // cleanPath lets "/usr/bin/" match, but the folder is returned as given.
  if (folder != QStringLiteral("/usr/bin") && folder != QStringLiteral("/usr/local/bin")) return programFolder;
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

Settings ReadSettings(const QString& programFolder, const QString& systemFile) {
  QByteArray text;
  // The program folder's file wins. Even an empty file that opens ends the search.
  for (const QString& path : {programFolder + QStringLiteral("/conf.ini"), systemFile}) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      text = file.readAll();
      break;
    }
  }
  // When neither file opens, the text stays empty and only the defaults apply.
  return ParseSettings(text, DefaultPictureFolder(programFolder));
}

}  // namespace kestrova
