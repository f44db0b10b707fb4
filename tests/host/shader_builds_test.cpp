// The kept builds of checked shader files: kept whole and loaded back for
// the file's text on its driver only, anything not exactly as written
// refused, and the folder kept to the files and the driver there are.
#include "host/shader_builds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');
const shader_driver llvmpipe{"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6"};
const shader_driver newer{"Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 23.0.0"};

shader_build some_build(std::string binary = std::string("\0\x01\n\tbinary\xff", 11), std::string text = hash_a) {
  shader_build b;
  b.text = std::move(text);
  b.format = 0x8740;
  b.binary = std::move(binary);
  return b;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ShaderBuilds, ABuildIsKeptWholeForItsFileAndDriver) {
  temp_dir dir;
  const std::string folder = dir / "shader_builds";
  log_capture log;
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build()), 1);
  const std::vector<std::string> names = names_in(folder);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], shader_builds_name(hash_a, llvmpipe));
  EXPECT_TRUE(names[0].starts_with(hash_a + "-")) << names[0];
  EXPECT_EQ(names[0].size(), 64 + 1 + 16 + 4) << names[0];
  EXPECT_NE(shader_builds_name(hash_a, llvmpipe), shader_builds_name(hash_a, newer));

  shader_build back;
  ASSERT_TRUE(shader_builds_load(folder.c_str(), hash_a, llvmpipe, &back));
  EXPECT_EQ(back.text, hash_a);
  EXPECT_EQ(back.format, 0x8740u);
  EXPECT_EQ(back.binary, some_build().binary);
  // Another file, or another driver, has none.
  EXPECT_FALSE(shader_builds_load(folder.c_str(), hash_b, llvmpipe, &back));
  EXPECT_FALSE(shader_builds_load(folder.c_str(), hash_a, newer, &back));
  // Kept again, the newer build stands (its length written with a 0).
  const std::string second = "second" + std::string(1014, '\0');
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build(second)), 1);
  ASSERT_TRUE(shader_builds_load(folder.c_str(), hash_a, llvmpipe, &back));
  EXPECT_EQ(back.binary, second);
  shader_builds_forget(folder.c_str(), hash_a, llvmpipe);
  EXPECT_FALSE(shader_builds_load(folder.c_str(), hash_a, llvmpipe, &back));
  // Nothing to keep, no text named, or a folder that cannot be made:
  // nothing kept.
  EXPECT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build("")), 0);
  EXPECT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build("binary", "")), 0);
  EXPECT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build("binary", "../" + hash_a.substr(3))), 0);
  spit(dir / "a_file", "");
  EXPECT_EQ(shader_builds_keep((dir / "a_file/shader_builds").c_str(), llvmpipe, some_build()), 0);
  EXPECT_EQ(names_in(folder).size(), 0u);
}

// The largest build there may be, of a driver whose strings are as long
// as they are kept, is kept and loads whole; one byte more is not kept.
TEST(ShaderBuilds, TheLargestBuildOfTheLongestDriverLoads) {
  temp_dir dir;
  const std::string folder = dir / "shader_builds";
  const std::string longest(SHADER_DRIVER_TEXT_MAX, 'x');
  const shader_driver wordy{longest, longest, longest};
  std::string binary(SHADER_BUILD_MAX, 'b');
  ASSERT_EQ(shader_builds_keep(folder.c_str(), wordy, some_build(binary)), 1);
  shader_build back;
  ASSERT_TRUE(shader_builds_load(folder.c_str(), hash_a, wordy, &back));
  EXPECT_EQ(back.binary.size(), SHADER_BUILD_MAX);
  binary.push_back('b');
  EXPECT_EQ(shader_builds_keep(folder.c_str(), wordy, some_build(binary, hash_b)), 0);
  EXPECT_EQ(names_in(folder).size(), 1u);
}

// A file not exactly as written (cut short, changed, of another driver,
// of another form) is no build.
TEST(ShaderBuilds, AnythingButAWholeBuildIsRefused) {
  const std::string good = shader_builds_format(llvmpipe, some_build());
  shader_build back;
  ASSERT_TRUE(shader_builds_parse(good, llvmpipe, &back));
  const size_t binary_at = good.size() - some_build().binary.size();
  const size_t form_at = good.rfind('\n', binary_at - 2) + 1;
  const std::string form = good.substr(form_at, binary_at - form_at);
  auto with_form = [&](const std::string& line) { return good.substr(0, form_at) + line + some_build().binary; };
  std::string flipped = good;
  flipped.back() ^= 1;
  const struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"nothing", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"one byte over", good + "x"},
      {"a byte changed", flipped},
      {"another head", "Brakmoor shader build 3" + good.substr(good.find('\n'))},
      {"no text named", "Brakmoor shader build 2\n" + good.substr(good.find('\n', good.find('\n') + 1) + 1)},
      {"a text not a hash", "Brakmoor shader build 2\n" + std::string(63, 'a') + "A" + good.substr(good.find('\n', good.find('\n') + 1))},
      {"another driver", shader_builds_format(newer, some_build())},
      {"no binary", shader_builds_format(llvmpipe, some_build(""))},
      {"a format past 32 bits", with_form("4294967296\t11\t" + form.substr(form.rfind('\t') + 1))},
      {"a format with a sign", with_form("+34624\t11\t" + form.substr(form.rfind('\t') + 1))},
      {"a format not of digits", with_form("3462:\t11\t" + form.substr(form.rfind('\t') + 1))},
      {"a length with a zero before", with_form("34624\t011\t" + form.substr(form.rfind('\t') + 1))},
      {"a format of one digit with a zero before", with_form("07\t11\t" + form.substr(form.rfind('\t') + 1))},
      {"a field short", with_form("34624\t11\n")},
  };
  for (const auto& r : rows) EXPECT_FALSE(shader_builds_parse(r.bytes, llvmpipe, &back)) << r.what;
  EXPECT_EQ(form, "34624\t11\t" + form.substr(form.rfind('\t') + 1));
  EXPECT_TRUE(shader_builds_parse(with_form("4294967295\t11\t" + form.substr(form.rfind('\t') + 1)), llvmpipe, &back));
  EXPECT_EQ(back.format, 4294967295u);

  // Such a file is not loaded, and the log says so.
  temp_dir dir;
  const std::string folder = dir / "shader_builds";
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build()), 1);
  spit(folder + "/" + shader_builds_name(hash_a, llvmpipe), good.substr(0, good.size() - 3));
  log_capture log;
  EXPECT_FALSE(shader_builds_load(folder.c_str(), hash_a, llvmpipe, &back));
  EXPECT_TRUE(log.has("Shader builds: " + folder + "/" + shader_builds_name(hash_a, llvmpipe) +
                      " is not a whole build; the file is checked again"))
      << log.text();
}

// The fuzz target's seeds are builds of this form, for the driver it reads
// them as (this file's llvmpipe): seeds of an older form would have it
// fuzz the refusals alone.
TEST(ShaderBuilds, TheFuzzTargetsSeedsAreWholeBuilds) {
  int seeds = 0;
  for (const auto& e : std::filesystem::directory_iterator(std::string(BKM_TEST_FUZZ_CORPUS) + "/shader_builds")) {
    shader_build b;
    EXPECT_TRUE(shader_builds_parse(slurp(e.path().string()), llvmpipe, &b)) << e.path();
    EXPECT_EQ(shader_builds_format(llvmpipe, b), slurp(e.path().string())) << e.path();
    ++seeds;
  }
  EXPECT_GE(seeds, 1);
}

// A build is taken for the text it names only: another file's build
// copied under the file's name, or one an older version kept without
// naming its text, is not taken, and the log says which it was.
TEST(ShaderBuilds, ABuildOfAnotherTextIsNotTaken) {
  temp_dir dir;
  const std::string folder = dir / "shader_builds";
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build("a's")), 1);
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build("b's", hash_b)), 1);
  const std::string a_path = folder + "/" + shader_builds_name(hash_a, llvmpipe);
  spit(a_path, slurp(folder + "/" + shader_builds_name(hash_b, llvmpipe)));
  log_capture log;
  shader_build back;
  EXPECT_FALSE(shader_builds_load(folder.c_str(), hash_a, llvmpipe, &back));
  EXPECT_TRUE(log.has("Shader builds: " + a_path + " is the build of another text (of hash bbbbbbbbbbbbbbbb), not "
                      "of this file's; the file is checked again"))
      << log.text();
  ASSERT_TRUE(shader_builds_load(folder.c_str(), hash_b, llvmpipe, &back));
  EXPECT_EQ(back.binary, "b's");

  // An older version's: its form without the line of the text.
  std::string older = shader_builds_format(llvmpipe, some_build("a's"));
  older.replace(0, older.find('\n', older.find('\n') + 1) + 1, "Brakmoor shader build 1\n");
  spit(a_path, older);
  EXPECT_FALSE(shader_builds_load(folder.c_str(), hash_a, llvmpipe, &back));
  EXPECT_TRUE(log.has("Shader builds: " + a_path + " was kept by an older version, which did not name the text it "
                      "was built from; the file is checked again"))
      << log.text();
  EXPECT_FALSE(log.has("Shader builds: " + a_path + " is not a whole build; the file is checked again")) << log.text();
}

// The builds of files gone from the shaders folder, and of another
// driver, go; so do a writer's temporary files it left. Anything else
// stays.
TEST(ShaderBuilds, StaleBuildsAreRemoved) {
  temp_dir dir;
  const std::string folder = dir / "shader_builds";
  log_capture log;
  EXPECT_EQ(shader_builds_prune(folder.c_str(), llvmpipe, {hash_a}), 0);
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build()), 1);
  ASSERT_EQ(shader_builds_keep(folder.c_str(), llvmpipe, some_build("b's", hash_b)), 1);
  ASSERT_EQ(shader_builds_keep(folder.c_str(), newer, some_build()), 1);
  const std::string left = shader_builds_name(hash_b, llvmpipe) + ".123-1.tmp";
  spit(folder + "/" + left, "cut");
  spit(folder + "/notes.txt", "the player's own");
  spit(folder + "/" + hash_b + ".bin", "no driver in its name");
  EXPECT_EQ(shader_builds_prune(folder.c_str(), llvmpipe, {hash_a, std::string(64, 'c')}), 3);
  std::vector<std::string> want = {shader_builds_name(hash_a, llvmpipe), hash_b + ".bin", "notes.txt"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(folder), want);
  EXPECT_TRUE(log.has("Shader builds: removed " + folder + "/" + shader_builds_name(hash_b, llvmpipe) +
                      " (its shader file is gone, or it is another driver's)"))
      << log.text();
  // The file gone too, its build goes.
  EXPECT_EQ(shader_builds_prune(folder.c_str(), llvmpipe, {}), 1);
  EXPECT_EQ(names_in(folder).size(), 2u);
}

}  // namespace
