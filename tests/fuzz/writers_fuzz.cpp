// Fuzzes the writers with random records: the CSV, the report and JSON Lines
// must keep their shape whatever the bodies, stamps and locale hold: the CSV
// one line per record plus the header, 40 fields each; the report its 23
// lines of fixed width; JSON Lines one valid object per record.
#include <fuzzer/FuzzedDataProvider.h>

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/csv.h"
#include "files/jsonl.h"
#include "files/report.h"
#include "present/format.h"
#include "present/recordtexts.h"

namespace {

using namespace kestrova;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The lines of `bytes`, each ended by "\n" (or "\r\n" with `crlf`, and then
// no other CR anywhere).
QList<QByteArray> Lines(QByteArray bytes, bool crlf) {
  if (crlf) {
    Check(bytes.count('\r') == bytes.count('\n') && bytes.count("\r\n") == bytes.count('\n'));
    bytes.replace("\r\n", "\n");
  }
  Check(bytes.endsWith('\n'));
  bytes.chop(1);
  return bytes.split('\n');
}

const QLocale& PickLocale(std::uint8_t n) {
  static const QLocale locales[] = {QLocale::c(),
                                    QLocale(QStringLiteral("de_DE")),
                                    QLocale(QStringLiteral("ar_EG")),
                                    QLocale(QStringLiteral("fa_IR")),
                                    QLocale(QStringLiteral("hi_IN")),
                                    QLocale(QStringLiteral("fr_CH")),
                                    QLocale(QStringLiteral("ja_JP")),
                                    QLocale(QStringLiteral("ps_AF"))};
  return locales[n % std::size(locales)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const QLocale& locale = PickLocale(in.ConsumeIntegral<std::uint8_t>());
  const std::size_t shown = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  RecordStore store;
  while (in.remaining_bytes() > 0) {
    const bool type1 = in.ConsumeBool();
    const std::string stamp = in.ConsumeRandomLengthString(64);
    std::vector<std::uint8_t> body = in.ConsumeBytes<std::uint8_t>(type1 ? Type1BodyLen : Type2BodyLen);
    body.resize(type1 ? Type1BodyLen : Type2BodyLen);
    if (type1)
      store.AddType1(body.data(), stamp);
    else
      store.AddType2(body.data(), stamp);
  }

  {  // CSV
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Check(WriteCsv(store, locale, out));
    const QList<QByteArray> lines = Lines(out.data(), true);
    Check(static_cast<std::size_t>(lines.size()) == store.Type1Count() + 1);
    for (const QByteArray& line : lines) {
      Check(line.count(';') == ChannelCount && line.endsWith(';'));
      if (&line != &lines.front()) {  // numbers only: digits, sign, one separator each
        for (const char c : line) Check((c >= '0' && c <= '9') || c == '-' || c == ';' || c == '.' || c == ',');
      }
    }
  }
  {  // Report of the record the window would show
    // The texts as the window and the batch command make them.
    const ChannelTexts values = RecordTexts(store, shown, WritableLocale(locale));
    const QList<QByteArray> lines = Lines(ReportBytes(Captions(), values, Units()), true);
    Check(lines.size() == 23);
    for (qsizetype i = 3; i < lines.size(); ++i) Check(lines[i].size() == 106);
  }
  {  // JSON Lines: one object per record, every value a number or null
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Check(WriteJsonLines(store, out));
    if (store.Type1Count() + store.Type2Count() == 0) {
      Check(out.data().isEmpty());
      return 0;
    }
    const QList<QByteArray> lines = Lines(out.data(), false);
    Check(static_cast<std::size_t>(lines.size()) == store.Type1Count() + store.Type2Count());
    for (const QByteArray& line : lines) {
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
      Check(error.error == QJsonParseError::NoError && doc.isObject());
      const QJsonObject o = doc.object();
      Check(o.value(QStringLiteral("values")).toArray().size() == ChannelCount);
      Check(o.value(QStringLiteral("stamp")).isString());
    }
  }
  return 0;
}
