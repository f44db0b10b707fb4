// Game data selection ("BKM" or a Vellicor disk image), identification by
// CRC-32, and reads of the logical file through the image's extents.
#include "machine/game_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/synthetic/synthetic_game_data.h"

namespace {

// The exact text game_data_error returns after any selection that finds nothing. Several tests
// compare against it whole, so a change to the message has to be made here as well.
const std::string no_data_error =
    "No supported game data found. Expected original/BKM or a Vellicor .st image (CRC32 F6E84D7A) in original/.";

// Formats a CRC the way the description and log lines print it: eight upper-case hex digits with
// leading zeros. For example, 0x6703B50F gives "6703B50F".
std::string hex8(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// The buffer is pre-filled with 0xAA and then cut to the count game_data_read returns. A read
// clipped at the end comes back shorter, and a byte the reader counted but never wrote shows as
// 0xAA rather than as zero.
std::vector<u8> read_logical(u64 offset, u64 length) {
  std::vector<u8> out(length, 0xAA);
  out.resize(game_data_read(offset, out.data(), length));
  return out;
}

// Each test gets its own temporary folder, log capture and standard synthetic data. TearDown
// releases the selection so no test sees data chosen by the one before.
class GameData : public ::testing::Test {
 protected:
  void TearDown() override { game_data_release(); }
  temp_dir folder;
  log_capture log;
  synth_game_data data = synth_standard();
};

TEST(GameDataChecksum, Crc32MatchesTheUsualCheckValue) {
  // "123456789" is the standard CRC-32 check input, and an empty input gives 0.
  EXPECT_EQ(game_data_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(game_data_crc32("", 0), 0u);
  // Every byte value once, so every table entry takes part (zlib's value).
  u8 all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<u8>(i);
  EXPECT_EQ(game_data_crc32(all, sizeof all), 0x29058C73u);
}

TEST(GameDataExtents, EveryRunOfTheDiskLayout) {
  // The image's layout as runs: within a run each entry lies $1400 further
  // in the logical file and $2800 further in the image.
  struct run {
    int first, last;
    u32 logical, image, length;
  };
  // Runs must be listed in order and without gaps; the loop asserts that each run starts where the
  // previous one ended. For example, entry 5 lies in run {2,46} with n = 3: logical 0x1400 +
  // 3*0x1400 = 0x5000, and image 0x2800 + 3*0x2800 = 0xA000.
  const run runs[] = {
      {0, 0, 0x400, 0x3FE, 0xE00},       {1, 1, 0x1200, 0x1200, 0x200},     {2, 46, 0x1400, 0x2800, 0x1400},
      {47, 47, 0x39800, 0x70A00, 0xC00}, {48, 48, 0x3A400, 0x73C00, 0x800}, {49, 62, 0x3AC00, 0x75800, 0x1400},
      {63, 63, 0x4C400, 0x98800, 0x800}, {64, 64, 0x4CE00, 0x99200, 0xA00}, {65, 66, 0x4D800, 0x9B000, 0x1400},
      {67, 67, 0x50000, 0x3FE, 0xE00},   {68, 68, 0x50E00, 0x3FE, 0x600},   {69, 80, 0x51400, 0xA2800, 0x1400},
      {81, 81, 0x60400, 0x3FE, 0xE00},   {82, 82, 0x61200, 0x3FE, 0xE00},   {83, 83, 0x62000, 0x3FE, 0xC00},
      {84, 84, 0x62C00, 0x1400, 0xA00},  {85, 85, 0x63600, 0x3FE, 0x200},   {86, 86, 0x63800, 0x1400, 0x600},
      {87, 101, 0x65400, 0x3C00, 0x1400}, {102, 102, 0xC7600, 0x3FE, 0xA00},
  };
  const auto ext = vellicor_extents();
  ASSERT_EQ(ext.size(), 103u);
  int next = 0;
  for (const run& r : runs) {
    // This stops at the first gap or overlap between runs rather than reporting every shifted
    // entry after it.
    ASSERT_EQ(r.first, next);
    for (int i = r.first; i <= r.last; ++i) {
      const u32 n = static_cast<u32>(i - r.first);
      EXPECT_EQ(ext[i].logical, r.logical + n * 0x1400) << i;
      EXPECT_EQ(ext[i].image_offset, r.image + n * 0x2800) << i;
      EXPECT_EQ(ext[i].length, r.length) << i;
    }
    next = r.last + 1;
  }
  // The last run has to end at entry 102, so the runs cover all 103 entries.
  EXPECT_EQ(next, 103);
}

TEST(GameDataExtents, TableHasTheImagesShape) {
  const auto ext = vellicor_extents();
  ASSERT_EQ(ext.size(), 103u);
  u64 mapped = 0;
  for (size_t i = 0; i < ext.size(); ++i) {
    mapped += ext[i].length;
    // The offset is widened to u64 so that offset plus length cannot wrap before it is compared
    // with the image size.
    EXPECT_LE(u64{ext[i].image_offset} + ext[i].length, vellicor_image_size) << i;
    if (i > 0) {
      // Each extent starts at or after the end of the one before in the logical file, so extents
      // never overlap. Gaps between them are allowed, and they read as zeros (see
      // ImageIsReadThroughItsExtents).
      EXPECT_GE(ext[i].logical, ext[i - 1].logical + ext[i - 1].length) << "ascending, apart: " << i;
    }
  }
  // This total is also the "mapped" count printed in the image's log line.
  EXPECT_EQ(mapped, 486912u);
  struct row {
    int index;
    u32 logical, image, length;
  };
  // These spot checks are independent of the run arithmetic above. Entry 46, the last of run
  // {2,46}, is 44 steps in: 0x1400 + 44*0x1400 = 0x38400 and 0x2800 + 44*0x2800 = 0x70800.
  const row rows[] = {
      {0, 0x400, 0x3FE, 0xE00},       {2, 0x1400, 0x2800, 0x1400},    {46, 0x38400, 0x70800, 0x1400},
      {47, 0x39800, 0x70A00, 0xC00},  {62, 0x4B000, 0x96000, 0x1400}, {66, 0x4EC00, 0x9D800, 0x1400},
      {69, 0x51400, 0xA2800, 0x1400}, {80, 0x5F000, 0xBE000, 0x1400}, {86, 0x63800, 0x1400, 0x600},
      {101, 0x76C00, 0x26C00, 0x1400}, {102, 0xC7600, 0x3FE, 0xA00},
  };
  for (const row& r : rows) {
    EXPECT_EQ(ext[r.index].logical, r.logical) << r.index;
    EXPECT_EQ(ext[r.index].image_offset, r.image) << r.index;
    EXPECT_EQ(ext[r.index].length, r.length) << r.index;
  }
}

TEST_F(GameData, BkmIsAcceptedFromTheMinimalSizeOn) {
  struct size_case {
    size_t size;
    int found;
  };
  // These cases sit on either side of the size limit: one byte short is refused and the minimal
  // size is accepted. The synthetic BKM does not have the usual CRC, so an accepted one is always
  // reported as unusual.
  for (const size_case c : {size_case{synth_minimal_size - 1, 0}, size_case{synth_minimal_size, 1}}) {
    const std::vector<u8> bkm = synth_bkm(data, c.size);
    ASSERT_EQ(bkm.size(), c.size);
    ASSERT_TRUE(synth_write(folder / "BKM", bkm));
    EXPECT_EQ(game_data_init(folder.path.c_str()), c.found) << c.size;
    if (c.found) {
      const std::string crc = hex8(game_data_crc32(bkm.data(), bkm.size()));
      // The two spaces before the parenthesis are part of the description format. The same format
      // appears for images.
      EXPECT_EQ(game_data_description(), "BKM  (CRC32 " + crc + ", not the usual one)");
      u32 unusual = 0;
      EXPECT_TRUE(game_data_unusual_bkm(&unusual));
      EXPECT_EQ(hex8(unusual), crc);
      EXPECT_TRUE(log.has("Game data: original/BKM (CRC32 " + crc + "; keeping legacy size-based compatibility)"));
      EXPECT_EQ(game_data_size(), c.size);
    } else {
      // The message carries c.size, so this line holds only while synth_minimal_size - 1 is
      // 392827.
      EXPECT_TRUE(log.has("Game data: original/BKM is too short (392827 bytes)"));
      EXPECT_EQ(game_data_error(), no_data_error);
      EXPECT_EQ(game_data_size(), 0u);
      // After a failed selection the description is empty and the size is 0, not left over from an
      // earlier selection.
      EXPECT_STREQ(game_data_description(), "");
    }
  }
}

// The missing-data screen tells a "BKM" that is too short from none: its
// size is kept until the next selection.
TEST_F(GameData, AShortBkmIsKeptWithItsSize) {
  struct short_case {
    long long size;  // -1: no "BKM"
    long long kept;
  };
  const long long minimal = static_cast<long long>(synth_minimal_size);
  // A BKM below the minimum keeps its size, even at 0 bytes. An accepted BKM and a missing one
  // both give -1.
  for (const short_case c : {short_case{0, 0}, {1000, 1000}, {minimal - 1, minimal - 1}, {minimal, -1}, {-1, -1}}) {
    // Each case starts with no BKM, so a file from the case before cannot be what is selected.
    std::filesystem::remove(folder / "BKM");
    if (c.size >= 0) {
      ASSERT_TRUE(synth_write(folder / "BKM", synth_bkm(data, static_cast<size_t>(c.size))));
    }
    // The result of the selection is ignored here; only the kept short size is under test.
    game_data_init(folder.path.c_str());
    EXPECT_EQ(game_data_short_bkm(), c.kept) << c.size;
  }
}

TEST_F(GameData, UsualBkmHasNoNote) {
  std::vector<u8> bkm = synth_bkm(data);
  // The bytes are changed so the whole file has the usual CRC, and the ASSERT below confirms that
  // the change took.
  synth_force_crc(bkm, bkm_usual_crc);
  ASSERT_EQ(game_data_crc32(bkm.data(), bkm.size()), bkm_usual_crc);
  ASSERT_TRUE(synth_write(folder / "BKM", bkm));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  EXPECT_STREQ(game_data_description(), "BKM  (CRC32 6703B50F)");
  // A usual BKM reports no note, and a null out-pointer is accepted.
  EXPECT_FALSE(game_data_unusual_bkm(nullptr));
  EXPECT_TRUE(log.has("Game data: original/BKM (CRC32 6703B50F)"));
  // A BKM is read as the logical file itself, byte for byte from offset 0.
  EXPECT_EQ(read_logical(0, bkm.size()), bkm);
}

TEST_F(GameData, BkmReadsAreClippedAtItsEnd) {
  const std::vector<u8> bkm = synth_bkm(data, synth_minimal_size);
  ASSERT_TRUE(synth_write(folder / "BKM", bkm));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  // Only 4 bytes remain past this offset, so a request for 100 returns 4.
  EXPECT_EQ(read_logical(synth_minimal_size - 4, 100), std::vector<u8>(bkm.end() - 4, bkm.end()));
  EXPECT_TRUE(read_logical(synth_minimal_size, 10).empty());
  // offset + length would wrap past 2^64 here, so the end check has to be made without adding
  // them.
  EXPECT_TRUE(read_logical(~u64{0} - 2, 10).empty()) << "no overflow of offset + length";
  // A null destination reads nothing.
  EXPECT_EQ(game_data_read(0, nullptr, 10), 0u);
}

TEST_F(GameData, ImageIsFoundWhateverTheCaseOfItsSuffix) {
  const std::vector<u8> image = synth_image(data);
  // data.error explains why the builder could not produce a full-size image.
  ASSERT_EQ(image.size(), vellicor_image_size) << data.error;
  ASSERT_EQ(game_data_crc32(image.data(), image.size()), vellicor_image_crc);
  // The ".st" suffix matches in any case. The description gives the bare file name; the log line
  // gives the full path.
  for (const char* name : {"Brakmoor.ST", "disk.st"}) {
    SCOPED_TRACE(name);
    temp_dir dir;
    ASSERT_TRUE(synth_write(dir / name, image));
    ASSERT_EQ(game_data_init(dir.path.c_str()), 1);
    EXPECT_EQ(game_data_description(), std::string(name) + "  (CRC32 F6E84D7A)");
    EXPECT_TRUE(log.has("Game data: direct Vellicor image " + (dir / name) +
                        " (CRC32 F6E84D7A; 486912/819200 logical bytes mapped)"));
    // For an image the reported size is the logical file's 819200 bytes.
    EXPECT_EQ(game_data_size(), 819200u);
  }
}

TEST_F(GameData, ImageIsReadThroughItsExtents) {
  const std::vector<u8> image = synth_image(data);
  ASSERT_TRUE(synth_write(folder / "game.st", image));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);

  std::vector<u8> expected(8, 0);
  expected.insert(expected.end(), image.begin() + 0x3FE, image.begin() + 0x3FE + 8);
  // Offsets 0x3F8 to 0x3FF come before extent 0's logical start at 0x400, so they read as zeros.
  // From 0x400 the bytes come from image offset 0x3FE.
  EXPECT_EQ(read_logical(0x3F8, 16), expected) << "8 unmapped zeros, then the image from $3FE";

  // Extent 102 spans logical 0xC7600 up to 0xC8000 = 819200. Offset 819199 is therefore 0x9FF into
  // it, at image offset 0x3FE + 0x9FF.
  EXPECT_EQ(read_logical(819199, 10).size(), 1u);
  EXPECT_EQ(read_logical(819199, 10)[0], image[0x3FE + 0x9FF]) << "the last byte of extent 102";
  EXPECT_TRUE(read_logical(819200, 10).empty());

  // The whole logical file equals what the builder meant, and its program
  // block is where the boot state reads it.
  const std::vector<u8> logical = synth_logical_file(data);
  EXPECT_EQ(read_logical(0, 819200), logical);
  const synth_region* head = synth_find(data, "program_head");
  ASSERT_NE(head, nullptr);
  // The program head is expected at 0x5141C, which is 0x1C into the logical range of extent 69.
  EXPECT_EQ(read_logical(0x5141C, head->bytes.size()), head->bytes);
}

TEST_F(GameData, OnlyRegularFilesOfTheImageSizeAreRead) {
  // A pipe named like an image would block a reader for ever, and a file of
  // the wrong size is not worth loading: only the size decides.
  ASSERT_EQ(::mkfifo((folder / "aaa_pipe.st").c_str(), 0600), 0);
  ASSERT_TRUE(synth_write(folder / "bbb_short.st", std::vector<u8>(1000, 7)));
  ASSERT_TRUE(synth_write(folder / "game.st", synth_image(data)));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  EXPECT_EQ(std::string(game_data_description()), "game.st  (CRC32 F6E84D7A)");
}

// Opens a named pipe for writing after a while unless released first, so a
// reader that blocks on it gets an end of file and the test fails instead
// of hanging.
class pipe_unblocker {
 public:
  // thread_ is declared last, so path_, m_, cv_ and done_ are all constructed before run starts on
  // the new thread.
  explicit pipe_unblocker(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
  // done_ is set under the lock before the notify, so run either sees it on waking or finds it set
  // before it waits. join then waits for run to finish.
  ~pipe_unblocker() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    // If released within 3 seconds, run returns without touching the path.
    if (cv_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; })) return;
    // With O_NONBLOCK, opening a FIFO for writing succeeds only if a reader is waiting in open.
    // Closing it at once then gives that reader end of file. With no reader, or on a folder, the
    // open fails and nothing more is done.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  std::string path_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

TEST_F(GameData, BkmThatIsNotARegularFileIsPassedOver) {
  struct odd_case {
    const char* what;
    int (*make)(const char* path);
  };
  const odd_case cases[] = {
      {"named pipe", [](const char* p) { return ::mkfifo(p, 0600); }},
      {"folder", [](const char* p) { return ::mkdir(p, 0700); }},
  };
  const std::vector<u8> image = synth_image(data);
  for (const odd_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    ASSERT_EQ(c.make((dir / "BKM").c_str()), 0);
    ASSERT_TRUE(synth_write(dir / "game.st", image));
    // The unblocker is created before the selection and destroyed at the end of each pass, which
    // releases it unless it has already fired.
    pipe_unblocker unblock(dir / "BKM");
    EXPECT_EQ(game_data_init(dir.path.c_str()), 1);
    EXPECT_TRUE(log.has("Game data: original/BKM is not a regular file"));
    EXPECT_EQ(std::string(game_data_description()), "game.st  (CRC32 F6E84D7A)");
  }
}

TEST_F(GameData, ImagesAreTakenInNameOrder) {
  // Created out of order; the first by name has the right size but not the
  // right CRC, so the second by name is chosen, whatever order the folder
  // lists them in. Upper case sorts before lower case.
  const std::vector<u8> image = synth_image(data);
  std::vector<u8> wrong_crc = image;
  // Flipping one bit keeps the size right but changes the CRC. By byte order "Disk0.st" sorts
  // first, then "Disk1.ST", so Disk1.ST is the first image that passes.
  wrong_crc[0x50000] ^= 1;
  ASSERT_TRUE(synth_write(folder / "disk3.st", image));
  ASSERT_TRUE(synth_write(folder / "disk2.st", image));
  ASSERT_TRUE(synth_write(folder / "Disk1.ST", image));
  ASSERT_TRUE(synth_write(folder / "Disk0.st", wrong_crc));
  ASSERT_TRUE(synth_write(folder / "disk1.st", image));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  EXPECT_EQ(std::string(game_data_description()), "Disk1.ST  (CRC32 F6E84D7A)");
}

TEST_F(GameData, BkmWinsOverAnImage) {
  ASSERT_TRUE(synth_write(folder / "game.st", synth_image(data)));
  const std::vector<u8> bkm = synth_bkm(data, synth_minimal_size);
  ASSERT_TRUE(synth_write(folder / "BKM", bkm));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  // rfind from position 0 serves as a prefix test; the CRC of this BKM is not fixed here.
  EXPECT_EQ(std::string(game_data_description()).rfind("BKM  (CRC32 ", 0), 0u);
  EXPECT_EQ(game_data_size(), synth_minimal_size);
}

TEST_F(GameData, ShortBkmFallsBackToTheImage) {
  ASSERT_TRUE(synth_write(folder / "BKM", std::vector<u8>(1000, 1)));
  ASSERT_TRUE(synth_write(folder / "game.st", synth_image(data)));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  EXPECT_TRUE(log.has("Game data: original/BKM is too short (1000 bytes)"));
  EXPECT_EQ(std::string(game_data_description()), "game.st  (CRC32 F6E84D7A)");
}

// A "BKM" larger than the ST could ever load is not read (a sparse file
// here): the image is taken instead.
TEST_F(GameData, BkmLargerThanTheMachineIsNotRead) {
  const std::string bkm = folder / "BKM";
  ASSERT_TRUE(synth_write(bkm, synth_bkm(data, synth_minimal_size)));
  // resize_file extends the file without writing it, so it can reach 16 MiB cheaply. A BKM of
  // exactly bkm_largest bytes is still selected.
  std::filesystem::resize_file(bkm, bkm_largest);
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  EXPECT_EQ(game_data_size(), bkm_largest);
  std::filesystem::resize_file(bkm, bkm_largest + 1);
  // The image is written before the second selection, so there is something to fall back to once
  // the oversized BKM is refused.
  ASSERT_TRUE(synth_write(folder / "game.st", synth_image(data)));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  // The refusal is logged with the BKM's full path and its size, and then the usual "cannot be
  // read" selection line follows.
  EXPECT_TRUE(log.has(bkm + " is not read: 16777217 bytes, more than the 16777216 a file of its kind can hold"))
      << log.text();
  EXPECT_TRUE(log.has("Game data: original/BKM cannot be read"));
  EXPECT_EQ(std::string(game_data_description()), "game.st  (CRC32 F6E84D7A)");
}

TEST_F(GameData, WrongImagesAreRefusedWithTheExpectedText) {
  const std::vector<u8> image = synth_image(data);
  std::vector<u8> longer = image;
  longer.push_back(0);
  std::vector<u8> wrong_crc = image;
  wrong_crc[0x50000] ^= 1;
  struct bad_case {
    const char* what;
    std::vector<u8> bytes;
  };
  // The size is wrong by one, then right with the CRC wrong, then empty. Each case is refused with
  // the same general error.
  for (const bad_case& c : {bad_case{"one byte too long", longer}, bad_case{"wrong CRC", wrong_crc},
                             bad_case{"empty", {}}}) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    ASSERT_TRUE(synth_write(dir / "game.st", c.bytes));
    EXPECT_EQ(game_data_init(dir.path.c_str()), 0);
    EXPECT_EQ(game_data_error(), no_data_error);
    EXPECT_EQ(game_data_size(), 0u);
    // No logical bytes can be read after a failed selection.
    EXPECT_TRUE(read_logical(0, 16).empty());
  }
}

TEST_F(GameData, ASecondSelectionDropsTheFirst) {
  ASSERT_TRUE(synth_write(folder / "BKM", synth_bkm(data)));
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  // The synthetic BKM's CRC is not the usual one, so the first selection leaves a note.
  ASSERT_TRUE(game_data_unusual_bkm(nullptr));
  temp_dir empty;
  EXPECT_EQ(game_data_init(empty.path.c_str()), 0);
  EXPECT_EQ(game_data_size(), 0u);
  EXPECT_STREQ(game_data_description(), "");
  EXPECT_FALSE(game_data_unusual_bkm(nullptr)) << "the note of the first selection is left behind";
  // A folder that does not exist fails the same way as an empty one.
  EXPECT_EQ(game_data_init((folder / "missing").c_str()), 0);
  EXPECT_EQ(game_data_error(), no_data_error);
  // A later selection leaves no error text behind.
  ASSERT_EQ(game_data_init(folder.path.c_str()), 1);
  // After a success the error text is a fixed placeholder, not the message from the failed
  // selection before.
  EXPECT_STREQ(game_data_error(), "Game data is unavailable");
}

} // namespace
