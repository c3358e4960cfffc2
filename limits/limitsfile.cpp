/*
 * Turns the text of a limits file into a LimitSet, stopping at the first error and reporting its
 * line and reason. ParseLimits splits the text into lines, strips comments and keeps one Entry
 * open at a time. A heading finishes the previous entry through Finish and stores it; each setting
 * fills the open entry and records its line, so that duplicates and order errors can name that
 * line. ReadLimitsFile reads at most one byte past MaxLimitsFileBytes and hands the text to
 * ParseLimits, and DescribeLimitsError formats either result for messages.
 */
#include "limits/limitsfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

namespace kestrova {

namespace {

// Upper bound for persistence; a larger value is refused, and the message quotes this number.
constexpr int MaxPersistence = 1000000;

// Strips spaces and tabs from both ends, and a trailing '\r' as well.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lowers A to Z only; every other byte passes unchanged, UTF-8 included, so caption matching
// ignores letter case for ASCII letters alone.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower case, '_' and '-' as spaces, runs of blanks as one space.
std::string NormalName(std::string_view s) {
  std::string n;
  for (char c : Trim(s)) {
    if (c == '_' || c == '-' || c == '\t') c = ' ';
    // Drops leading blanks and any blank that follows another. For example, ' Battery__Voltage '
    // becomes 'battery voltage'.
    if (c == ' ' && (n.empty() || n.back() == ' ')) continue;
    n += Lower(c);
  }
  return n;
}

// Text of the file quoted in a message: printable ASCII kept, the rest as '?'.
std::string Shown(std::string_view s) {
  std::string out = "'";
  // Keeps at most 60 bytes. Any byte outside 0x20 to 0x7E, whether a control byte or non-ASCII,
  // becomes '?', so the quote stays one printable line.
  for (const char c : s.substr(0, 60)) out += c >= 0x20 && c < 0x7F ? c : '?';
  if (s.size() > 60) out += "...";
  return out + "'";
}

std::string Number(double v) {
  char buf[32];
  // to_chars without a format writes the shortest text that reads back as the same double; the
  // string ends where to_chars stopped.
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string ChannelName(int ch) {
  // Channel number and caption for messages; ch must be a valid index into ChannelTable.
  return "channel " + std::to_string(ch) + " (" + std::string(ChannelTable[static_cast<std::size_t>(ch)].caption) + ")";
}

template <class T>
bool ParseWhole(std::string_view s, T& v) {
  if (s.empty()) return false;
  // from_chars accepts a leading '-' but not '+', so one '+' is dropped here. The whole string
  // must be consumed, so '12abc' fails, and so does '7.5' when T is int.
  if (s.front() == '+') s.remove_prefix(1);
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// The channel a heading names, or an error reason.
std::optional<int> HeadingChannel(std::string_view name, std::string& reason) {
  int number = 0;
  // A heading that reads as an integer is always taken as a number, never as a caption. '[35]'
  // gives 35, while '[-1]' fails with the range in the message.
  if (ParseWhole(name, number)) {
    if (number >= 0 && number < ChannelCount) return number;
    reason = "no channel " + std::string(name) + " (channels are 0 to " + std::to_string(ChannelCount - 1) + ")";
    return std::nullopt;
  }
  // Otherwise captions are compared after normalizing, so '[battery_voltage]' matches 'Battery
  // Voltage'. More than one match is refused, and the message names the first two.
  const std::string wanted = NormalName(name);
  std::vector<int> found;
  for (const Channel& c : ChannelTable)
    if (NormalName(c.caption) == wanted) found.push_back(c.number);
  if (found.size() == 1) return found.front();
  if (found.empty())
    reason = "no channel is called " + Shown(name);
  else
    reason = Shown(name) + " names channels " + std::to_string(found[0]) + " and " + std::to_string(found[1]) +
             ": give the number";
  return std::nullopt;
}

// Key order must match KeyNames, the order array in Finish and the slots array in ParseLimits:
// index i in each of them refers to the same setting.
enum Key { RedLow, YellowLow, YellowHigh, RedHigh, Persistence, Mode, KeyCount };
constexpr std::array<std::string_view, KeyCount> KeyNames = {"red low",  "yellow low",  "yellow high",
                                                             "red high", "persistence", "mode"};

// One entry while it is read.
struct Entry {
  ChannelLimits limits;
  // Indexed by Key; it serves both to refuse a repeated setting and to give order errors a line.
  std::array<int, KeyCount> lines{};  // line of each setting, 0 when not given
};

// Checks a finished entry; returns the error or nothing.
std::optional<LimitsError> Finish(const Entry& e) {
  const ChannelLimits& l = e.limits;
  // An entry with only persistence or mode and no threshold is refused, at its heading's line.
  if (!l.redLow && !l.yellowLow && !l.yellowHigh && !l.redHigh)
    return LimitsError{l.line, "no limit given for " + ChannelName(l.channel)};
  // Each pair of given thresholds must stand in the order red low <=
  // yellow low <= yellow high <= red high.
  const std::array<const std::optional<double>*, 4> order = {&l.redLow, &l.yellowLow, &l.yellowHigh, &l.redHigh};
  // Every pair is compared, not only neighbours, because thresholds may be missing: red low 10
  // with red high 5 and no yellow limits is still caught. Equal values pass, and the error takes
  // the later of the two settings' lines.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const auto& a = *order[static_cast<std::size_t>(i)];
      const auto& b = *order[static_cast<std::size_t>(j)];
      if (a && b && *a > *b)
        return LimitsError{std::max(e.lines[static_cast<std::size_t>(i)], e.lines[static_cast<std::size_t>(j)]),
                           std::string(KeyNames[static_cast<std::size_t>(i)]) + " " + Number(*a) + " is above " +
                               std::string(KeyNames[static_cast<std::size_t>(j)]) + " " + Number(*b) + " of " +
                               ChannelName(l.channel)};
    }
  return std::nullopt;
}

}  // namespace

LimitsParse ParseLimits(std::string_view text) {
  // Drops a UTF-8 byte-order mark so that it does not become part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  LimitSet set;
  // Zero means the channel has no heading yet; line numbers start at 1, so any stored line marks
  // the channel as taken.
  std::array<int, ChannelCount> seenOn{};  // heading line of each channel's entry
  // The entry being read. It goes into set only after Finish accepts it, either at the next
  // heading or after the last line.
  std::optional<Entry> entry;
  auto fail = [](int line, std::string reason) { return LimitsParse{std::nullopt, {line, std::move(reason)}}; };

  int lineNo = 0;
  // The lineNo == 0 test makes empty text run the loop once. The loop then breaks on the empty
  // line, and the code after it reports that the file holds no limits.
  while (!text.empty() || lineNo == 0) {
    ++lineNo;
    // A line ends with LF, CR LF or CR alone.
    const std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos)
      text = {};
    else
      text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    // A comment starts at the first '#' or ';' anywhere on the line, even inside a value.
    if (const std::size_t c = line.find_first_of("#;"); c != std::string_view::npos) line = line.substr(0, c);
    line = Trim(line);
    if (line.empty()) {
      if (text.empty()) break;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') return fail(lineNo, "a heading must end with ']'");
      if (entry) {
        // The previous entry is checked before the new heading is looked at, so its errors are
        // reported first.
        if (auto error = Finish(*entry)) return fail(error->line, error->reason);
        set.Set(entry->limits);
      }
      std::string reason;
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name.empty()) return fail(lineNo, "empty heading: name a channel by caption or number");
      const std::optional<int> ch = HeadingChannel(name, reason);
      if (!ch) return fail(lineNo, reason);
      int& seen = seenOn[static_cast<std::size_t>(*ch)];
      // Each channel may have one heading per file, whether it is named by number or by caption;
      // the message points to the first heading.
      if (seen) return fail(lineNo, ChannelName(*ch) + " already has limits on line " + std::to_string(seen));
      seen = lineNo;
      entry.emplace();
      entry->limits.channel = *ch;
      entry->limits.line = lineNo;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail(lineNo, "expected 'setting = value' or a [channel] heading");
    if (!entry) return fail(lineNo, "a setting before the first [channel] heading");
    // The key is normalized like captions, so 'Red_Low' and 'RED  low' are both accepted. Text
    // after the first '=' is the value, with its outer blanks removed.
    const std::string key = NormalName(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    const auto k = std::find(KeyNames.begin(), KeyNames.end(), key);
    if (k == KeyNames.end())
      return fail(lineNo,
                  "unknown setting " + Shown(key) + " (red low, yellow low, yellow high, red high, persistence, mode)");
    const auto keyIndex = static_cast<std::size_t>(k - KeyNames.begin());
    if (entry->lines[keyIndex])
      return fail(lineNo,
                  std::string(*k) + " is given twice (first on line " + std::to_string(entry->lines[keyIndex]) + ")");
    entry->lines[keyIndex] = lineNo;
    ChannelLimits& l = entry->limits;
    if (value.empty()) return fail(lineNo, std::string(*k) + " needs a value");
    switch (static_cast<Key>(keyIndex)) {
      case RedLow:
      case YellowLow:
      case YellowHigh:
      case RedHigh: {
        double v = 0;
        // from_chars would accept 'inf' and 'nan' for a double; isfinite rejects both.
        if (!ParseWhole(value, v) || !std::isfinite(v))
          return fail(lineNo, Shown(value) + " is not a number (write e.g. 7800 or -12.5)");
        // The slot index equals keyIndex because the first four Key values are the thresholds, in
        // this order.
        std::optional<double>* slots[] = {&l.redLow, &l.yellowLow, &l.yellowHigh, &l.redHigh};
        *slots[keyIndex] = v;
        break;
      }
      case Persistence:
        if (!ParseWhole(value, l.persistence) || l.persistence < 1 || l.persistence > MaxPersistence)
          return fail(lineNo, "persistence " + Shown(value) + " must be a whole number from 1 to " +
                                  std::to_string(MaxPersistence));
        break;
      case Mode: {
        // Only a channel carried in the same record type as the mode channel can be judged by
        // ConditionHolds, which reads the mode from that same record body.
        if (TypeOf(l.channel) != TypeOf(ModeChannel))
          return fail(lineNo, ChannelName(l.channel) +
                                  " comes in type-2 records, which carry no mode: a mode condition needs a "
                                  "channel of type-1 records");
        std::string_view rest = value;
        // Reads a comma-separated list: '2, 4' gives modes 2 and 4. An empty item, such as one
        // after a trailing comma, fails as not a number. Repeated numbers are kept.
        while (true) {
          const std::size_t comma = rest.find(',');
          const std::string_view item = Trim(rest.substr(0, comma));
          int mode = 0;
          // The range matches the unsigned byte that ConditionHolds reads the mode from.
          if (!ParseWhole(item, mode) || mode < 0 || mode > 255)
            return fail(lineNo, "mode " + Shown(item) + " must be a Sat Mode number from 0 to 255");
          l.modes.push_back(mode);
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
        break;
      }
      case KeyCount: break;
    }
  }
  if (!entry) return fail(0, "holds no limits: name a channel in a [heading] and give it a limit");
  // The last entry has no heading after it, so it is finished and stored here.
  if (auto error = Finish(*entry)) return fail(error->line, error->reason);
  set.Set(entry->limits);
  return {std::move(set), {}};
}

LimitsParse ReadLimitsFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder is refused before any open is tried. Passing ec keeps is_directory from throwing; if
  // it fails, the open below reports the problem.
  if (std::filesystem::is_directory(path, ec)) return {std::nullopt, {0, "is a folder, not a limits file"}};
  // Cleared so that reason() reports only an errno set by the open or the read; without one, the
  // generic text is used.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  auto reason = [] { return std::string(errno ? std::strerror(errno) : "cannot be read"); };
  if (!in) return {std::nullopt, {0, reason()}};
  // A limits file is a few kilobytes: what goes on past the limit (a device
  // such as /dev/zero, a file named by mistake) is refused once it is read.
  std::string text(MaxLimitsFileBytes + 1, '\0');
  // The buffer holds one byte more than the limit, so a count above MaxLimitsFileBytes shows the
  // file is too large without reading any further.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read sets eof and fail but not bad, so only a real read error stops here.
  if (in.bad()) return {std::nullopt, {0, reason()}};
  // Shrinks the buffer to the bytes actually read.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MaxLimitsFileBytes)
    return {std::nullopt,
            {0, "is larger than " + std::to_string(MaxLimitsFileBytes / 1024) + " KiB: not a limits file"}};
  return ParseLimits(text);
}

std::string DescribeLimitsError(const LimitsError& error, std::string_view path) {
  std::string s(path);
  if (error.line > 0) s += ":" + std::to_string(error.line);
  return s + ": " + error.reason;
}

}  // namespace kestrova
