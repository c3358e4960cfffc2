// Load for kestrova-serve: N simulated stations, each forwarding the
// satellite's frames over its own connection, one request after the other,
// for a fixed time. The stations hear the same transmissions (frame i at
// 250 ms steps, each station a few ms later than the one before), so most
// frames reach the server from every station: one new frame and N - 1 more
// receptions of it. Prints requests per second by outcome and the latency
// per request (p50, p99); with --captures DIR also writes, per station, a
// capture file of exactly the frames the server took from it, to compare
// with importing them.
//
//   serve_load URL STATIONS SECONDS [--captures DIR]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/capturewriter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t FirstMs = 1797150667000;  // 2026-12-13 08:31:07 UTC

std::string Hex(const kestrova::gen::Bytes& b, std::size_t from) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = from; i < b.size(); ++i) {
    out += Digits[b[i] >> 4];
    out += Digits[b[i] & 15];
  }
  return out;
}

std::string Iso(std::int64_t ms) {
  const std::string s = kestrova::gen::StampText(ms / 1000, static_cast<int>(ms % 1000));  // "... UTC"
  return s.substr(0, 10) + "T" + s.substr(11, 12) + "Z";
}

struct StationResult {
  std::vector<double> latencyMs;
  std::uint64_t ok = 0, busy = 0, other = 0;
  std::string capture;  // KISS: the frames taken, each after its stamp
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: serve_load URL STATIONS SECONDS [--captures DIR]\n");
    return 2;
  }
  const std::string url = argv[1];
  const int stations = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  const std::string captures = argc >= 6 && std::string(argv[4]) == "--captures" ? argv[5] : "";
  std::vector<StationResult> results(static_cast<std::size_t>(stations));
  const auto end = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int s = 0; s < stations; ++s)
    threads.emplace_back([&, s] {
      StationResult& r = results[static_cast<std::size_t>(s)];
      httplib::Client client(url);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(60, 0);
      const std::string source = "BENCH" + std::to_string(s);
      for (std::uint32_t i = 0; Clock::now() < end; ++i) {
        kestrova::gen::Type1Raw raw;
        raw.errorsObc = i;
        const auto body = kestrova::gen::EncodeType1(raw);
        const kestrova::gen::Bytes frame = kestrova::gen::DataFrame("QX7ZRV", 1, body.data(), body.size(), 0x60);
        const std::int64_t ms = FirstMs + std::int64_t{i} * 250 + s * 7;
        const httplib::Params form = {{"noradID", "99999"},     {"source", source},     {"timestamp", Iso(ms)},
                                      {"frame", Hex(frame, 1)}, {"locator", "longLat"}, {"longitude", "8.95564E"},
                                      {"latitude", "49.73145N"}};
        const auto start = Clock::now();
        const httplib::Result res = client.Post("/", form);
        r.latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!res) {
          std::fprintf(stderr, "serve_load: station %d, request %u: %s\n", s, i,
                       httplib::to_string(res.error()).c_str());
          failed = true;
          return;
        }
        if (res->status == 200) {
          ++r.ok;
          if (!captures.empty()) {
            kestrova::gen::AppendKiss(r.capture, kestrova::gen::MetadataFrame(
                                                     kestrova::gen::StampText(ms / 1000, static_cast<int>(ms % 1000))));
            kestrova::gen::AppendKiss(r.capture, frame);
          }
        } else if (res->status == 503 || res->status == 429) {
          ++r.busy;
          --i;  // sent again, as a forwarder does
        } else {
          ++r.other;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  if (failed) std::fprintf(stderr, "serve_load: a connection failed\n");
  std::vector<double> all;
  std::uint64_t ok = 0, busy = 0, other = 0;
  for (std::size_t s = 0; s < results.size(); ++s) {
    const StationResult& r = results[s];
    all.insert(all.end(), r.latencyMs.begin(), r.latencyMs.end());
    ok += r.ok;
    busy += r.busy;
    other += r.other;
    if (!captures.empty())
      std::ofstream(captures + "/BENCH" + std::to_string(s) + ".kss", std::ios::binary) << r.capture;
  }
  std::sort(all.begin(), all.end());
  auto pct = [&all](double p) {
    return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * static_cast<double>(all.size() - 1))];
  };
  std::printf(
      "stations %d, %.0f s: %llu archived (%.0f/s), %llu refused busy, %llu other; latency p50 %.2f ms, p99 %.2f ms\n",
      stations, seconds, static_cast<unsigned long long>(ok), static_cast<double>(ok) / seconds,
      static_cast<unsigned long long>(busy), static_cast<unsigned long long>(other), pct(0.5), pct(0.99));
  return failed || other > 0 ? 1 : 0;
}
