/*
 * Unit tests of the language module: each test writes small XML language files into temporary
 * folders, loads them with lang_init, and checks plain lookup (tr), formatted lookup (trf),
 * choosing a language by code or index, the placeholder checker lang_format_fits, and what gets
 * logged to stderr. The module holds one global set of loaded languages, so every test either uses
 * the Languages fixture, whose TearDown reloads from an empty folder, or ends by loading
 * "/nonexistent" itself. The expected lookup order is the chosen language, then English, then the
 * id itself.
 */
#include "host/language.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Builds a language file as text, leaving out the name or code attribute when it is empty. Ids and
// texts are pasted in verbatim with no escaping, so tests can plant raw bytes or broken
// placeholders. For example, ("English", "en", {{"a", "1"}}) gives the XML header, then `<language
// name="English" code="en">`, one `<string id="a">1</string>` line and the closing tag.
std::string language_file(const std::string& name, const std::string& code,
                          const std::vector<std::pair<std::string, std::string>>& texts) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language";
  if (!name.empty()) out += " name=\"" + name + "\"";
  if (!code.empty()) out += " code=\"" + code + "\"";
  out += ">\n";
  for (const auto& [id, text] : texts) out += "  <string id=\"" + id + "\">" + text + "</string>\n";
  return out + "</language>\n";
}

// Loads the folder with stderr captured; returns what was logged.
std::string init_quietly(const std::string& folder) {
  // Capture has to start before lang_init so that anything it logs while reading the folder is
  // caught.
  testing::internal::CaptureStderr();
  lang_init(folder.c_str());
  return testing::internal::GetCapturedStderr();
}

// Fixture with two languages: English has six texts, including "only.en" and three formats, and
// German has three. SetUp fails the test if loading logged anything, since that would mean a file
// was rejected.
class Languages : public ::testing::Test {
 protected:
  void SetUp() override {
    spit(dir_ / "en.xml", language_file("English", "en",
                                        {{"menu.quit", "Quit"},
                                         {"menu.back", "Back"},
                                         {"msg.saved_map", "Saved to slot %d."},
                                         {"msg.assigned", "%s: %s"},
                                         {"val.slot.date", "Slot %d: %02d/%02d %02d:%02d"},
                                         {"only.en", "English only"}}));
    spit(dir_ / "de.xml", language_file("Deutsch", "de",
                                        {{"menu.quit", "Beenden"},
                                         {"msg.saved_map", "In Platz %d gespeichert."},
                                         {"msg.assigned", "%s: %s"}}));
    EXPECT_EQ(init_quietly(dir_.path), "");
  }
  // Reloading from the never-filled empty_ folder leaves zero languages for the next test.
  // TearDown runs before the members are destroyed, so both folders still exist at this point.
  void TearDown() override { init_quietly(empty_.path); }

  temp_dir dir_, empty_;
};

TEST_F(Languages, LookupFallsBackToEnglishThenToTheId) {
  EXPECT_EQ(lang_count(), 2);
  EXPECT_STREQ(lang_current(), "en");
  EXPECT_STREQ(tr("menu.quit"), "Quit");
  // Codes match regardless of letter case: "DE" selects the file whose code is "de", and
  // lang_current then reports "de".
  ASSERT_EQ(lang_set("DE"), 1);
  EXPECT_STREQ(lang_current(), "de");
  EXPECT_STREQ(lang_name(lang_index()), "Deutsch");
  EXPECT_STREQ(tr("menu.quit"), "Beenden");
  // German has no "only.en", so the English text is used; an id missing everywhere comes back
  // unchanged, and a null id gives "".
  EXPECT_STREQ(tr("only.en"), "English only");
  EXPECT_STREQ(tr("no.such.id"), "no.such.id");
  EXPECT_STREQ(tr(nullptr), "");
  EXPECT_EQ(lang_set("fr"), 0);
  // Codes must match in full: "an" differs in one letter and "e" is only a prefix of "en". None of
  // these failed calls changes the current language, which stays "de".
  EXPECT_EQ(lang_set("an"), 0) << "every letter of the code counts";
  EXPECT_EQ(lang_set("e"), 0);
  EXPECT_EQ(lang_set(nullptr), 0);
  EXPECT_STREQ(lang_current(), "de");
  // Indices outside 0..count-1, such as 5 or -1, return an empty string rather than failing.
  EXPECT_STREQ(lang_name(5), "");
  EXPECT_STREQ(lang_code(-1), "");
}

TEST_F(Languages, TrfFormatsAndCuts) {
  char buf[64];
  EXPECT_STREQ(trf(buf, sizeof buf, "msg.saved_map", 2), "Saved to slot 2.");
  EXPECT_STREQ(trf(buf, sizeof buf, "val.slot.date", 1, 7, 3, 9, 5), "Slot 1: 07/03 09:05");
  std::string label = "Fire";
  EXPECT_STREQ(trf(buf, sizeof buf, "msg.assigned", label.c_str(), "Ctrl"), "Fire: Ctrl");
  // A buffer of 8 bytes holds 7 characters plus the terminator, so "Saved to slot 2." is cut to
  // "Saved t".
  EXPECT_STREQ(trf(buf, 8, "msg.saved_map", 2), "Saved t");
  lang_set("de");
  EXPECT_STREQ(trf(buf, sizeof buf, "msg.saved_map", 3), "In Platz 3 gespeichert.");
  // An unknown id is returned as its own text, and the extra argument is not used.
  EXPECT_STREQ(trf(buf, sizeof buf, "no.such.id", 3), "no.such.id");
  EXPECT_STREQ(trf(buf, sizeof buf, nullptr, 3), "");
  // A cut never leaves half a character behind.
  char small[10];
  // Each "\xC3\xA9" is one two-byte character. "éééé: x" needs 11 bytes, so size 10 keeps 9 bytes,
  // which is four characters plus ":". Size 9 keeps 8 bytes, which is exactly four characters.
  // Size 8 keeps 7 bytes, which would split the fourth character, so it is dropped whole and 6
  // bytes remain.
  EXPECT_STREQ(trf(small, sizeof small, "msg.assigned", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "x"),
               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9:");
  EXPECT_STREQ(trf(small, 9, "msg.assigned", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "x"),
               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_STREQ(trf(small, 8, "msg.assigned", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "x"),
               "\xC3\xA9\xC3\xA9\xC3\xA9");
  // With no buffer, trf returns null and writes nothing.
  EXPECT_EQ(trf(nullptr, 10, "msg.saved_map", 1), nullptr);
}

TEST_F(Languages, TheLanguageAtIndexZeroIsSelectedAndNamed) {
  // The listing order is the system's: find where each file landed.
  const int de = strcmp(lang_code(0), "de") == 0 ? 0 : 1;
  ASSERT_STREQ(lang_code(de), "de");
  ASSERT_STREQ(lang_code(1 - de), "en");
  // Selecting by the code found at an index must make lang_index report that same index, in both
  // directions.
  ASSERT_EQ(lang_set(lang_code(1)), 1);
  EXPECT_EQ(lang_index(), 1);
  ASSERT_EQ(lang_set(lang_code(0)), 1);
  EXPECT_EQ(lang_index(), 0);
  EXPECT_STREQ(lang_name(0), de == 0 ? "Deutsch" : "English");
  EXPECT_STREQ(lang_current(), lang_code(0));
  EXPECT_STREQ(tr("menu.quit"), de == 0 ? "Beenden" : "Quit");
}

// Matching ignores case for the letters A to Z. The file's code "Za" is found from "zA", but
// lang_current reports the code exactly as the file wrote it.
TEST(LanguagesSetup, CodesMatchInAnyCaseFromAToZ) {
  temp_dir dir;
  spit(dir / "en.xml", language_file("English", "en", {}));
  spit(dir / "za.xml", language_file("Zulu", "Za", {}));
  init_quietly(dir.path);
  ASSERT_EQ(lang_set("zA"), 1);
  EXPECT_STREQ(lang_current(), "Za");
  init_quietly("/nonexistent");
}

// Each row formats "%s: %s" with the row's value and "x" into a buffer of the given size, leaving
// size-1 bytes for text. With "a" plus the three-byte euro sign, size 3 or 4 leaves room for only
// part of the euro sign, so only "a" is kept, while size 5 fits it whole. The four-byte rows need
// size 6 to keep the character. The last row checks that a three-byte sequence whose lead byte is
// E0 is also never split.
TEST_F(Languages, TrfCutsNeverSplitThreeOrFourByteCharacters) {
  const std::string euro = "\xE2\x82\xAC", pad = "\xF0\x9F\x8E\xAE";
  const struct {
    std::string value;
    size_t size;
    std::string shown;
  } rows[] = {
      // "%s: %s" with "a<char>" and "x": the cut lands inside the character.
      {"a" + euro, 3, "a"}, {"a" + euro, 4, "a"}, {"a" + euro, 5, "a" + euro},
      {"a" + pad, 3, "a"},  {"a" + pad, 4, "a"},  {"a" + pad, 5, "a"}, {"a" + pad, 6, "a" + pad},
      // The cut character is the first of the text; a lead of E0.
      {euro, 2, ""},        {euro, 3, ""},        {pad, 4, ""},
      {"a\xE0\xA0\x80", 4, "a"},
  };
  for (const auto& r : rows) {
    char buf[16];
    // Every row's size is at most 16, so trf never writes past the end of buf.
    EXPECT_EQ(std::string(trf(buf, r.size, "msg.assigned", r.value.c_str(), "x")), r.shown) << r.size;
  }
}

// Each row pairs a German text whose placeholders do not fit one integer argument with an English
// text. trf must fall back to English, or to the id when the English text does not fit either, and
// must log the mismatch only on the first call. Rows whose German text does fit, "%x" and
// "%%%d%%", use it directly.
TEST(LanguagesHostile, TranslationsThatDoNotFitTheirValuesAreNotUsed) {
  struct row {
    const char* hostile;
    const char* english;
    const char* expected;
  };
  const row rows[] = {
      {"Platz %s", "Slot %d.", "Slot 4."},
      {"Platz %d %d", "Slot %d.", "Slot 4."},
      {"Platz %n", "Slot %d.", "Slot 4."},
      {"Platz %1$d", "Slot %d.", "Slot 4."},
      {"Platz %lld", "Slot %d.", "Slot 4."},
      {"Platz %999999999d", "Slot %d.", "Slot 4."},
      {"Platz %*d", "Slot %d.", "Slot 4."},
      {"Platz %d%", "Slot %d.", "Slot 4."},
      {"Platz %ls", "Slot %d.", "Slot 4."},
      {"Platz", "Slot %d.", "Slot 4."},
      {"Platz %x", "Slot %d.", "Platz 4"},     // another integer conversion fits
      {"%%%d%%", "Slot %d.", "%4%"},
      {"Platz %s", "Slot %s", "msg.x"},         // both hostile: the id
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.hostile);
    temp_dir dir;
    spit(dir / "en.xml", language_file("English", "en", {{"msg.x", r.english}}));
    spit(dir / "de.xml", language_file("Deutsch", "de", {{"msg.x", r.hostile}}));
    // Each row loads a fresh folder, and the test expects the warning again on each row's first
    // call after that reload.
    init_quietly(dir.path);
    ASSERT_EQ(lang_set("de"), 1);
    char buf[64];
    testing::internal::CaptureStderr();
    trf(buf, sizeof buf, "msg.x", 4);
    std::string first_log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(buf, r.expected);
    // Only the two rows whose German text fits expect no warning; every other row must log the
    // placeholder mismatch.
    bool used_own = strcmp(r.expected, "Platz 4") == 0 || strcmp(r.expected, "%4%") == 0;
    if (!used_own) {
      EXPECT_NE(first_log.find("Languages: the de text of \"msg.x\" has other placeholders"),
                std::string::npos)
          << first_log;
      // A second identical call must stay silent, so a bad translation is reported once rather
      // than on every frame it is shown.
      testing::internal::CaptureStderr();
      trf(buf, sizeof buf, "msg.x", 4);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // logged once only
    }
  }
  init_quietly("/nonexistent");
}

TEST(LanguagesHostile, FormatFitsTable) {
  using K = lang_arg_kind;
  struct row {
    const char* format;
    std::vector<K> kinds;
    bool fits;
  };
  // Per the rows: a lone "%d" needs one integer value, and length modifiers must match, so "%ld"
  // wants a long. Width and precision are capped, so "%999d" fits but "%1000d" does not. "%*"
  // takes an extra integer first. "%p" also accepts a string value. Positional arguments, "%n",
  // "%m", "%ls", "%Lf", "%Id" and a lone "%" are always refused.
  const row rows[] = {
      {"plain", {}, true},
      {"100%% sure", {}, true},
      {"%d", {}, false},
      {"plain", {LANG_ARG_INT}, false},
      {"%-+ #05.3d|%i|%u|%o|%x|%X|%c|%hd|%hhu", {K(0), K(0), K(0), K(0), K(0), K(0), K(0), K(0), K(0)}, true},
      {"%ld %lld %zu %jd %td", {LANG_ARG_LONG, LANG_ARG_LONG, LANG_ARG_LONG, LANG_ARG_LONG, LANG_ARG_LONG}, true},
      {"%ld", {LANG_ARG_INT}, false},
      {"%d", {LANG_ARG_LONG}, false},
      {"%.2f %g %e %lf %A", {LANG_ARG_DOUBLE, LANG_ARG_DOUBLE, LANG_ARG_DOUBLE, LANG_ARG_DOUBLE, LANG_ARG_DOUBLE}, true},
      {"%Lf", {LANG_ARG_DOUBLE}, false},
      {"%d", {LANG_ARG_DOUBLE}, false},
      {"%s", {LANG_ARG_INT}, false},
      {"%-20.5s", {LANG_ARG_STRING}, true},
      {"%p", {LANG_ARG_POINTER}, true},
      {"%p", {LANG_ARG_STRING}, true},
      {"%s", {LANG_ARG_POINTER}, false},
      {"%*d", {LANG_ARG_INT, LANG_ARG_INT}, true},
      {"%.*s", {LANG_ARG_INT, LANG_ARG_STRING}, true},
      {"%n", {LANG_ARG_POINTER}, false},
      {"%m", {}, false},
      {"%2$s %1$s", {LANG_ARG_STRING, LANG_ARG_STRING}, false},
      {"%1000d", {LANG_ARG_INT}, false},
      {"%.1000f", {LANG_ARG_DOUBLE}, false},
      {"%999d", {LANG_ARG_INT}, true},
      {"%", {}, false},
      {"%ls", {LANG_ARG_STRING}, false},
      {"%Id", {LANG_ARG_INT}, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(lang_format_fits(r.format, r.kinds.data(), r.kinds.size()), r.fits) << r.format;
  }
  // A null format with no values counts as fitting.
  EXPECT_TRUE(lang_format_fits(nullptr, nullptr, 0));
}

// "a.xml" and "b.xml" both carry an English code, differing only in case. "c.xml" has no texts.
// "d.XML" is read despite its upper-case extension but is rejected because it has no code, and
// "e.txt" is ignored, which leaves three languages.
TEST(LanguagesSetup, FallbackIsTheLastEnglishOrTheFirstLoaded) {
  temp_dir dir;
  spit(dir / "a.xml", language_file("Upper", "EN", {{"x", "upper"}}));
  spit(dir / "b.xml", language_file("Lower", "en", {{"x", "lower"}}));
  spit(dir / "c.xml", language_file("Empty", "es", {}));
  spit(dir / "d.XML", language_file("No code", "", {{"x", "none"}}));
  spit(dir / "e.txt", language_file("Not XML", "it", {{"x", "txt"}}));
  std::string log = init_quietly(dir.path);
  EXPECT_NE(log.find("has no language code"), std::string::npos) << log;
  ASSERT_EQ(lang_count(), 3);
  // The listing order is the system's; the later of the two English files wins.
  int last_en = -1;
  for (int i = 0; i < lang_count(); i++)
    if (strcmp(lang_name(i), "Upper") == 0 || strcmp(lang_name(i), "Lower") == 0) last_en = i;
  // The language selected at start is the English file that was loaded last, and tr("x") shows
  // that file's text.
  EXPECT_EQ(lang_index(), last_en);
  std::string expected = strcmp(lang_name(last_en), "Upper") == 0 ? "upper" : "lower";
  EXPECT_EQ(std::string(tr("x")), expected);
  ASSERT_EQ(lang_set("ES"), 1);
  // "es" was loaded with no texts at all, so every lookup falls back to English.
  EXPECT_EQ(std::string(tr("x")), expected);  // a language without texts borrows them all

  temp_dir other;
  spit(other / "fr.xml", language_file("Fran\xC3\xA7" "ais", "fr", {{"x", "fr"}}));
  spit(other / "it.xml", language_file("Italiano", "it", {{"x", "it"}}));
  init_quietly(other.path);
  ASSERT_EQ(lang_count(), 2);
  // With no English among the files, the first one loaded is selected at start.
  EXPECT_EQ(lang_index(), 0);  // no English: the first loaded one
  init_quietly("/nonexistent");
}

// An empty folder logs exactly one line, leaves zero languages, and still reports "en" as current.
// Both tr and trf then return the id, and lang_set fails.
TEST(LanguagesSetup, NoLanguageAtAll) {
  temp_dir dir;
  std::string log = init_quietly(dir.path);
  EXPECT_EQ(log, "[bkm] Languages: no language file found in " + dir.path +
                     " (the menus will show their text ids)\n");
  EXPECT_EQ(lang_count(), 0);
  EXPECT_STREQ(lang_current(), "en");
  EXPECT_STREQ(tr("menu.quit"), "menu.quit");
  char buf[32];
  EXPECT_STREQ(trf(buf, sizeof buf, "msg.saved_map", 1), "msg.saved_map");
  EXPECT_EQ(lang_set("en"), 0);
  EXPECT_STREQ(lang_name(0), "");
}

TEST(LanguagesSetup, DamagedFilesKeepTheirEarlierTextsAndSayWhy) {
  temp_dir dir;
  std::string cut = language_file("English", "en", {{"a", "1"}, {"b", "2"}});
  // `<string id="b">` is 15 bytes long, so adding 18 keeps "2</" after it and the element never
  // closes; the file ends mid-tag.
  cut.resize(cut.find("<string id=\"b\">") + 18);
  spit(dir / "en.xml", cut);
  // German's only text contains the byte 0xFF, which is not valid UTF-8, and the file never closes
  // its root element.
  spit(dir / "de.xml", "<language name=\"Deutsch\" code=\"de\"><string id=\"a\">\xFF</string>");
  std::string log = init_quietly(dir.path);
  EXPECT_NE(log.find("en.xml is cut short or damaged at byte"), std::string::npos) << log;
  EXPECT_NE(log.find("de.xml has 1 texts that are not valid UTF-8 (first \"a\")"), std::string::npos)
      << log;
  // Text "a" came before the damage and is kept; "b" was lost in the cut, so its id shows.
  EXPECT_STREQ(tr("a"), "1");
  EXPECT_STREQ(tr("b"), "b");
  lang_set("de");
  // The invalid German text was dropped at load, so the English "1" shows through the fallback.
  EXPECT_STREQ(tr("a"), "1");  // the bad text is left out, English shows
  init_quietly("/nonexistent");
}

// Eighteen files are written, but only 16 load, and the log says more files were found than that.
TEST(LanguagesSetup, AtMostSixteenLanguages) {
  temp_dir dir;
  for (int i = 0; i < 18; i++) {
    std::string code = "l" + std::to_string(i);
    spit(dir / (code + ".xml"), language_file(code, code, {}));
  }
  std::string log = init_quietly(dir.path);
  EXPECT_EQ(lang_count(), 16);
  EXPECT_NE(log.find("more than 16 language files"), std::string::npos) << log;
  init_quietly("/nonexistent");
}

}  // namespace
