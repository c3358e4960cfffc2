// csv_bench: time of the CSV export of every type-1 record of a capture.
//
//   csv_bench CAPTURE OUTPUT [RUNS]
//
// Decodes CAPTURE once, then writes the CSV (locale C) to OUTPUT RUNS times
// (default 5) and prints one line: records, bytes written, the median and the
// fastest time in seconds.

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/csv.h"
#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/storesink.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: csv_bench CAPTURE OUTPUT [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  kestrova::StoreSink store;
  kestrova::Decoder decoder(store);
  kestrova::FileRun files(decoder);
  kestrova::DecodeObserver quiet;
  if (!files.Decode(argv[1], quiet)) {
    std::fprintf(stderr, "csv_bench: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString output = QString::fromLocal8Bit(argv[2]);
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const kestrova::WriteResult r = kestrova::WriteCsvFile(store.Records(), QLocale::c(), output);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!r) {
      std::fprintf(stderr, "csv_bench: %s: %s\n", argv[2], qUtf8Printable(r.error));
      return 1;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("records %zu bytes %lld median %.4f min %.4f\n", store.Records().Type1Count(),
              static_cast<long long>(QFileInfo(output).size()), seconds[seconds.size() / 2], seconds.front());
  return 0;
}
