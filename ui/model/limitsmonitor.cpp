/*
 * Holds the limits in force, an AlarmTracker built from them and the session's acknowledgements,
 * all judged against the shared record store. Load and SetLimits replace the limits and Rejudge
 * every record. Update judges only the records counted past seen_, and Restart drops that state
 * when a new run begins. Passes, alarms per pass and one channel's statistics are cached until
 * Stale marks them out of date. Acknowledgements are keyed by channel, first record and stamp, so
 * they carry over to the episodes of a new tracker.
 */
#include "ui/model/limitsmonitor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <set>
#include <utility>

#include "files/limitspath.h"
#include "files/nativepath.h"
#include "limits/columns.h"
#include "present/cp1252.h"
#include "present/format.h"
#include "present/recordtexts.h"

namespace kestrova {

namespace {

const std::vector<AlarmEpisode> NoEpisodes;

QString Number(double value) {
  // C locale without group separators and with 10 significant digits: 1234.5 reads "1234.5", not
  // "1,234.5".
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::OmitGroupSeparator);
  return c.toString(value, 'g', 10);
}

}  // namespace

LimitsMonitor::LimitsMonitor(const RecordStore& store, QObject* parent) : QObject(parent), store_(store) {}

LimitsMonitor::~LimitsMonitor() = default;

QString LimitsMonitor::Load(const QString& path) {
  const LimitsParse parsed = LoadLimits(path);
  if (!parsed.limits) return LimitsErrorText(parsed.error, path);
  SetLimits(*parsed.limits, path);
  return {};
}

void LimitsMonitor::SetLimits(const LimitSet& limits, const QString& path) {
  limits_ = limits;
  path_ = path;
  Rejudge();
  emit limitsChanged();
}

QString LimitsMonitor::TitleSuffix() const {
  return limits_ ? QStringLiteral(" \u2014 limits: ") + QFileInfo(path_).fileName() : QString();
}

QString LimitsMonitor::LimitsText(int channel) const {
  const ChannelLimits* l = For(channel);
  if (!l) return {};
  const QString unit = Unit(channel);
  QStringList parts;
  auto add = [&](const char* name, const std::optional<double>& v) {
    // The unit follows after a space only when it is not empty, for example "red high 50 V".
    if (v) parts << QStringLiteral("%1 %2%3").arg(QLatin1String(name), Number(*v), unit.isEmpty() ? "" : ' ' + unit);
  };
  add("red low", l->redLow);
  add("yellow low", l->yellowLow);
  add("yellow high", l->yellowHigh);
  add("red high", l->redHigh);
  QString text = QStringLiteral("Limits: ") + parts.join(QStringLiteral(", "));
  // A persistence of 1 or less is not mentioned.
  if (l->persistence > 1) text += QStringLiteral("; alarm after %1 records in a row").arg(l->persistence);
  if (!l->modes.empty()) {
    QStringList modes;
    for (const int m : l->modes) modes << ModeName(m);
    text += QStringLiteral("; judged in mode ") + modes.join(QStringLiteral(", "));
  }
  return text + QStringLiteral("\n(") + ShownPath(path_) + ':' + QString::number(l->line) + ')';
}

Verdict LimitsMonitor::VerdictAt(int channel, std::size_t record) const {
  const ChannelLimits* l = For(channel);
  const int type = TypeOf(channel);
  // A channel without limits or a record number outside 1 to Count gives a default Verdict.
  if (!l || record < 1 || record > store_.Count(type)) return {};
  return Check(*l, store_.Body(type, record));
}

std::vector<std::uint8_t> LimitsMonitor::Severities(int channel) const {
  const ChannelLimits* l = For(channel);
  if (!l) return {};
  std::vector<std::uint8_t> out(store_.Count(TypeOf(channel)));
  // Records are 1-based, so record i lands in out[i - 1] and the end passed is out.size() + 1.
  ForEachValue(store_, channel, 1, out.size() + 1, [&](std::size_t i, double value, const std::uint8_t* body) {
    // A record whose condition does not hold gets a default Verdict.
    const Verdict v = ConditionHolds(*l, body) ? Evaluate(*l, value) : Verdict{};
    out[i - 1] = static_cast<std::uint8_t>(static_cast<int>(v.severity) | (v.high ? HighBit : 0));
  });
  return out;
}

void LimitsMonitor::Restart() {
  // The limits stay and the tracker starts empty; acks_ is kept for the episodes of the new run.
  if (limits_) tracker_ = std::make_unique<AlarmTracker>(*limits_);
  seen_[0] = seen_[1] = 0;
  Stale();
  emit episodesChanged();
}

void LimitsMonitor::Rejudge() {
  // While running_, the tracker stays empty and seen_ stays 0, so the next Update with records
  // catches up all of them.
  tracker_.reset();
  seen_[0] = seen_[1] = 0;
  if (limits_) tracker_ = std::make_unique<AlarmTracker>(*limits_);
  if (limits_ && !running_) {
    tracker_->CatchUp(store_);
    ApplyAcknowledgements();
    seen_[0] = store_.Count(1);
    seen_[1] = store_.Count(2);
  }
  Stale();
  emit episodesChanged();
}

void LimitsMonitor::ApplyAcknowledgements() {
  if (acks_.empty() || !tracker_) return;
  const auto& episodes = tracker_->Episodes();
  // Only unacknowledged episodes whose channel, first record and stamp match a stored
  // acknowledgement get it.
  for (std::size_t i = episodes.size(); i-- > 0;)
    if (const AlarmEpisode& e = episodes[i]; !e.acknowledged)
      if (const auto it = acks_.find({e.channel, e.firstRecord, e.firstStamp}); it != acks_.end())
        tracker_->Acknowledge(i, it->second);
}

void LimitsMonitor::Update() {
  const std::size_t n1 = store_.Count(1), n2 = store_.Count(2);
  if (n1 == seen_[0] && n2 == seen_[1]) return;
  // Counts that fell mean a new store: Restart, and when it is empty there is nothing to judge
  // yet.
  if (n1 < seen_[0] || n2 < seen_[1]) {  // the store was reset
    Restart();
    if (n1 == 0 && n2 == 0) return;
  }
  seen_[0] = n1;
  seen_[1] = n2;
  Stale();
  // Without limits only the caches go stale.
  if (!tracker_) return;
  const std::size_t before = tracker_->Episodes().size();
  const int opened = tracker_->CatchUp(store_);
  if (opened > 0) ApplyAcknowledgements();
  emit episodesChanged();
  // The message is about the last episode, and it is sent only when something opened and the list
  // did not shrink.
  if (opened <= 0 || tracker_->Episodes().size() < before) return;
  const AlarmEpisode& e = tracker_->Episodes().back();
  QString text = QStringLiteral("Alarm: %1 %2 %3 at #%4 %5")
                     .arg(Caption(e.channel), QLatin1String(SeverityName(e.severity)),
                          QString::fromUtf8(e.worstHigh ? "\u25B2 high" : "\u25BC low"))
                     .arg(e.firstRecord)
                     .arg(FromCp1252(e.firstStamp));
  // Three openings add " (3 new alarms)".
  if (opened > 1) text += QStringLiteral(" (%1 new alarms)").arg(opened);
  emit alarmsOpened(text);
}

const std::vector<AlarmEpisode>& LimitsMonitor::Episodes() const {
  return tracker_ ? tracker_->Episodes() : NoEpisodes;
}

QString LimitsMonitor::UserName() {
  // The first non-empty of USER, LOGNAME and USERNAME.
  for (const char* name : {"USER", "LOGNAME", "USERNAME"})
    if (const QString who = qEnvironmentVariable(name); !who.isEmpty()) return who;
  return QStringLiteral("unknown");
}

void LimitsMonitor::Acknowledge(std::size_t episode) {
  if (!tracker_ || episode >= tracker_->Episodes().size()) return;
  const AlarmEpisode& e = tracker_->Episodes()[episode];
  const Acknowledgement ack =
      e.acknowledged.value_or(Acknowledgement{UserName().toStdString(), QDateTime::currentMSecsSinceEpoch()});
  acks_.emplace(std::make_tuple(e.channel, e.firstRecord, e.firstStamp), ack);
  tracker_->Acknowledge(episode, ack);
  emit episodesChanged();
}

void LimitsMonitor::AcknowledgeAll() {
  if (!tracker_) return;
  const Acknowledgement ack{UserName().toStdString(), QDateTime::currentMSecsSinceEpoch()};
  for (const AlarmEpisode& e : tracker_->Episodes())
    acks_.emplace(std::make_tuple(e.channel, e.firstRecord, e.firstStamp), e.acknowledged.value_or(ack));
  tracker_->AcknowledgeAll(ack);
  emit episodesChanged();
}

void LimitsMonitor::Stale() {
  passesValid_ = false;
  // -1 matches no channel, so the next ChannelStatistics recomputes.
  statsChannel_ = -1;
  emit recordsJudged();
}

const PassList& LimitsMonitor::Passes() {
  if (!passesValid_) {
    passes_ = GroupIntoPasses(store_);
    // Every alarm that opened: those listed, and those acknowledged and
    // gone from the list (of these records: their first stamp still reads so).
    alarmsPerPass_ = kestrova::AlarmsPerPass(passes_, Episodes());
    std::set<std::pair<int, std::size_t>> listed;
    for (const AlarmEpisode& e : Episodes())
      if (e.acknowledged) listed.insert({e.channel, e.firstRecord});
    for (const auto& [key, ack] : acks_) {
      const auto& [channel, first, stamp] = key;
      const int type = TypeOf(channel);
      // Skipped: acknowledgements already counted through a listed episode, and those whose first
      // record is gone or whose stamp differs because the store holds other records. Each
      // remaining one counts in the pass of its first record.
      if (listed.count({channel, first}) || first > store_.Count(type) || store_.Stamp(type, first) != stamp) continue;
      if (const auto p = passes_.PassOf(type, first)) ++alarmsPerPass_[*p];
    }
    passesValid_ = true;
  }
  return passes_;
}

const std::vector<std::size_t>& LimitsMonitor::AlarmsPerPass() {
  Passes();
  return alarmsPerPass_;
}

const std::vector<ChannelStats>& LimitsMonitor::ChannelStatistics(int channel) {
  const PassList& passes = Passes();
  // Statistics are cached for one channel at a time; another channel recomputes them.
  if (statsChannel_ != channel) {
    stats_ = ChannelPassStatistics(store_, passes, limits_ ? *limits_ : LimitSet(), channel);
    statsChannel_ = channel;
  }
  return stats_;
}

std::vector<PassStats> LimitsMonitor::AllStatistics() {
  // Not cached: computed anew on each call.
  return PassStatistics(store_, Passes(), limits_ ? *limits_ : LimitSet());
}

}  // namespace kestrova
