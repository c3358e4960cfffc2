#include "telemetry/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/capture_builder.h"
#include "support/golden_record.h"
#include "support/store_run.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace kestrova::testing;

struct Recorder : DecodeObserver {
  std::vector<std::string> failed, ended, beacons;
  std::vector<std::uint32_t> lengths;
  bool wantLengths = true;
  bool WantsFrameLengths() const override { return wantLengths; }
  void FramesListed(std::span<const std::uint32_t> lens) override {
    lengths.insert(lengths.end(), lens.begin(), lens.end());
  }
  void FileFailed(const std::string& path, const std::string& reason) override {
    failed.push_back(path + ": " + reason);
  }
  void EndOfFile(const std::string& path) override { ended.push_back(path); }
  void BeaconChanged(std::string_view text) override { beacons.emplace_back(text); }
  bool wantBeacons = false;
  std::vector<std::string> received;  // "stamp|text" of every beacon
  bool WantsBeacons() const override { return wantBeacons; }
  void BeaconReceived(std::string_view stamp, std::string_view text) override {
    received.push_back(std::string(stamp) + "|" + std::string(text));
  }
};

class DecodeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrova-decode-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path File(const std::string& name, const Bytes& bytes) {
    fs::path p = dir_ / name;
    WriteFile(p, bytes);
    return p;
  }
  // Type-1 frame whose channel 11 (position 47) holds `v`.
  static Bytes T1(std::uint16_t v) {
    Bytes body;
    Put(body, 47, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    return Type1(body);
  }
  static Bytes T2(std::uint16_t v) {
    Bytes body;
    Put(body, 19, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    return Type2(body);
  }
  fs::path dir_;
  StoreRun run_;
  Recorder observer_;
};

TEST_F(DecodeRun, CountsRecordsOfBothTypesWithTheirStamps) {
  const auto path = File("a.kss", Concat({T1(1), Metadata("S1;x;y"), T1(2), T2(10), Beacon("hello"),
                                          Type1({}, "DL1ABC"), T1(3), Metadata("S2"), T2(20)}));
  run_.StartRun();
  EXPECT_TRUE(run_.Decode(path, observer_));
  const RecordStore& r = run_.Records();
  ASSERT_EQ(r.Type1Count(), 3u);
  ASSERT_EQ(r.Type2Count(), 2u);
  EXPECT_EQ(r.Value(11, 1), 1);
  EXPECT_EQ(r.Value(11, 3), 3);
  EXPECT_EQ(r.Value(33, 2), 20);
  EXPECT_EQ(r.Stamp(1, 1), "");  // before any metadata record
  EXPECT_EQ(r.Stamp(1, 2), "S1");
  EXPECT_EQ(r.Stamp(2, 1), "S1");
  EXPECT_EQ(r.Stamp(2, 2), "S2");
  EXPECT_EQ(run_.decoder.Beacon(), "hello");
  EXPECT_EQ(observer_.beacons, std::vector<std::string>{"hello"});
  EXPECT_EQ(run_.decoder.CurrentStamp(), "S2");
  EXPECT_EQ(run_.files.CurrentFile(), path.string());
  EXPECT_EQ(observer_.lengths, (std::vector<std::uint32_t>{89, 8, 89, 35, 24, 89, 89, 4, 35}));
  EXPECT_EQ(observer_.ended, std::vector<std::string>{path.string()});
}

// Every beacon of a block is listed with its stamp (not only the block's
// last one), and the frames that are not the satellite's are counted: other
// stations, unknown types, wrong lengths, a frame cut off by the end.
TEST_F(DecodeRun, ListsEveryBeaconAndCountsOtherFrames) {
  Bytes cut = Type1();
  cut.pop_back();  // no closing FEND
  const auto path = File(
      "b.kss", Concat({Metadata("S1"), Beacon("one"), Type1({}, "DL1ABC"), Beacon("two"), Metadata("S2"), Beacon("two"),
                       KissFrame(Ax25("QX7ZRV", 0, 7, Bytes(10))), KissFrame(Bytes(5)), T1(1), cut}));
  observer_.wantBeacons = true;
  run_.StartRun();
  ASSERT_TRUE(run_.Decode(path, observer_));
  EXPECT_EQ(observer_.received, (std::vector<std::string>{"S1|one", "S1|two", "S2|two"}));
  EXPECT_EQ(observer_.beacons, std::vector<std::string>{"two"});  // the last beacon of the block
  EXPECT_EQ(run_.decoder.OtherFrames(), 4u);
  run_.StartRun();  // a new run counts anew
  EXPECT_EQ(run_.decoder.OtherFrames(), 0u);
}

TEST_F(DecodeRun, RecordsCarryEveryChannelOfTheirTypeAndAHexLine) {
  Bytes body;
  Put(body, 19, {0x0A, 0xFF, 0xC0, 0xDB});  // escaped in the file
  run_.Decode(File("a.kss", Type1(body)), observer_);
  const RecordStore& store = run_.Records();
  std::string hex = "89: 0A FF C0 DB ";
  for (int i = 4; i < 70; ++i) hex += "00 ";
  EXPECT_EQ(store.HexLine(1), hex);
  EXPECT_EQ(store.Value(0, 1), 0x0AFFC0);
  EXPECT_EQ(store.Type2Count(), 0u);
}

TEST_F(DecodeRun, FilesOfOneRunAccumulateAndANewRunStartsAgain) {
  const auto a = File("a.kss", Concat({Metadata("A"), T1(1), T1(2), T1(3)}));
  const auto b = File("b.kss", Concat({T1(4), T1(5), T1(6), T1(7)}));
  run_.StartRun();
  run_.Decode(a, observer_);
  run_.Decode(b, observer_);
  ASSERT_EQ(run_.Records().Type1Count(), 7u);
  for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(run_.Records().Value(11, i), double(i));
  EXPECT_EQ(run_.Records().Stamp(1, 5), "A");  // the stamp carries over to the next file
  EXPECT_EQ(run_.files.CurrentFile(), b.string());

  run_.StartRun();
  run_.Decode(b, observer_);
  EXPECT_EQ(run_.Records().Type1Count(), 4u);
  EXPECT_EQ(run_.Records().Value(11, 1), 4);
  EXPECT_EQ(observer_.lengths.size(), 12u);  // every file's frames are listed
}

TEST_F(DecodeRun, LastFrameIsDecodedOnlyWhenComplete) {
  Bytes cut = T1(9);
  cut.pop_back();
  run_.Decode(File("a.kss", Concat({T1(1), cut})), observer_);
  EXPECT_EQ(run_.Records().Type1Count(), 1u);
  EXPECT_EQ(observer_.lengths.size(), 2u);  // the cut-off frame is listed
}

TEST_F(DecodeRun, UnreadableFilesAreReportedAndTheRunGoesOn) {
  const auto good = File("good.kss", T1(1));
  Recorder obs;
  run_.StartRun();
  EXPECT_FALSE(run_.Decode(dir_ / "missing.kss", obs));
  EXPECT_FALSE(run_.Decode(dir_, obs));  // a folder cannot be read as a capture
  EXPECT_TRUE(run_.Decode(good, obs));
  ASSERT_EQ(obs.failed.size(), 2u);
  EXPECT_EQ(obs.failed[0], (dir_ / "missing.kss").string() + ": No such file or directory");
  EXPECT_EQ(obs.failed[1], dir_.string() + ": Is a directory");
  EXPECT_EQ(obs.ended.size(), 3u);  // every file ends with a refresh
  EXPECT_EQ(run_.Records().Type1Count(), 1u);
}

TEST_F(DecodeRun, FramesAcrossBlockBoundariesAndNoRecordCap) {
  // Enough frames to span several read blocks and pass any fixed table size.
  Bytes bytes;
  const std::size_t n = std::max<std::size_t>(3 * Decoder::BlockSize / 91, 10000) + 7;
  for (std::size_t i = 0; i < n; ++i) {
    const Bytes f = T1(static_cast<std::uint16_t>(i));
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  ASSERT_GT(n, 10000u);
  run_.Decode(File("big.kss", bytes), observer_);
  ASSERT_EQ(run_.Records().Type1Count(), n);
  for (std::size_t i = 1; i <= n; ++i)
    ASSERT_EQ(run_.Records().Value(11, i), double(static_cast<std::uint16_t>(i - 1))) << i;
}

TEST_F(DecodeRun, AbandonedFileStopsAtTheNextBlock) {
  struct Quitter : Recorder {
    bool Progress(std::uint64_t, std::uint64_t) override { return false; }
  } quitter;
  Bytes bytes;
  const Bytes f = T1(1);
  for (int i = 0; i < 10000; ++i) bytes.insert(bytes.end(), f.begin(), f.end());
  run_.Decode(File("big.kss", bytes), quitter);
  // Only the frames complete within the first block; the cut one is dropped.
  EXPECT_EQ(run_.Records().Type1Count(), Decoder::BlockSize / f.size());
  EXPECT_EQ(quitter.ended.size(), 1u);
}

TEST_F(DecodeRun, InputFedInPiecesDecodesAsAFile) {
  Bytes cut = T1(9);
  cut.pop_back();
  const Bytes bytes = Concat({Metadata("S1"), T1(1), Beacon("b"), T2(2), Metadata("S2"), T1(3), cut});
  run_.Decode(File("a.kss", bytes), observer_);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
    StoreRun fed;
    Recorder obs;
    for (std::size_t i = 0; i < bytes.size(); i += piece)
      fed.decoder.FeedBlock(bytes.data() + i, std::min(piece, bytes.size() - i), obs);
    EXPECT_EQ(obs.lengths.size(), 6u) << piece;  // the cut-off frame only once the input ends
    fed.decoder.FinishInput(obs);
    EXPECT_EQ(obs.lengths, observer_.lengths) << piece;
    EXPECT_EQ(fed.Records().Type1Count(), 2u);
    EXPECT_EQ(fed.Records().Stamp(1, 2), "S2");
    EXPECT_EQ(obs.beacons, std::vector<std::string>{"b"});
  }
}

// A large file is split at a FEND and its halves decoded on two cores; the
// joined result must equal decoding it in one piece, wherever the split falls
// (moved along by the leading bytes): inside damaged frames, at a shared
// delimiter, after a dropped escape, with or without stamps and beacons in
// the later half.
TEST_F(DecodeRun, HalvesOnTwoCoresJoinToWhatOnePieceGives) {
  const struct {
    const char* name;
    bool laterMetadata, laterBeacon, sharedFends;
  } cases[] = {{"plain", true, true, false},
               {"no stamp later", false, true, false},
               {"no beacon later", true, false, false},
               {"shared delimiters", true, true, true}};
  for (const auto& c : cases) {
    Bytes bytes;
    std::uint32_t rnd = 1;
    auto next = [&rnd] { return (rnd = rnd * 1664525u + 1013904223u) >> 16; };
    auto add = [&](Bytes f) {
      if (c.sharedFends && !bytes.empty() && bytes.back() == 0xC0) f.erase(f.begin());
      bytes.insert(bytes.end(), f.begin(), f.end());
    };
    const std::size_t target = FileRun::ParallelMinBytes + 300000;
    add(Metadata("S0"));
    add(Beacon("first"));
    while (bytes.size() < target) {
      const bool later = bytes.size() > target / 2 - 2000;
      switch (next() % 9) {
        case 0:
          if (!later || c.laterMetadata) add(Metadata("S" + std::to_string(bytes.size())));
          break;
        case 1:
          if (!later || c.laterBeacon) add(Beacon("b" + std::to_string(bytes.size())));
          break;
        case 2: add(T2(static_cast<std::uint16_t>(next()))); break;
        case 3: bytes.insert(bytes.end(), {0xDB, 0xC0}); break;              // dropped escape before a FEND
        case 4: bytes.insert(bytes.end(), {0x41, 0xDB, 0xDC, 0x42}); break;  // stray bytes with an escape
        case 5: add(Type1({}, "DL1ABC")); break;
        default: add(T1(static_cast<std::uint16_t>(next())));
      }
    }
    for (std::size_t lead = 0; lead < 3; ++lead) {
      SCOPED_TRACE(std::string(c.name) + ", leading bytes " + std::to_string(lead));
      Bytes file(lead, 0x55);
      file.insert(file.end(), bytes.begin(), bytes.end());
      const auto path = File("big.kss", file);
      StoreRun serial, parallel;
      serial.files.AllowSplit(serial.sink, Cores::Serial);
      parallel.files.AllowSplit(parallel.sink, Cores::Split);
      Recorder a, b;
      b.wantLengths = false;  // a frame-length list keeps a run in one piece
      for (StoreRun* d : {&serial, &parallel}) {
        d->StartRun();
        d->Decode(File("before.kss", Concat({Metadata("P"), Beacon("p"), T1(7)})), d == &serial ? a : b);
      }
      EXPECT_TRUE(serial.Decode(path, a));
      EXPECT_TRUE(parallel.Decode(path, b));
      EXPECT_EQ(parallel.decoder.CurrentStamp(), serial.decoder.CurrentStamp());
      EXPECT_EQ(parallel.decoder.Beacon(), serial.decoder.Beacon());
      EXPECT_EQ(b.beacons.back(), serial.decoder.Beacon());
      const RecordStore& x = serial.Records();
      const RecordStore& y = parallel.Records();
      ASSERT_EQ(x.Type1Count(), y.Type1Count());
      ASSERT_EQ(x.Type2Count(), y.Type2Count());
      ASSERT_GT(x.Type1Count(), 5000u);
      for (int type = 1; type <= 2; ++type)
        for (std::size_t i = 1; i <= x.Count(type); ++i) {
          ASSERT_EQ(x.Stamp(type, i), y.Stamp(type, i)) << type << " " << i;
          ASSERT_EQ(0, std::memcmp(x.Body(type, i), y.Body(type, i), type == 1 ? Type1BodyLen : Type2BodyLen));
        }
    }
  }
}

// Any sink that allows it is split (the batch command's counts): counts add,
// and the beacon and the last stamp come from the later half when it has
// them, wherever the split falls. A sink that refuses is decoded in one piece.
TEST_F(DecodeRun, SplitSinksAddUpToOnePiece) {
  struct Halves final : SplitSink {
    CountingSink counts;
    bool splittable = true;
    int joined = 0;
    void StampChanged(std::string_view) override {}
    void Type1(const std::uint8_t* body) override { counts.Type1(body); }
    void Type2(const std::uint8_t* body) override { counts.Type2(body); }
    bool CanSplit() const override { return splittable; }
    std::unique_ptr<SplitSink> LaterHalf() const override { return std::make_unique<Halves>(); }
    void JoinLater(SplitSink& later) override {
      counts.JoinLater(static_cast<Halves&>(later).counts);
      ++joined;
    }
  };
  Bytes bytes;
  for (std::size_t i = 0; bytes.size() < FileRun::ParallelMinBytes + 5000; ++i) {
    const Bytes f = i % 5 == 0      ? T2(static_cast<std::uint16_t>(i))
                    : i % 997 == 0  ? Metadata("S" + std::to_string(i))
                    : i % 1499 == 0 ? Beacon("b" + std::to_string(i))
                                    : T1(static_cast<std::uint16_t>(i));
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  const struct {
    std::size_t lead;
    bool splittable;
    const char* tail;          // after the split: none, a stamp, a beacon
    bool listBeacons = false;  // an observer that lists every beacon keeps the run in one piece
  } cases[] = {{0, true, ""},     {45, true, "m"},   {91, true, "b"},
               {200, true, "mb"}, {45, false, "mb"}, {91, true, "b", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lead) + " " + c.tail);
    Bytes file(c.lead, 0x55);
    file.insert(file.end(), bytes.begin(), bytes.end());
    if (std::strchr(c.tail, 'm')) file = Concat({file, Metadata("LAST")});
    if (std::strchr(c.tail, 'b')) file = Concat({file, Beacon("last")});
    file = Concat({file, T1(1)});
    const auto path = File("big.kss", file);
    CountingSink serialSink;
    Halves splitSink;
    splitSink.splittable = c.splittable;
    Decoder serial(serialSink), split(splitSink);
    FileRun serialRun(serial), splitRun(split);
    splitRun.AllowSplit(splitSink, Cores::Split);
    Recorder a, b;
    a.wantLengths = b.wantLengths = false;
    a.wantBeacons = b.wantBeacons = c.listBeacons;
    EXPECT_TRUE(serialRun.Decode(path, a));
    EXPECT_TRUE(splitRun.Decode(path, b));
    EXPECT_EQ(splitSink.joined, c.splittable && !c.listBeacons ? 1 : 0);
    EXPECT_EQ(b.received, a.received);
    EXPECT_EQ(splitSink.counts.Type1Count(), serialSink.Type1Count());
    EXPECT_EQ(splitSink.counts.Type2Count(), serialSink.Type2Count());
    EXPECT_EQ(split.CurrentStamp(), serial.CurrentStamp());
    EXPECT_EQ(split.Beacon(), serial.Beacon());
    EXPECT_EQ(b.beacons.back(), serial.Beacon());
  }
}

// Every field of both frame types, filled with distinct values and the
// readers' limits, decodes to the value the encoder put there.
TEST_F(DecodeRun, EveryChannelDecodesFromItsOwnField) {
  run_.Decode(File("golden.kss", GoldenCapture()), observer_);
  const RecordStore& store = run_.Records();
  ASSERT_EQ(store.Type1Count(), 1u);
  ASSERT_EQ(store.Type2Count(), 1u);
  const auto expected = GoldenValues();
  for (int ch = 0; ch < ChannelCount; ++ch)
    EXPECT_EQ(store.Value(ch, 1), expected[static_cast<std::size_t>(ch)]) << "channel " << ch;
  EXPECT_EQ(store.Stamp(2, 1), "2026-12-13 08:31:07.123 UTC");
}

}  // namespace
}  // namespace kestrova
