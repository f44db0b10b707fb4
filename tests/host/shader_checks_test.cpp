// The shader check's verdict file: what it keeps, what a line must be to be
// read, its bound, its writing (also by two programs at once), and the hash
// of a file's bytes.
#include "host/shader_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/children_at_once.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

const std::string hash_a(64, 'a');
const std::string hash_b = std::string(63, '0') + "f";
const std::string hash_c(64, 'c');
const std::string hash_d(64, 'd');
const shader_driver llvmpipe{"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6"};

shader_check_entry entry(const std::string& hash, shader_verdict verdict, int amount = 0, std::string reason = "",
                         shader_driver driver = llvmpipe) {
  shader_check_entry e;
  e.hash = hash;
  e.driver = std::move(driver);
  e.verdict = verdict;
  e.amount = amount;
  e.reason = std::move(reason);
  return e;
}

shader_check_entry sized(shader_check_entry e, shader_size checked, shader_size limit = {}) {
  e.checked = checked;
  e.limit = limit;
  return e;
}

void expect_same(const shader_check_entry& got, const shader_check_entry& want) {
  EXPECT_EQ(got.hash, want.hash);
  EXPECT_EQ(got.driver, want.driver);
  EXPECT_EQ(got.verdict, want.verdict);
  EXPECT_EQ(got.amount, want.amount);
  EXPECT_EQ(got.reason, want.reason);
  EXPECT_EQ(got.checked, want.checked);
  EXPECT_EQ(got.limit, want.limit);
  EXPECT_EQ(got.frame_ms, want.frame_ms);
  EXPECT_EQ(got.build_ms, want.build_ms);
  EXPECT_EQ(got.build_mb, want.build_mb);
  EXPECT_EQ(got.binary, want.binary);
}

shader_check_entry built(shader_check_entry e, int build_ms, int build_mb, bool binary) {
  e.build_ms = build_ms;
  e.build_mb = build_mb;
  e.binary = binary;
  return e;
}

shader_check_entry costed(shader_check_entry e, int frame_ms) {
  e.frame_ms = frame_ms;
  return e;
}

TEST(ShaderChecks, EveryVerdictReadsBackAsWritten) {
  const std::vector<shader_check_entry> entries = {
      entry(hash_a, shader_verdict::ok),
      entry(hash_b, shader_verdict::memory, 512, "its check took more than 512 MB above its start"),
      entry(hash_a, shader_verdict::time, 20, "its check took more than 20 s", {"Intel", "Mesa Intel(R) UHD", "4.6"}),
      entry(hash_b, shader_verdict::crash, 11, "its check crashed (signal 11)", {"", "", ""}),
      entry(hash_a, shader_verdict::build, 0, "Shader compilation failed: 0:8(1): error: syntax error", {"é", "ü", "ß"}),
      entry(hash_b, shader_verdict::report, 0, "the check ended without a verdict (status 0)", {"a", "b", "c"}),
      entry(hash_a, shader_verdict::freeze, 10, "a frame drawn with it did not end in 10 s", {"AMD", "Radeon", "4.6"}),
      sized(entry(hash_c, shader_verdict::ok), {960, 600}),
      sized(entry(hash_d, shader_verdict::freeze, 10, "in 3840x2160"), {960, 600}, {3840, 2160}),
      sized(entry(hash_c, shader_verdict::freeze, 10, "", {"x", "y", "z"}), {1, 1}, {SHADER_SIZE_MAX, SHADER_SIZE_MAX}),
      sized(entry(hash_d, shader_verdict::crowded, 40, "a frame drawn with it did not end in 40 s on a crowded machine",
                  {"k", "l", "m"}),
            {960, 600}),
      entry(hash_b, shader_verdict::ended, 7, "the last run ended while a frame drawn with it had not ended after 7 s",
            {"n", "o", "p"}),
      costed(sized(entry(hash_a, shader_verdict::ok, 0, "", {"q", "r", "s"}), {960, 600}), 3150),
      costed(sized(entry(hash_b, shader_verdict::freeze, 10, "", {"t", "u", "v"}), {960, 600}, {3840, 2160}), 1),
      built(costed(sized(entry(hash_c, shader_verdict::ok, 0, "", {"w", "x", "y"}), {960, 600}), 12), 10042, 222, true),
      built(sized(entry(hash_d, shader_verdict::crowded, 40, "c", {"w", "x", "y"}), {960, 600}), 0, 0, false),
  };
  const std::string text = shader_checks_format(entries);
  // What building it took follows the frame's cost ("-" unknown), on a
  // line of its own version.
  EXPECT_NE(text.find("\nv4\t" + hash_c + "\tok\t960x600\t-\t12\t10042\t222\tbinary\tw\tx\ty\t\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nv4\t" + hash_d + "\tcrowded:40\t960x600\t-\t-\t0\t0\t-\tw\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\nv2\t" + hash_d + "\tcrowded:40\t960x600\t-\tk\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\nv1\t" + hash_b + "\tended:7\tn\t"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("# ")) << text;
  // A frame's cost at the size checked follows the sizes, on a line of
  // its own version that older ones skip.
  EXPECT_NE(text.find("\nv3\t" + hash_a + "\tok\t960x600\t-\t3150\tq\tr\ts\t\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nv3\t" + hash_b + "\tfreeze:10\t960x600\t3840x2160\t1\tt\t"), std::string::npos) << text;
  // Lines without sizes are as older versions wrote them, and read them.
  EXPECT_NE(text.find("\nv1\t" + hash_a + "\tfreeze:10\tAMD\tRadeon\t4.6\ta frame drawn with it did not end in 10 s\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nv2\t" + hash_c + "\tok\t960x600\t-\tMesa\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\nv2\t" + hash_d + "\tfreeze:10\t960x600\t3840x2160\tMesa\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\nv1\t" + hash_b + "\tmemory:512\tMesa\tllvmpipe (LLVM 15.0.6, 256 bits)\t"
                      "4.5 (Compatibility Profile) Mesa 22.3.6\tits check took more than 512 MB above its start\n"),
            std::string::npos)
      << text;
  const std::vector<shader_check_entry> back = shader_checks_parse(text);
  ASSERT_EQ(back.size(), entries.size());
  for (size_t i = 0; i < back.size(); ++i) expect_same(back[i], entries[i]);
}

// Every line is read as hostile: only the exact form counts, anything else
// is skipped, and the good lines around it still read.
TEST(ShaderChecks, LinesNotOfTheExactFormAreSkipped) {
  const std::string good = "v1\t" + hash_a + "\tok\tMesa\tllvmpipe\t4.5\t";
  const std::string tail = "\tMesa\tllvmpipe\t4.5\twhy";
  const std::string bad[] = {
      "",
      "# a comment",
      "v2\t" + hash_b + "\tok" + tail,                    // another version of the line
      "v1\t" + hash_b + "\tok\tMesa\tllvmpipe\t4.5",      // a field short
      "v1\t" + hash_b + "\tok" + tail + "\textra",        // a field over
      "v1\t" + std::string(64, 'A') + "\tok" + tail,      // upper-case hex
      "v1\t" + hash_b.substr(1) + "\tok" + tail,          // 63 digits
      "v1\t" + hash_b + "0\tok" + tail,                   // 65 digits
      "v1\t" + std::string(63, 'a') + "g\tok" + tail,     // not hex
      "v1\t" + hash_b + "\tmemory" + tail,                // an amount missing
      "v1\t" + hash_b + "\tok:5" + tail,                  // an amount where none goes
      "v1\t" + hash_b + "\tmemory:" + tail,
      "v1\t" + hash_b + "\tmemory:0" + tail,
      "v1\t" + hash_b + "\tmemory:0512" + tail,
      "v1\t" + hash_b + "\tmemory:12345678" + tail,       // eight digits
      "v1\t" + hash_b + "\tcpu:-1" + tail,
      "v1\t" + hash_b + "\ttime:20" + tail,             // a verdict of the clock: checked again
      "v1\t" + hash_b + "\tcrash:1x" + tail,
      "v1\t" + hash_b + "\tcrash: 11" + tail,
      "v1\t" + hash_b + "\tfreeze" + tail,
      "v1\t" + hash_b + "\tfreeze:0" + tail,
      "v1\t" + hash_b + "\tcrowded" + tail,
      "v1\t" + hash_b + "\tended" + tail,
      "v2\t" + hash_b + "\tcrowded:40\t960x600\t1920x1080" + tail,  // a limit only on a freeze
      "v1\t" + hash_b + "\tfine" + tail,
      "v1\t" + hash_b + "\tOK" + tail,
      "v1\t" + hash_b + "\tok\tMe\x01sa\tllvmpipe\t4.5\t",  // a control character
      "v1\t" + hash_b + "\tok\tMesa\tllvm\x7Fpipe\t4.5\t",
      "v1\t" + hash_b + "\tok\tMesa\tllvmpipe\t4.5\x1F\t",         // the last control character
      "v1\t" + hash_b + "\tok\tMesa\tllvmpipe\t4.5\twhy\r",  // a line break of another system
      "v1\t" + hash_b + "\tok\tMesa\tllvmpipe\t4.5\twh" + std::string(1, '\0') + "y",
      "v1\t" + hash_b + "\tok\t" + std::string(SHADER_DRIVER_TEXT_MAX + 1, 'v') + "\tllvmpipe\t4.5\t",
      "v1\t" + hash_b + "\tbuild\tMesa\tllvmpipe\t4.5\t" + std::string(SHADER_REASON_MAX + 1, 'r'),
      " v1\t" + hash_b + "\tok" + tail,
  };
  std::string text = good + "\n";
  for (const std::string& line : bad) text += line + "\n";
  text += good;  // the last line without its line break
  const std::vector<shader_check_entry> entries = shader_checks_parse(text);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].hash, hash_a);
  // Each bad line alone reads as nothing.
  for (const std::string& line : bad) EXPECT_TRUE(shader_checks_parse(line + "\n").empty()) << line;
  // Sizes: "-" or WIDTHxHEIGHT; a limit only on a freeze, and only with
  // the check's size; a line with sizes needs the check's.
  const std::string sized_tail = "\tMesa\tllvmpipe\t4.5\twhy";
  const std::string sized_good = "v2\t" + hash_b + "\tfreeze:10\t960x600\t1920x1080" + sized_tail;
  ASSERT_EQ(shader_checks_parse(sized_good).size(), 1u);
  EXPECT_EQ(shader_checks_parse(sized_good)[0].limit, (shader_size{1920, 1080}));
  const std::string bad_sized[] = {
      "v2\t" + hash_b + "\tok\t960x600\t1920x1080" + sized_tail,      // a limit on a pass
      "v2\t" + hash_b + "\tmemory:512\t960x600\t1920x1080" + sized_tail,
      "v2\t" + hash_b + "\tfreeze:10\t-\t1920x1080" + sized_tail,     // a limit without the check's size
      "v2\t" + hash_b + "\tfreeze:10\t-\t-" + sized_tail,              // a v1 line's content
      "v2\t" + hash_b + "\tok\t0x600\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960x0\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t0960x600\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960x\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\tx600\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960X600\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960x600x2\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960 x600\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t65536x600\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960x65536\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t\t-" + sized_tail,
      "v2\t" + hash_b + "\tok\t960x600\t" + sized_tail,
      "v2\t" + hash_b + "\tok\t960x600" + sized_tail,                  // a field short
      "v1\t" + hash_b + "\tok\t960x600\t-" + sized_tail,              // sizes on a v1 line
      "v3\t" + hash_b + "\tok\t960x600\t-" + sized_tail,             // no cost
      "v3\t" + hash_b + "\tok\t960x600\t-\t0" + sized_tail,          // a cost of nothing
      "v3\t" + hash_b + "\tok\t960x600\t-\t-" + sized_tail,
      "v3\t" + hash_b + "\tok\t960x600\t-\t012" + sized_tail,
      "v3\t" + hash_b + "\tok\t960x600\t-\t1.5" + sized_tail,
      "v3\t" + hash_b + "\tok\t960x600\t-\t12345678" + sized_tail,
      "v3\t" + hash_b + "\tok\t-\t-\t12" + sized_tail,               // a cost without the size
      "v3\t" + hash_b + "\tok\t960x600\t-\t12\t9" + sized_tail,     // a field over
      "v2\t" + hash_b + "\tok\t960x600\t-\t12" + sized_tail,         // a cost on a v2 line
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t10\t5" + sized_tail,       // a build field short
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t10\t5\tbinary\t-" + sized_tail,
      "v4\t" + hash_b + "\tok\t960x600\t-\t0\t10\t5\t-" + sized_tail,    // a cost of nothing
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t-\t5\t-" + sized_tail,    // no build time
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t010\t5\t-" + sized_tail,
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t10\t-5\t-" + sized_tail,
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t10\t12345678\t-" + sized_tail,
      "v4\t" + hash_b + "\tok\t960x600\t-\t12\t10\t5\tyes" + sized_tail,
      "v4\t" + hash_b + "\tok\t-\t-\t12\t10\t5\t-" + sized_tail,         // a build without the size
      "v3\t" + hash_b + "\tok\t960x600\t-\t12\t10\t5\t-" + sized_tail,   // a build on a v3 line
  };
  for (const std::string& line : bad_sized) EXPECT_TRUE(shader_checks_parse(line + "\n").empty()) << line;
  EXPECT_EQ(shader_checks_parse("v2\t" + hash_b + "\tok\t65535x1\t-" + sized_tail).size(), 1u);
  ASSERT_EQ(shader_checks_parse("v3\t" + hash_b + "\tok\t65535x1\t-\t9999999" + sized_tail).size(), 1u);
  EXPECT_EQ(shader_checks_parse("v3\t" + hash_b + "\tok\t65535x1\t-\t9999999" + sized_tail)[0].frame_ms, 9999999);
  const std::vector<shader_check_entry> v4 =
      shader_checks_parse("v4\t" + hash_b + "\tok\t960x600\t-\t-\t9999999\t0\tbinary" + sized_tail);
  ASSERT_EQ(v4.size(), 1u);
  expect_same(v4[0], built(sized(entry(hash_b, shader_verdict::ok, 0, "why", {"Mesa", "llvmpipe", "4.5"}), {960, 600}),
                           9999999, 0, true));
  // The longest fields that may be, are.
  const std::string longest = "v1\t" + hash_b + "\tmemory:9999999\t" + std::string(SHADER_DRIVER_TEXT_MAX, 'v') +
                              "\tr\t4.5\t" + std::string(SHADER_REASON_MAX, 'r');
  ASSERT_EQ(shader_checks_parse(longest).size(), 1u);
  EXPECT_EQ(shader_checks_parse(longest)[0].amount, 9999999);
}

// A file's verdict is the one for its content on that driver: another
// driver, or other bytes, have none. A later line replaces an earlier one.
TEST(ShaderChecks, TheVerdictBelongsToTheFileAndTheDriver) {
  std::vector<shader_check_entry> entries;
  shader_checks_put(&entries, entry(hash_a, shader_verdict::ok));
  shader_checks_put(&entries, entry(hash_a, shader_verdict::crash, 11, "", {"Other", "llvmpipe", "4.5"}));
  shader_checks_put(&entries, entry(hash_b, shader_verdict::build, 0, "first"));
  shader_checks_put(&entries, entry(hash_b, shader_verdict::time, 20, "second"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.back().reason, "second");
  const shader_check_entry* a = shader_checks_find(entries, hash_a, llvmpipe);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->verdict, shader_verdict::ok);
  shader_driver newer = llvmpipe;
  newer.version += ".1";
  EXPECT_EQ(shader_checks_find(entries, hash_a, newer), nullptr);
  EXPECT_EQ(shader_checks_find(entries, std::string(64, 'c'), llvmpipe), nullptr);
  EXPECT_EQ(shader_checks_find(entries, hash_b, llvmpipe)->verdict, shader_verdict::time);
  // The same in the file: the later line wins.
  const std::string text = "v1\t" + hash_b + "\tbuild\tMesa\tllvmpipe\t4.5\tfirst\n" + "v1\t" + hash_a +
                           "\tok\tMesa\tllvmpipe\t4.5\t\n" + "v1\t" + hash_b + "\tcpu:20\tMesa\tllvmpipe\t4.5\tsecond\n";
  const std::vector<shader_check_entry> read = shader_checks_parse(text);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].hash, hash_a);
  EXPECT_EQ(read[1].reason, "second");
}

// The newest lines are kept, however many verdicts come.
TEST(ShaderChecks, TheNewestFewHundredAreKept) {
  auto numbered = [](size_t i) {
    std::string hash = std::to_string(i);
    return std::string(64 - hash.size(), '0') + hash;
  };
  std::vector<shader_check_entry> entries;
  for (size_t i = 0; i < SHADER_CHECKS_KEPT + 50; ++i) shader_checks_put(&entries, entry(numbered(i), shader_verdict::ok));
  ASSERT_EQ(entries.size(), SHADER_CHECKS_KEPT);
  EXPECT_EQ(entries.front().hash, numbered(50));
  EXPECT_EQ(entries.back().hash, numbered(SHADER_CHECKS_KEPT + 49));
  // A file that grew by hand is cut to them at its next writing.
  std::string text;
  for (size_t i = 0; i < SHADER_CHECKS_KEPT + 50; ++i) text += "v1\t" + numbered(i) + "\tok\tMesa\tx\t1\t\n";
  const std::vector<shader_check_entry> read = shader_checks_parse(text);
  ASSERT_EQ(read.size(), SHADER_CHECKS_KEPT);
  EXPECT_EQ(read.front().hash, numbered(50));
  const std::string again = shader_checks_format(read);
  EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), std::ptrdiff_t(SHADER_CHECKS_KEPT + 1));
  EXPECT_LE(again.size(), SHADER_CHECKS_FILE_MAX);
}

// What the driver or the compiler says is put in a field as a line of its
// own: control characters become spaces, a long text is cut, never inside
// a character.
TEST(ShaderChecks, FieldsAreMadeFitForALine) {
  EXPECT_EQ(shader_check_field("a\tb\nc\rd\x7F" "e\x1F" "f", 100), "a b c d e f");
  EXPECT_EQ(shader_check_field("abcdef", 4), "abcd");
  EXPECT_EQ(shader_check_field("ab\xC3\xA9", 3), "ab");      // é cut in two
  EXPECT_EQ(shader_check_field("ab\xC3\xA9x", 4), "ab\xC3\xA9");
  EXPECT_EQ(shader_check_field("a\xE2\x82\xAC", 3), "a");      // € cut after two of its three bytes
  shader_check_entry odd = entry(hash_a, shader_verdict::build, 0, "line one\nline two", {"V\tx", "R", "S"});
  const std::vector<shader_check_entry> back = shader_checks_parse(shader_checks_format({odd}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].reason, "line one line two");
  EXPECT_EQ(back[0].driver.vendor, "V x");
}

TEST(ShaderChecks, TheFileIsWrittenWholeAndReadBack) {
  log_capture log;
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt";
  EXPECT_TRUE(shader_checks_load(path.c_str()).empty());
  EXPECT_TRUE(shader_checks_load("").empty());
  std::vector<shader_check_entry> entries = {entry(hash_a, shader_verdict::ok),
                                             entry(hash_b, shader_verdict::memory, 512, "why")};
  EXPECT_EQ(shader_checks_save("", entries), 0) << "no path, no file";
  ASSERT_EQ(shader_checks_save(path.c_str(), entries), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary file is left";
  const std::vector<shader_check_entry> back = shader_checks_load(path.c_str());
  ASSERT_EQ(back.size(), 2u);
  expect_same(back[1], entries[1]);
  // A file over its size is not read at all.
  spit(path, std::string(SHADER_CHECKS_FILE_MAX + 1, '\n'));
  EXPECT_TRUE(shader_checks_load(path.c_str()).empty());
  // Where nothing can be written (here a "folder" that is a file, which
  // even root cannot write into) no verdicts are kept, and the log says so.
  const std::string blocked = dir / "not_a_folder";
  spit(blocked, "");
  EXPECT_EQ(shader_checks_save((blocked + "/shader_checks.txt").c_str(), entries), 0);
  EXPECT_TRUE(shader_checks_load((blocked + "/shader_checks.txt").c_str()).empty());
  EXPECT_NE(log.text().find("not_a_folder/shader_checks.txt"), std::string::npos) << log.text();
}

// A hash of its own for each verdict of each program.
std::string hash_of(int program, int n) {
  char text[65];
  std::snprintf(text, sizeof text, "%032x%032x", program, n);
  return text;
}

// Programs that record verdicts at the same time, all released at once.
// Each verdict is recorded as the check does it: read, add, save under the
// lock. They record back to back, as no real program does: a lock taken by
// polling may then go to the same program again and again, for longer than
// the few seconds the main thread waits on a crowded machine. What is tested
// here is what the lock keeps, so each waits as long as only a hang takes.
void record_at_once(const std::string& path, int programs, int each) {
  const std::vector<int> failures = children_at_once(programs, [&](int p) {
    int failed = 0;
    for (int n = 0; n < each; ++n)
      failed += shader_checks_record_within(path.c_str(), entry(hash_of(p, n), shader_verdict::ok), 600) !=
                shader_record_result::kept;
    return failed > 99 ? 99 : failed;
  });
  EXPECT_EQ(failures, std::vector<int>(programs, 0)) << "recordings that failed";
}

// Two programs (a program started twice, two players on one account)
// checking shaders at once keep every verdict of both, and the newest
// SHADER_CHECKS_KEPT of them when they are more.
TEST(ShaderChecks, ProgramsRecordingAtOnceKeepEveryVerdict) {
  log_capture log;
  struct round {
    int programs, each;
  } rounds[] = {{2, 100}, {2, 200}};
  for (const round& r : rounds) {
    SCOPED_TRACE(std::to_string(r.programs) + " programs");
    temp_dir dir;
    const std::string path = dir / "shader_checks.txt";
    // A verdict of an earlier run is kept while the file has room.
    ASSERT_EQ(shader_checks_record(path.c_str(), entry(hash_a, shader_verdict::build, 0, "earlier")), 1);
    record_at_once(path, r.programs, r.each);
    const std::vector<shader_check_entry> kept = shader_checks_load(path.c_str());
    const size_t recorded = size_t(r.programs * r.each) + 1;
    EXPECT_EQ(kept.size(), std::min(recorded, SHADER_CHECKS_KEPT));
    // A program's verdict n has at least n of its own before it: those
    // past the number dropped are kept whatever the order.
    const size_t dropped = recorded - std::min(recorded, SHADER_CHECKS_KEPT);
    for (int p = 0; p < r.programs; ++p)
      for (int n = int(dropped); n < r.each; ++n)
        EXPECT_NE(shader_checks_find(kept, hash_of(p, n), llvmpipe), nullptr) << p << " " << n;
    EXPECT_EQ(shader_checks_find(kept, hash_a, llvmpipe) != nullptr, dropped == 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shader_checks.txt", "shader_checks.txt.lock"}));
  }
  EXPECT_EQ(log.text(), "");
}

// Recording replaces the file's verdict for the same file and driver, and
// where the file cannot be written it says so.
TEST(ShaderChecks, ARecordReplacesTheVerdictForTheSameFileAndDriver) {
  log_capture log;
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt";
  ASSERT_EQ(shader_checks_save(path.c_str(), {entry(hash_a, shader_verdict::ok), entry(hash_b, shader_verdict::ok)}), 1);
  ASSERT_EQ(shader_checks_record(path.c_str(), entry(hash_a, shader_verdict::memory, 600, "why")), 1);
  const std::vector<shader_check_entry> back = shader_checks_load(path.c_str());
  ASSERT_EQ(back.size(), 2u);
  expect_same(back[0], entry(hash_b, shader_verdict::ok));
  expect_same(back[1], entry(hash_a, shader_verdict::memory, 600, "why"));
  EXPECT_EQ(shader_checks_record("", entry(hash_a, shader_verdict::ok)), 0);
  EXPECT_EQ(shader_checks_record(nullptr, entry(hash_a, shader_verdict::ok)), 0);
  spit(dir / "not_a_folder", "");
  EXPECT_EQ(shader_checks_record((dir / "not_a_folder/shader_checks.txt").c_str(), entry(hash_a, shader_verdict::ok)), 0);
  EXPECT_NE(log.text().find("not_a_folder/shader_checks.txt"), std::string::npos) << log.text();
}

// A freeze in a larger picture than the check's leaves a kept freeze that
// covers more as it is: one at every size, or one from fewer pixels on.
// Any other verdict replaces the kept one, as a new check's does.
TEST(ShaderChecks, AFreezeWithALimitKeepsAFreezeThatCoversMore) {
  const shader_size check{960, 600};
  const shader_check_entry for_good = entry(hash_a, shader_verdict::freeze, 10, "kept");
  const shader_check_entry at_1200 = sized(entry(hash_a, shader_verdict::freeze, 10, "1200"), check, {1200, 750});
  const shader_check_entry at_2560 = sized(entry(hash_a, shader_verdict::freeze, 10, "2560"), check, {2560, 1600});
  const shader_check_entry tall = sized(entry(hash_a, shader_verdict::freeze, 10, "tall"), check, {600, 1400});
  const shader_check_entry passed = sized(entry(hash_a, shader_verdict::ok), check);
  const shader_check_entry same = sized(entry(hash_a, shader_verdict::freeze, 10, "same"), check, {750, 1200});
  struct row {
    const char* what;
    const shader_check_entry* kept;  // null: none
    const shader_check_entry* recorded;
    const shader_check_entry* result;
  } rows[] = {
      {"none kept", nullptr, &at_2560, &at_2560},
      {"a pass kept", &passed, &at_2560, &at_2560},
      {"a smaller limit", &at_2560, &at_1200, &at_1200},
      {"a larger limit", &at_1200, &at_2560, &at_1200},
      {"the same pixels", &at_1200, &same, &at_1200},
      {"fewer pixels, taller", &at_1200, &tall, &tall},
      {"kept for good", &for_good, &at_1200, &for_good},
      {"for good over a limit", &at_1200, &for_good, &for_good},
      {"a new check's pass", &for_good, &passed, &passed},
  };
  log_capture log;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    const std::string path = dir / "shader_checks.txt";
    std::vector<shader_check_entry> before = {entry(hash_b, shader_verdict::ok)};
    if (r.kept) before.push_back(*r.kept);
    ASSERT_EQ(shader_checks_save(path.c_str(), before), 1);
    ASSERT_EQ(shader_checks_record(path.c_str(), *r.recorded), 1);
    const std::vector<shader_check_entry> after = shader_checks_load(path.c_str());
    ASSERT_EQ(after.size(), 2u);
    expect_same(after[0], entry(hash_b, shader_verdict::ok));
    expect_same(after[1], *r.result);
  }
  EXPECT_EQ(log.text(), "");
}

// A verdict that knows no frame's cost (a crowded end, a trial's pass
// kept again) keeps the cost kept for the same check's size; one of
// another size, or with a cost of its own, does not. What building the
// file took is kept the same way, whatever the size.
TEST(ShaderChecks, AVerdictWithoutACostKeepsTheOneKeptForTheSameSize) {
  const shader_size check{960, 600};
  const shader_check_entry kept = built(costed(sized(entry(hash_a, shader_verdict::ok), check), 3200), 4100, 90, true);
  struct row {
    const char* what;
    shader_check_entry recorded;
    int frame_ms;
  } rows[] = {
      {"a crowded end", sized(entry(hash_a, shader_verdict::crowded, 40, "c"), check), 3200},
      {"a pass kept again", sized(entry(hash_a, shader_verdict::ok), check), 3200},
      {"a cost of its own", costed(sized(entry(hash_a, shader_verdict::ok), check), 900), 900},
      {"another size checked", sized(entry(hash_a, shader_verdict::ok), {1280, 800}), 0},
      {"no size", entry(hash_a, shader_verdict::ended, 5, "e"), 0},
      {"another driver", sized(entry(hash_a, shader_verdict::ok, 0, "", {"x", "y", "z"}), check), 0},
      {"a build of its own", built(sized(entry(hash_a, shader_verdict::ok), check), 10, 2, false), 3200},
  };
  log_capture log;
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    const std::string path = dir / "shader_checks.txt";
    ASSERT_EQ(shader_checks_save(path.c_str(), {kept}), 1);
    ASSERT_EQ(shader_checks_record(path.c_str(), r.recorded), 1);
    const std::vector<shader_check_entry> after = shader_checks_load(path.c_str());
    const shader_check_entry* e = shader_checks_find(after, hash_a, r.recorded.driver);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->verdict, r.recorded.verdict);
    EXPECT_EQ(e->frame_ms, r.frame_ms);
    // What building it took stays too, where the verdict does not know it.
    const bool own_build = r.recorded.build_ms >= 0;
    const bool same_file = r.recorded.driver == kept.driver;
    const bool sized_line = r.recorded.checked.known();
    EXPECT_EQ(e->build_ms, own_build ? 10 : same_file && sized_line ? 4100 : -1);
    EXPECT_EQ(e->binary, !own_build && same_file && sized_line);
  }
  EXPECT_EQ(log.text(), "");
}

// Holds the lock of a verdict file as another program would: an open file
// description of its own, locked.
struct other_program_lock {
  int fd;
  explicit other_program_lock(const std::string& path) : fd(open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0666)) {
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
  }
  ~other_program_lock() { close(fd); }
};

// The main thread's recording waits a few seconds for another program's
// lock, then leaves the file as it is: the verdict is found again later.
TEST(ShaderChecks, ARecordingWritesNothingWithoutTheLock) {
  log_capture log;
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt";
  ASSERT_EQ(shader_checks_save(path.c_str(), {entry(hash_b, shader_verdict::ok)}), 1);
  const std::string before = slurp(path);
  {
    other_program_lock other(path);
    EXPECT_EQ(shader_checks_record(path.c_str(), entry(hash_a, shader_verdict::build, 0, "no link")), 0);
  }
  EXPECT_EQ(slurp(path), before);
  EXPECT_TRUE(log.has("Shader checks: the verdict on the file of hash " + hash_a.substr(0, 16) + " is not recorded in " +
                      path + ": its lock could not be had; that file is checked again at its next use"))
      << log.text();
}

// The recording of a thread that must not wait for long waits a bounded
// time for this program's own recording (a main thread stuck inside one)
// and for another program's lock, and keeps nothing it was not sure of.
TEST(ShaderChecks, ARecordingWithinABoundGivesUpOnALockHeldElsewhere) {
  log_capture log;
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt";
  const shader_check_entry frozen = entry(hash_a, shader_verdict::freeze, 10, "frozen");
  EXPECT_EQ(shader_checks_record_within("", frozen, 0.01), shader_record_result::unwritten);
  {
    other_program_lock other(path);
    EXPECT_EQ(shader_checks_record_within(path.c_str(), frozen, 0.05), shader_record_result::busy_there);
    EXPECT_TRUE(log.has("Could not lock " + path + ".lock: another program has held it for more than 0.05 s"))
        << log.text();
    // A thread of this program waits inside its recording for the other
    // program: the bounded recording does not wait for it.
    std::thread stuck([&] { shader_checks_record(path.c_str(), entry(hash_b, shader_verdict::ok)); });
    shader_record_result result = shader_record_result::busy_there;
    for (int i = 0; i < 100000 && result == shader_record_result::busy_there; ++i)
      result = shader_checks_record_within(path.c_str(), frozen, 0.01);
    EXPECT_EQ(result, shader_record_result::busy_here);
    EXPECT_FALSE(std::filesystem::exists(path));
    close(other.fd);
    other.fd = -1;
    stuck.join();
  }
  EXPECT_EQ(shader_checks_record_within(path.c_str(), frozen, 0.05), shader_record_result::kept);
  const std::vector<shader_check_entry> kept = shader_checks_load(path.c_str());
  ASSERT_EQ(kept.size(), 2u);
  expect_same(kept[0], entry(hash_b, shader_verdict::ok));
  expect_same(kept[1], frozen);
  spit(dir / "not_a_folder", "");
  EXPECT_EQ(shader_checks_record_within((dir / "not_a_folder/shader_checks.txt").c_str(), frozen, 0.05),
            shader_record_result::busy_there)
      << "a lock that cannot be made is no lock";
}

// Whether a process holds a file open (its lock file, while it waits for
// the lock).
bool holds_open(pid_t pid, const std::string& path) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == path) return true;
  return false;
}

// Waits, polling, until a condition holds.
template <typename Condition>
void wait_for(Condition condition) {
  while (!condition()) usleep(1000);
}

// While one program records its verdicts, another keeps a freeze verdict
// from the watch over its drawing: every verdict of both is kept. The
// first program records in steps the test knows: fifty verdicts; then,
// inside its recording of the fifty-first (the lock held, the file read),
// it waits until the freeze's record waits for that lock (it holds the
// lock file open) or has ended, and saves; once the freeze is in the file
// it records the rest. So the freeze's record must wait for the lock and
// read what the other saved under it, and the records after it keep it.
// It waits as long as only a hang takes, as in record_at_once: what is
// tested is what the lock keeps (its bound is
// ARecordingWithinABoundGivesUpOnALockHeldElsewhere's).
TEST(ShaderChecks, AFreezeKeptWhileAnotherProgramRecordsKeepsEveryVerdict) {
  log_capture log;
  temp_dir dir;
  const std::string path = dir / "shader_checks.txt", lock_path = path + ".lock";
  const std::string freeze_pid = dir / "freeze_pid", held = dir / "held", freeze_ended = dir / "freeze_ended";
  constexpr int each = 100, held_at = 50;
  const auto has_freeze = [&] { return shader_checks_find(shader_checks_load(path.c_str()), hash_a, llvmpipe); };
  const std::vector<int> failures = children_at_once(2, [&](int p) {
    if (p == 1) {
      spit(freeze_pid, std::to_string(getpid()));
      wait_for([&] { return std::filesystem::exists(held); });
      const shader_record_result result =
          shader_checks_record_within(path.c_str(), entry(hash_a, shader_verdict::freeze, 10, "frozen"), 600);
      spit(freeze_ended, "");
      return result == shader_record_result::kept ? 0 : 1;
    }
    int failed = 0;
    for (int n = 0; n < each; ++n) {
      if (n != held_at) {
        failed += shader_checks_record_within(path.c_str(), entry(hash_of(0, n), shader_verdict::ok), 600) !=
                  shader_record_result::kept;
        continue;
      }
      // The recording the freeze comes into, step by step.
      const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        spit(held, "");  // the freeze is not kept waiting for what never comes
        return 99;
      }
      std::vector<shader_check_entry> entries = shader_checks_load(path.c_str());
      spit(held, "");
      wait_for([&] { return std::filesystem::exists(freeze_pid); });
      const pid_t freezer = std::stoi(slurp(freeze_pid));
      // As /proc names it: the folder's own path, links resolved.
      const std::string lock_file = std::filesystem::canonical(lock_path);
      wait_for([&] { return holds_open(freezer, lock_file) || std::filesystem::exists(freeze_ended); });
      shader_checks_put(&entries, entry(hash_of(0, n), shader_verdict::ok));
      failed += !shader_checks_save(path.c_str(), entries);
      close(lock);
      wait_for([&] { return has_freeze() || std::filesystem::exists(freeze_ended); });
    }
    return failed;
  });
  EXPECT_EQ(failures, std::vector<int>({0, 0}));
  const std::vector<shader_check_entry> kept = shader_checks_load(path.c_str());
  ASSERT_EQ(kept.size(), size_t(each + 1));
  for (int n = 0; n < each; ++n) EXPECT_NE(shader_checks_find(kept, hash_of(0, n), llvmpipe), nullptr) << n;
  // Saved after the verdict whose recording it waited for, before the rest.
  ASSERT_EQ(kept[held_at + 1].hash, hash_a);
  EXPECT_EQ(kept[held_at + 1].verdict, shader_verdict::freeze);
  EXPECT_EQ(log.text(), "");
}

TEST(ShaderChecks, TheHashIsBlake2b256OfTheBytes) {
  EXPECT_EQ(shader_file_hash(""), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  EXPECT_EQ(shader_file_hash("abc"), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  EXPECT_NE(shader_file_hash(std::string("abc\0", 4)), shader_file_hash("abc"));
}

}  // namespace
