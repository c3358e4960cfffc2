// A decoding run into a record store, as the window holds one.
#pragma once

#include <filesystem>

#include "telemetry/decode.h"
#include "telemetry/filerun.h"
#include "telemetry/storesink.h"

namespace kestrova::testing {

struct StoreRun {
  StoreSink sink;
  Decoder decoder{sink};
  FileRun files{decoder};

  void StartRun() {
    sink.Reset();
    decoder.StartRun();
  }
  bool Decode(const std::filesystem::path& path, DecodeObserver& observer) { return files.Decode(path, observer); }
  const RecordStore& Records() const { return sink.Records(); }
};

}  // namespace kestrova::testing
