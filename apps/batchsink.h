// kestrova-decode's exports as a sink of the decoding run: the counts, the
// CSV and JSON Lines written as records arrive, and the one record the report
// shows. Nothing else of the run is held, whatever the capture's size.
// Without JSON Lines (which number the records and carry their stamps), a
// file may be decoded as two halves on two cores: the later half counts on
// its own, spools its CSV lines and keeps its first records for the report,
// and joins in order.
#pragma once

#include <QIODevice>
#include <QLocale>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/csv.h"
#include "files/jsonl.h"
#include "files/recordspool.h"
#include "files/spool.h"
#include "present/recordtexts.h"
#include "telemetry/channels.h"
#include "telemetry/recordsink.h"

namespace kestrova {

class BatchSink final : public SplitSink {
 public:
  // The CSV goes to `csv`, its header at once; JSON Lines of type-1 records
  // go to `json` as they arrive; type-2 records wait in a spool as their
  // bodies and stamps (files/recordspool.h) and their lines are written by
  // FinishJson (type-1 records come first). `reportRecord` > 0 keeps that
  // record of each type for ReportTexts. Null devices: no such export.
  // With `limits`, JSON Lines carry each channel's severity; with
  // `jsonTwoThreads`, their lines are written on two threads
  // (files/jsonl.h).
  BatchSink(QIODevice* csv, const QLocale& locale, QIODevice* json, std::size_t reportRecord,
            const LimitSet* limits = nullptr, bool jsonTwoThreads = false);
  ~BatchSink() override;

  // Only JSON Lines carry stamps.
  void StampChanged(std::string_view stamp) override {
    if (json_) {
      stamp_.assign(stamp);
      type2Stamped_ = false;
    }
  }
  void Type1(const std::uint8_t* body) override;
  void Type2(const std::uint8_t* body) override;

  bool CanSplit() const override;
  std::unique_ptr<SplitSink> LaterHalf() const override;
  void JoinLater(SplitSink& later) override;

  // Whether the exports were written so far (a failed one stays failed).
  bool CsvOk() const { return csvOk_; }
  // Why the CSV failed when a later half's spool did (else empty: the
  // device's errorString() says why).
  const QString& CsvError() const { return csvError_; }
  bool JsonOk() const { return jsonOk_; }
  // Ends the exports: the CSV's last lines, then the type-2 records' JSON
  // Lines after the type-1 records'. On failure the reason is in the
  // device's errorString() or in SpoolError().
  bool FinishCsv();
  bool FinishJson();
  const QString& SpoolError() const { return type2Spool_ ? type2Spool_->Error() : noError_; }

  // The report's value texts of the kept record.
  ChannelTexts ReportTexts(const QLocale& locale) const;

  std::uint64_t Type1Count() const { return type1_; }
  std::uint64_t Type2Count() const { return type2_; }

 private:
  // Records of a later half kept for the report, up to this number.
  static constexpr std::size_t MaxKeptForSplit = 1 << 16;

  std::uint64_t type1_ = 0, type2_ = 0;
  std::string stamp_;  // Windows-1252
  QLocale locale_;
  std::unique_ptr<CsvWriter> csv_;
  QIODevice* csvOut_ = nullptr;
  bool csvOk_ = true;
  QString csvError_;
  std::unique_ptr<Spool> laterCsv_;  // a later half's CSV lines
  std::unique_ptr<JsonLinesWriter> json_;
  std::unique_ptr<RecordSpool> type2Spool_;
  bool type2Stamped_ = false;  // whether the spool has the current stamp
  QIODevice* jsonOut_ = nullptr;
  bool jsonOk_ = true;
  std::size_t reportRecord_ = 0;
  std::optional<std::array<std::uint8_t, Type1BodyLen>> report1_;
  std::optional<std::array<std::uint8_t, Type2BodyLen>> report2_;
  // A later half keeps its first `keepFirst_` bodies of each type, one of
  // which may be the report's record once the earlier half's counts are known.
  std::size_t keepFirst_ = 0;
  std::vector<std::array<std::uint8_t, Type1BodyLen>> first1_;
  std::vector<std::array<std::uint8_t, Type2BodyLen>> first2_;
  QString noError_;
};

}  // namespace kestrova
