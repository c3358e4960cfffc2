#include "present/format.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "present/cp1252.h"
#include "telemetry/mission.h"

namespace kestrova {

namespace {

constexpr const char* ModeNames[ModeCount] = {"Postlaunched", "Postlaunched_Depl", "Beacon", "Recharge",
                                              "Telecom",      "Failsafe",          "Off",    "Sun"};

// Julian day of 1970-01-01.
constexpr qint64 UnixEpochJulianDay = 2440588;
// Beyond this many seconds (about 31 million years) a date text makes no
// sense; such a value is shown as a plain number.
constexpr double MaxDateSeconds = 1e15;

char* CopyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

QString Latin1(const char* begin, const char* end) {
  return QString::fromLatin1(begin, static_cast<qsizetype>(end - begin));
}

// The locale's long time format with its time-zone token ('t' outside quotes)
// and the spaces before it removed.
QString LongTimeFormatWithoutZone(const QLocale& locale) {
  // One cached result per thread, reused while the same locale is asked for, so the format is not
  // scanned again for every date.
  thread_local QLocale cachedLocale = QLocale::c();
  thread_local QString cachedFormat;
  thread_local bool cached = false;
  if (cached && cachedLocale == locale) return cachedFormat;

  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c == u'\'') {
      quoted = !quoted;
    } else if (!quoted && c == u't') {
      while (i + 1 < format.size() && format[i + 1] == u't') ++i;
      while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
      // A quote toggles literal mode and is itself kept, so a 't' inside quotes passes through.
      // Outside quotes, a run such as "tttt" counts as one token and the spaces before it are
      // dropped with it, so "HH:mm:ss t" becomes "HH:mm:ss".
      continue;
    }
    out += c;
  }
  cachedLocale = locale;
  cachedFormat = out.trimmed();
  cached = true;
  return cachedFormat;
}

}  // namespace

char* WriteInteger(char* out, double value) {
  char* const limit = out + NumberTextMax;
  if (!std::isfinite(value)) return std::to_chars(out, limit, value).ptr;
  const double r = std::nearbyint(value);  // default rounding: nearest, ties to even
  // Past ±9e18 a 64-bit integer no longer holds the value, so the fixed branch writes all of the
  // double's digits, which NumberTextMax covers. Examples: 2.5 gives "2", 3.5 gives "4", and -0.4
  // rounds to -0.0, whose integer cast writes "0".
  if (std::fabs(r) < 9e18) return std::to_chars(out, limit, static_cast<std::int64_t>(r)).ptr;
  return std::to_chars(out, limit, r, std::chars_format::fixed, 0).ptr;
}

char* WriteFixedGeneral(char* out, double value, int decimals, std::string_view decimalPoint) {
  decimals = std::clamp(decimals, 0, 15);
  if (!std::isfinite(value)) return std::to_chars(out, out + NumberTextMax, value).ptr;
  const double mag = std::fabs(value);

  // Values of 1e15 and above skip this path even when integral, and take their digits from the
  // 15-digit form below. A negative zero is not below zero, so it gets no sign.
  if (mag < 1e15 && mag == std::floor(mag)) {
    // Integral value: exact, nothing to round.
    if (value < 0) *out++ = '-';
    out = std::to_chars(out, out + 20, static_cast<std::int64_t>(mag)).ptr;
    if (decimals > 0) {
      out = CopyText(out, decimalPoint);
      std::memset(out, '0', static_cast<std::size_t>(decimals));
      out += decimals;
    }
    return out;
  }

  // The value's decimal form at 15 significant digits: d.dddddddddddddde±XX.
  char sci[32];
  // The layout is digit, point, 14 digits, 'e', sign, exponent digits, so the digits sit at 0 and
  // 2 to 15 and the exponent starts at 18.
  const auto sciEnd = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, 14).ptr;
  char digits[15];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 14);
  int exponent = 0;
  for (const char* p = sci + 18; p < sciEnd; ++p) exponent = exponent * 10 + (*p - '0');
  if (sci[17] == '-') exponent = -exponent;

  // num = round(mag * 10^decimals), half away from zero, as a digit string.
  char num[NumberTextMax];
  int len;
  // Example: 10.25 with one decimal has the form 1.02500000000000e+01, exponent 1 and keep 3, so
  // num is "102"; digits[3] is '5', so it rounds to "103", printed as "10.3".
  const int keep = exponent + 1 + decimals;  // digits at or above the last decimal
  // The value lies below the last kept place. With keep 0 its leading digit is the first one
  // dropped, so 0.05 at one decimal (exponent -2) becomes "1", later padded to "0.1".
  if (keep <= 0) {
    num[0] = (keep == 0 && digits[0] >= '5') ? '1' : '0';
    len = 1;
  } else {
    const int take = std::min(keep, 15);
    std::memcpy(num, digits, static_cast<std::size_t>(take));
    if (keep > 15) std::memset(num + 15, '0', static_cast<std::size_t>(keep - 15));
    len = keep;
    // Rounding up is possible only when a digit was dropped. A carry turns nines into zeros, and a
    // run of all nines grows a leading 1: 9.96 at one decimal turns "99" into "100", printed as
    // "10.0".
    if (keep < 15 && digits[keep] >= '5') {
      int i = len - 1;
      while (i >= 0 && num[i] == '9') num[i--] = '0';
      if (i >= 0) {
        ++num[i];
      } else {
        std::memmove(num + 1, num, static_cast<std::size_t>(len));
        num[0] = '1';
        ++len;
      }
    }
  }
  // A nonzero value's leading digit is never '0', so only the keep <= 0 branch can give zero.
  const bool zero = len == 1 && num[0] == '0';
  // Leading zeros are added so that one integer digit stands before the decimals: 0.123 at two
  // decimals gives "12", padded to "012", printed as "0.12".
  if (len <= decimals) {
    const int pad = decimals + 1 - len;
    std::memmove(num + pad, num, static_cast<std::size_t>(len));
    std::memset(num, '0', static_cast<std::size_t>(pad));
    len = decimals + 1;
  }

  if (value < 0 && !zero) *out++ = '-';
  const int intLen = len - decimals;
  out = CopyText(out, std::string_view(num, static_cast<std::size_t>(intLen)));
  if (decimals > 0) {
    out = CopyText(out, decimalPoint);
    out = CopyText(out, std::string_view(num + intLen, static_cast<std::size_t>(decimals)));
  }
  return out;
}

namespace {

constexpr double PowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// round(|value| * 10^decimals) where no rounding rule can change it: the
// scaled value lies well inside the doubles' exact integers and clear of a
// half, further than the rounding at 15 significant digits (at most
// 0.5e-14 of it) and the product's own rounding (about 1e-16 of it) can
// move it. Otherwise none, and the caller takes the general path.
std::optional<std::uint64_t> RoundedScaled(double mag, int decimals) {
  // Example: 3.14159 at two decimals gives x 314.159, whole 314 and half about -0.341, so the
  // result is 314, which WriteFixed writes as "3.14". A value such as 2.675 sits at or near a
  // half, so it takes the general path, where its 15-digit form 2.67500000000000 rounds up to
  // "2.68".
  const double x = mag * PowersOfTen[decimals];
  if (!(x < 1e14)) return std::nullopt;
  const double whole = std::floor(x);
  const double half = x - whole - 0.5;
  if (std::fabs(half) <= 1e-13 * x + 1e-300) return std::nullopt;
  return static_cast<std::uint64_t>(whole) + (half > 0 ? 1 : 0);
}

constexpr std::array<std::uint64_t, 16> IntegerPowersOfTen = [] {
  std::array<std::uint64_t, 16> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// `whole`, the decimal point and `fraction` as `decimals` digits.
char* WriteParts(char* out, std::uint64_t whole, std::uint64_t fraction, int decimals, std::string_view decimalPoint) {
  out = std::to_chars(out, out + 20, whole).ptr;
  if (decimals == 0) return out;
  out = CopyText(out, decimalPoint);
  // The fraction digits are written from the right, which keeps its leading zeros: fraction 5 at
  // two decimals gives "05".
  for (int i = decimals - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return out + decimals;
}

}  // namespace

char* WriteFixed(char* out, double value, int decimals, std::string_view decimalPoint) {
  decimals = std::clamp(decimals, 0, 15);
  const double mag = std::fabs(value);
  if (mag < 1e15 && mag == std::floor(mag)) {  // integral: exact, nothing to round
    if (value < 0) *out++ = '-';
    return WriteParts(out, static_cast<std::uint64_t>(mag), 0, decimals, decimalPoint);
  }
  if (std::isfinite(value)) {
    if (const std::optional<std::uint64_t> scaled = RoundedScaled(mag, decimals)) {
      // A value that rounds to zero, such as -0.004 at two decimals, gets no minus sign, as in the
      // general path.
      if (value < 0 && *scaled != 0) *out++ = '-';
      const std::uint64_t unit = IntegerPowersOfTen[static_cast<std::size_t>(decimals)];
      return WriteParts(out, *scaled / unit, *scaled % unit, decimals, decimalPoint);
    }
  }
  return WriteFixedGeneral(out, value, decimals, decimalPoint);
}

QString ModeName(int mode) {
  if (mode < 0 || mode >= ModeCount) return {};
  return QString::fromLatin1(ModeNames[mode]);
}

QString UnixToDateText(qint64 seconds, const QLocale& locale) {
  // Plain UTC arithmetic: the machine's time zone plays no part.
  qint64 days = seconds / 86400;
  qint64 rest = seconds % 86400;
  // Division truncates toward zero, so a negative remainder is moved into the day before: -1 gives
  // day -1 and second 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const QString date = locale.toString(QDate::fromJulianDay(UnixEpochJulianDay + days), QLocale::ShortFormat);
  if (rest == 0) return date;
  const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest) * 1000);
  return date + u' ' + locale.toString(time, LongTimeFormatWithoutZone(locale));
}

QString FormatValue(double value, Form form, const QLocale& locale) {
  char buf[NumberTextMax + 8];
  switch (form) {
    case Form::D1:
    case Form::D2: {
      // The number is written with '.' and the dot is swapped afterwards, because the locale's
      // separator is a QString that need not be one Latin-1 byte. Infinity and NaN have no '.' and
      // stay as written.
      const char* end = WriteFixed(buf, value, form == Form::D1 ? 1 : 2, ".");
      const QString point = locale.decimalPoint();
      if (point == u".") return Latin1(buf, end);
      const char* dot = static_cast<const char*>(std::memchr(buf, '.', static_cast<std::size_t>(end - buf)));
      if (!dot) return Latin1(buf, end);
      return Latin1(buf, dot) + point + Latin1(dot + 1, end);
    }
    case Form::DT: {
      const double r = std::nearbyint(value);
      if (std::fabs(r) <= MaxDateSeconds) return UnixToDateText(static_cast<qint64>(r), locale);
      break;
    }
    case Form::M: {
      const double r = std::nearbyint(value);
      if (r >= 0 && r < ModeCount) return ModeName(static_cast<int>(r));
      break;
    }
    case Form::I: break;
  }
  return Latin1(buf, WriteInteger(buf, value));
}

std::optional<QLocale> LocaleFromName(const QString& name) {
  // language[_territory][.codeset][@modifier]
  const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
  const QString base = cut < 0 ? name : name.left(cut);
  // This test comes before the language test below, because the C locale's language is C and would
  // otherwise count as unknown.
  if (base == u"C" || base == u"POSIX") return QLocale::c();
  if (base.isEmpty()) return std::nullopt;
  const QLocale locale(base);
  if (locale.language() == QLocale::C) return std::nullopt;
  return locale;
}

bool LocaleFitsCp1252(const QLocale& locale) { return FitsCp1252(locale.zeroDigit() + locale.decimalPoint()); }

QLocale WritableLocale(const QLocale& locale, bool* replaced) {
  const bool fits = LocaleFitsCp1252(locale);
  if (replaced) *replaced = !fits;
  return fits ? locale : QLocale::c();
}

}  // namespace kestrova
