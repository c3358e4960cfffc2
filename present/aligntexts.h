// "Align by time": which record each block shows, and the small label that
// names its stamp's time and its age relative to the other block.
#pragma once

#include <QLocale>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "telemetry/passes.h"
#include "telemetry/records.h"
#include "telemetry/timeindex.h"

namespace kestrova {

// The records (1-based, 0: none) the two blocks show, index 0 for type 1.
// Record `shown` of `type` is the operator's; the other block shows its own
// type's latest record at or before that record's time, or, while `newest`
// (following a live pass), the newest record of each type.
std::array<std::size_t, 2> AlignedRecords(const RecordStore& store, const std::array<const StampTimeIndex*, 2>& times,
                                          int type, std::size_t shown, bool newest);

// How far `ms` lies from `otherMs`: "3 s earlier", "2 min 5 s later",
// "1 h 20 min earlier", "3 d 4 h later", "same time".
QString AgeText(std::int64_t ms, std::int64_t otherMs);

// The label of the block of `type` showing `record` (0: none) whose time is
// `ms`, beside the other block's record time `otherMs`, in two lines at
// most: "type-2: 13 Dec 2026 14:24:58\n3 s earlier" (", another pass"
// after the age when `otherPass`), "type-2: 13 Dec 2026 14:24:58",
// "type-2: stamp is not a time", "type-2: none at or before\n13 Dec 2026
// 14:25:01", "type-2: none".
QString AlignedBlockText(int type, std::size_t record, std::optional<std::int64_t> ms,
                         std::optional<std::int64_t> otherMs, bool otherPass = false);

// The record (1-based) of `newType` to show once a channel of that type is
// selected while record `record` of the other type is shown. Aligned, the
// moment stays: the record that type's block shows (`shown`, index 0 for
// type 1; its first record when it shows none). Otherwise the same record
// number, which pairs the two blocks as the report does.
std::size_t RecordAfterTypeChange(bool aligned, const std::array<std::size_t, 2>& shown, int newType,
                                  std::size_t record, std::size_t newCount);

// With "Align by time" off both blocks show one record number; when those
// two records' times lie more than this apart, each block names its own.
inline constexpr std::int64_t OwnTimeLabelMs = 60 * 1000;
bool BlocksNeedOwnTimes(std::optional<std::int64_t> type1Ms, std::optional<std::int64_t> type2Ms);

// Whether times `a` and `b` lie in one pass: the records of both types
// (`times`) between them leave no gap that starts a new pass
// (telemetry/passes.h).
bool InOnePass(const std::array<const StampTimeIndex*, 2>& times, std::int64_t a, std::int64_t b);

// "stamps go back in time at 2 places" (`places` > 0).
QString StampsGoBackText(std::size_t places, const QLocale& locale);

}  // namespace kestrova
