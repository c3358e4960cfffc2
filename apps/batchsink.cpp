#include "apps/batchsink.h"

#include <cstring>

namespace kestrova {

BatchSink::BatchSink(QIODevice* csv, const QLocale& locale, QIODevice* json, std::size_t reportRecord,
                     const LimitSet* limits)
    : jsonOut_(json), reportRecord_(reportRecord) {
  if (csv) {
    csv_ = std::make_unique<CsvWriter>(locale, *csv);
    csvOk_ = csv_->Header();
  }
  if (json) {
    json_ = std::make_unique<JsonLinesWriter>(*json, limits);
    type2Json_ = std::make_unique<Type2Json>(limits);
    jsonOk_ = type2Json_->spool.Ok();
  }
}

BatchSink::~BatchSink() = default;

void BatchSink::Type1(const std::uint8_t* body) {
  ++type1_;
  if (csv_ && csvOk_) csvOk_ = csv_->Add(body);
  if (json_ && jsonOk_) jsonOk_ = json_->Add(1, type1_, stamp_, body);
  if (type1_ == reportRecord_) std::memcpy(report1_.emplace().data(), body, Type1BodyLen);
}

void BatchSink::Type2(const std::uint8_t* body) {
  ++type2_;
  if (json_ && jsonOk_) jsonOk_ = type2Json_->writer.Add(2, type2_, stamp_, body);
  if (type2_ == reportRecord_) std::memcpy(report2_.emplace().data(), body, Type2BodyLen);
}

bool BatchSink::FinishCsv() {
  if (csv_ && csvOk_) csvOk_ = csv_->Finish();
  return csvOk_;
}

bool BatchSink::FinishJson() {
  if (json_ && jsonOk_) jsonOk_ = json_->Finish() && type2Json_->writer.Finish() && type2Json_->spool.CopyTo(*jsonOut_);
  return jsonOk_;
}

ChannelTexts BatchSink::ReportTexts(const QLocale& locale) const {
  return RecordTexts(report1_ ? report1_->data() : nullptr, report2_ ? report2_->data() : nullptr, locale);
}

}  // namespace kestrova
