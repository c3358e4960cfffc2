/*
 * Feeds each decoded record to the CSV writer and to JSON Lines: type-1 lines are written at once,
 * while type-2 bodies wait in a spool with their stamps until FinishJson writes them. Each type is
 * counted, and the body whose count equals reportRecord_ is copied for ReportTexts. For a split
 * run, LaterHalf builds a sink that spools its CSV and keeps its first bodies. JoinLater appends
 * that spool after this half's CSV, takes the report's record from the kept bodies and adds the
 * counts.
 */
#include "apps/batchsink.h"

#include <cstring>

namespace kestrova {

BatchSink::BatchSink(QIODevice* csv, const QLocale& locale, QIODevice* json, std::size_t reportRecord,
                     const LimitSet* limits, bool jsonTwoThreads)
    : locale_(locale), csvOut_(csv), jsonOut_(json), reportRecord_(reportRecord) {
  if (csv) {
    csv_ = std::make_unique<CsvWriter>(locale, *csv);
    csvOk_ = csv_->Header();
  }
  if (json) {
    json_ = std::make_unique<JsonLinesWriter>(*json, limits, jsonTwoThreads);
    type2Spool_ = std::make_unique<RecordSpool>(Type2BodyLen);
    jsonOk_ = type2Spool_->Ok();
  }
}

BatchSink::~BatchSink() = default;

void BatchSink::Type1(const std::uint8_t* body) {
  ++type1_;
  if (csv_ && csvOk_) csvOk_ = csv_->Add(body);
  if (json_ && jsonOk_) jsonOk_ = json_->Add(1, type1_, stamp_, body);
  // Counts start at 1, so a reportRecord_ of 0 never matches; keepFirst_ is 0 except in a later
  // half.
  if (type1_ == reportRecord_) std::memcpy(report1_.emplace().data(), body, Type1BodyLen);
  if (type1_ <= keepFirst_) std::memcpy(first1_.emplace_back().data(), body, Type1BodyLen);
}

void BatchSink::Type2(const std::uint8_t* body) {
  ++type2_;
  if (json_ && jsonOk_) {
    // The stamp goes into the spool once per StampChanged, just before the first type-2 body under
    // it.
    if (!type2Stamped_) {
      type2Spool_->Stamp(stamp_);
      type2Stamped_ = true;
    }
    type2Spool_->Add(body);
    jsonOk_ = type2Spool_->Ok();
  }
  if (type2_ == reportRecord_) std::memcpy(report2_.emplace().data(), body, Type2BodyLen);
  if (type2_ <= keepFirst_) std::memcpy(first2_.emplace_back().data(), body, Type2BodyLen);
}

bool BatchSink::CanSplit() const { return !json_ && reportRecord_ <= MaxKeptForSplit; }

std::unique_ptr<SplitSink> BatchSink::LaterHalf() const {
  auto later = std::make_unique<BatchSink>(nullptr, locale_, nullptr, 0);
  if (csv_) {
    later->laterCsv_ = std::make_unique<Spool>();
    later->csvOk_ = later->laterCsv_->Ok();
    if (later->csvOk_) later->csv_ = std::make_unique<CsvWriter>(locale_, later->laterCsv_->Device());
  }
  // The later half keeps as many bodies as the report's record number, since the earlier half may
  // end before that record.
  later->keepFirst_ = reportRecord_;
  return later;
}

void BatchSink::JoinLater(SplitSink& laterSink) {
  auto& later = static_cast<BatchSink&>(laterSink);
  if (csv_ && csvOk_) {
    // The later half's lines follow this half's, header and all.
    Spool& spool = *later.laterCsv_;
    if (!later.csvOk_ || !later.csv_->Finish()) {
      csvOk_ = false;
      csvError_ = spool.Error().isEmpty() ? spool.Device().errorString() : spool.Error();
    } else {
      csvOk_ = csv_->Finish() && spool.CopyTo(*csvOut_);
      if (!csvOk_) csvError_ = spool.Error();  // empty unless reading the spool failed
    }
  }
  const auto keep = [this](auto& report, std::uint64_t done, const auto& first) {
    // Example: reportRecord_ 10 and this half counted 7 records, so the later half's third kept
    // body (index 2) is record 10.
    if (!report && reportRecord_ > done && reportRecord_ - done <= first.size())
      report = first[static_cast<std::size_t>(reportRecord_ - done - 1)];
  };
  keep(report1_, type1_, later.first1_);
  keep(report2_, type2_, later.first2_);
  type1_ += later.type1_;
  type2_ += later.type2_;
}

bool BatchSink::FinishCsv() {
  if (csv_ && csvOk_) csvOk_ = csv_->Finish();
  return csvOk_;
}

bool BatchSink::FinishJson() {
  if (!json_ || !jsonOk_) return jsonOk_;
  std::uint64_t index = 0;
  // Type-2 lines are numbered from 1 here, after every type-1 line has been written.
  jsonOk_ = type2Spool_->ReadBack([&](std::string_view stamp, const std::uint8_t* body) {
    return json_->Add(2, ++index, stamp, body);
  }) && json_->Finish();
  return jsonOk_;
}

ChannelTexts BatchSink::ReportTexts(const QLocale& locale) const {
  return RecordTexts(report1_ ? report1_->data() : nullptr, report2_ ? report2_->data() : nullptr, locale);
}

}  // namespace kestrova
