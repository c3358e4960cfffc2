#include "present/format.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {
namespace {

struct Case {
  double value;
  Form form;
  const char* locale;
  const char* text;
};

std::string Name(Form f) {
  switch (f) {
    case Form::I: return "I";
    case Form::D1: return "D1";
    case Form::D2: return "D2";
    case Form::DT: return "DT";
    case Form::M: return "M";
  }
  return "?";
}

void Check(const Case& c) {
  SCOPED_TRACE(Name(c.form) + " " + std::to_string(c.value) + " " + c.locale);
  EXPECT_EQ(FormatValue(c.value, c.form, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.text);
}

TEST(FormatValue, NumbersAndModes) {
  const Case cases[] = {
      // I: nearest, ties to even; no grouping; beyond 32 bits still a number.
      {2.5, Form::I, "C", "2"},
      {3.5, Form::I, "C", "4"},
      {-1.5, Form::I, "C", "-2"},
      {0.9, Form::I, "C", "1"},
      {-0.4, Form::I, "C", "0"},
      {123456789, Form::I, "de_DE", "123456789"},
      {4294967295.0, Form::I, "C", "4294967295"},
      {-3e9, Form::I, "C", "-3000000000"},
      {1e20, Form::I, "C", "100000000000000000000"},
      // D1: half away from zero on the 15-digit decimal form.
      {12.34, Form::D1, "C", "12.3"},
      {12.34, Form::D1, "de_DE", "12,3"},
      {1025 * 0.01, Form::D1, "C", "10.3"},
      {-1025 * 0.01, Form::D1, "C", "-10.3"},
      {0, Form::D1, "C", "0.0"},
      {-0.0, Form::D1, "C", "0.0"},
      {-10, Form::D1, "C", "-10.0"},
      {-0.04, Form::D1, "C", "0.0"},
      {-0.05, Form::D1, "C", "-0.1"},
      {0.05, Form::D1, "C", "0.1"},
      {99.95, Form::D1, "C", "100.0"},
      {-32768 * 0.1, Form::D1, "C", "-3276.8"},
      {12345.6, Form::D1, "de_DE", "12345,6"},
      {1e20, Form::D1, "C", "100000000000000000000.0"},
      {0.001, Form::D1, "C", "0.0"},
      // D2
      {1, Form::D2, "C", "1.00"},
      {12.345, Form::D2, "C", "12.35"},
      {-12.345, Form::D2, "de_DE", "-12,35"},
      {12.3456, Form::D2, "C", "12.35"},
      {12.3456, Form::D2, "de_DE", "12,35"},
      {-0.004, Form::D2, "C", "0.00"},
      {0.005, Form::D2, "C", "0.01"},
      {0.00499, Form::D2, "C", "0.00"},
      {9.999, Form::D2, "C", "10.00"},
      {65535 * 0.01, Form::D2, "C", "655.35"},
      {0.12345, Form::D2, "C", "0.12"},
      // M: names for 0 to 7, the number itself otherwise.
      {0, Form::M, "C", "Postlaunched"},
      {1, Form::M, "C", "Postlaunched_Depl"},
      {2, Form::M, "C", "Beacon"},
      {7, Form::M, "C", "Sun"},
      {8, Form::M, "C", "8"},
      {9, Form::M, "C", "9"},
      {-1, Form::M, "C", "-1"},
  };
  for (const Case& c : cases) Check(c);
}

// Every raw 16-bit reading scaled as the channel table scales it shows the
// exact decimal value, rounded half away from zero.
TEST(FormatValue, ScaledReadingsMatchExactDecimals) {
  const QLocale c = QLocale::c();
  auto exact = [](long tenths) {  // tenths as "-d.d"
    const long a = std::labs(tenths);
    std::string s = tenths < 0 ? "-" : "";
    return s + std::to_string(a / 10) + "." + std::to_string(a % 10);
  };
  for (long raw = -32768; raw <= 65535; ++raw) {
    // x 0.1 in D1: exactly raw tenths; in D2: one more zero.
    ASSERT_EQ(FormatValue(static_cast<double>(raw) * 0.1, Form::D1, c).toStdString(), exact(raw)) << raw;
    ASSERT_EQ(FormatValue(static_cast<double>(raw) * 0.1, Form::D2, c).toStdString(), exact(raw) + "0") << raw;
    // x 0.01 in D1: hundredths rounded half away from zero to tenths.
    const long tenths = raw >= 0 ? (raw + 5) / 10 : -((-raw + 5) / 10);
    ASSERT_EQ(FormatValue(static_cast<double>(raw) * 0.01, Form::D1, c).toStdString(),
              tenths == 0 ? "0.0" : exact(tenths))
        << raw;
  }
}

TEST(FormatValue, DateTimeInUtc) {
  const Case cases[] = {
      {0, Form::DT, "en_GB", "01/01/1970"},
      {61, Form::DT, "en_GB", "01/01/1970 00:01:01"},
      {86400, Form::DT, "en_GB", "02/01/1970"},
      {86400.4, Form::DT, "en_GB", "02/01/1970"},
      {2147483648.0, Form::DT, "en_GB", "19/01/2038 03:14:08"},
      {4294967295.0, Form::DT, "en_GB", "07/02/2106 06:28:15"},
      {61, Form::DT, "de_DE", "01.01.70 00:01:01"},
      {61, Form::DT, "en_US", "1/1/70 12:01:01 AM"},
  };
  for (const Case& c : cases) Check(c);
}

// The machine's time zone (here 14 hours east of UTC) changes nothing.
TEST(FormatValue, DateTimeIgnoresMachineTimeZone) {
  const QByteArray saved = qgetenv("TZ");
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "<+14>-14");  // as Pacific/Kiritimati, without needing tzdata
  tzset();
  ASSERT_EQ(QDateTime::fromSecsSinceEpoch(0).time().hour(), 14);  // the zone took effect
  const Case cases[] = {
      {0, Form::DT, "en_GB", "01/01/1970"},
      {61, Form::DT, "en_GB", "01/01/1970 00:01:01"},
      {86399, Form::DT, "en_GB", "01/01/1970 23:59:59"},
      {4294967295.0, Form::DT, "en_GB", "07/02/2106 06:28:15"},
  };
  for (const Case& c : cases) Check(c);
  if (hadTz)
    qputenv("TZ", saved);
  else
    qunsetenv("TZ");
  tzset();
}

// The bulk writer's shortcut gives the general rule's text for every value:
// the channels' scaled readings, values a hair either side of a half at
// each decimal count, and doubles of every magnitude.
TEST(WriteFixed, ShortcutMatchesGeneralRule) {
  std::vector<double> values;
  for (std::int64_t raw = -300000; raw <= 300000; raw += 7)
    for (const double scale : {1.0, 0.1, 0.01, 1e-5, 0.001, 1.0 / 3})
      values.push_back(static_cast<double>(raw) * scale);
  for (int d = 0; d <= 6; ++d)
    for (std::int64_t k = -2000; k <= 2000; ++k) {
      const double half = (static_cast<double>(k) + 0.5) / std::pow(10.0, d);
      values.insert(values.end(), {half, std::nextafter(half, 0.0), std::nextafter(half, 1e300), half + 1e-14,
                                   half - 1e-14, half * 1e9, half * 1e12});
    }
  std::mt19937_64 random(12345);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 80) - 60));
  }
  for (const double v : values)
    for (int d = 0; d <= 5; ++d)
      for (const char* point : {".", ","}) {
        char fast[NumberTextMax + 8], general[NumberTextMax + 8];
        const std::string_view a(fast, static_cast<std::size_t>(WriteFixed(fast, v, d, point) - fast));
        const std::string_view b(general, static_cast<std::size_t>(WriteFixedGeneral(general, v, d, point) - general));
        ASSERT_EQ(a, b) << "value " << std::hexfloat << v << " decimals " << d;
      }
}

}  // namespace
}  // namespace kestrova
