// Fuzzes the forwarding form as the server reads it: any bytes, parsed as a
// form body by the HTTP library, must be checked without fault; what is taken
// holds only what the checks allow.
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "serve/form.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  httplib::Params fields;
  httplib::detail::parse_query_text(body, fields);
  kestrova::FormRules rules;
  rules.missionStartMs = 1449878400000;
  const std::int64_t now = 1797150667123;
  const kestrova::FormCheck c = kestrova::CheckForm(fields, rules, now);
  Check(c.report.has_value() == c.error.empty());
  if (c.report) {
    Check(kestrova::CheckSource(c.report->source).empty());
    Check(kestrova::CheckFrame(c.report->bytes).empty());
    Check(c.report->timeMs >= rules.missionStartMs && c.report->timeMs <= now + rules.futureToleranceMs);
    Check(c.report->latitude >= -90 && c.report->latitude <= 90);
    Check(c.report->longitude >= -180 && c.report->longitude <= 180);
  }
  return 0;
}
