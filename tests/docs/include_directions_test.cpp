// The directions between the libraries: docs/architecture.md's table of
// which folder may include from which, held against every `#include "…"`
// in source/. CMake's public links let an include against the table build,
// so this is where it shows, with its file and line.
#include "tree_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using docs_tree::root;
using docs_tree::text_of;

// Splits a table row into the texts between its bars, untrimmed and skipping the leading bar; text
// after the last bar is dropped, so "| a | b |" gives " a " and " b ".
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  size_t at = 1;
  for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) cells.push_back(line.substr(at, bar - at));
  return cells;
}

// The text inside each pair of backticks, in order of appearance.
std::vector<std::string> ticked(const std::string& text) {
  std::vector<std::string> out;
  const std::regex re("`([^`]+)`");
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The rule of each row: a folder of source/ ("host/window") or a file
// ("host/main.cpp"), and the folders it may include from.
using directions = std::map<std::string, std::set<std::string>>;

// The table headed "| Code in | May include from |": the first cell a
// path under source/, the second the folders as `name/`.
directions table_in(const std::string& document) {
  directions rules;
  std::istringstream lines(document);
  std::string line;
  bool inside = false;
  // Lines before the header row are passed over; once the table is open, the first line not
  // starting with a bar ends the reading.
  while (std::getline(lines, line)) {
    if (line.rfind('|', 0) != 0) {
      // Stops here, so a later table, even one separated only by a blank line as in fixture_table,
      // adds no rules.
      if (inside) break;
      continue;
    }
    const std::vector<std::string> cells = cells_of(line);
    // Only a row whose first two cells hold "Code in" and "May include from" opens the table; that
    // header row itself gives no rule.
    if (!inside) {
      inside = cells.size() >= 2 && cells[0].find("Code in") != std::string::npos &&
               cells[1].find("May include from") != std::string::npos;
      continue;
    }
    // Separator rows and rows with fewer than two cells are skipped.
    if (cells.size() < 2 || cells[0].find("---") != std::string::npos) continue;
    const std::vector<std::string> code = ticked(cells[0]);
    // A row counts only when its first cell holds exactly one ticked name starting with "source/".
    if (code.size() != 1 || code[0].rfind("source/", 0) != 0) continue;
    // Drops "source/" and any trailing slash: "source/host/window/" keys as "host/window",
    // "source/host/main.cpp" as "host/main.cpp".
    std::string key = code[0].substr(7);
    if (!key.empty() && key.back() == '/') key.pop_back();
    // The entry is made even when the second cell names nothing, so "nothing else" still gives
    // platform a row with an empty set.
    std::set<std::string>& allowed = rules[key];
    // Only ticked names ending in a slash are folders; words such as "(its settings)" are ignored.
    for (std::string folder : ticked(cells[1])) {
      if (folder.empty() || folder.back() != '/') continue;
      folder.pop_back();
      allowed.insert(folder);
    }
  }
  return rules;
}

// A file of source/ by its path under source/, and its text.
using source_files = std::map<std::string, std::string>;

// "host/window/video.cpp" gives "host/window"; a name with no slash gives "".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Every include against the rules, as "<file>:<line>: ...", in file order.
std::vector<std::string> breaches(const directions& rules, const source_files& files) {
  std::vector<std::string> out;
  // Matches only quoted includes at the start of a line, with spaces allowed around the '#', so
  // "<...>" includes and commented-out lines never match.
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  // The map is ordered by path, which sets the order of the messages: machine/cpu.cpp is reported
  // before platform/files.cpp.
  for (const auto& [path, text] : files) {
    const std::string own = folder_of(path);
    // A row for the file itself wins; otherwise only the row of its exact folder is used, never a
    // parent folder's.
    auto rule = rules.find(path);
    if (rule == rules.end()) rule = rules.find(own);
    if (rule == rules.end()) {
      // A file without a row is reported once, and its includes are not checked.
      out.push_back("source/" + path + ": its folder source/" + own + "/ has no row");
      continue;
    }
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string header = m[1], from = folder_of(header);
      // A name without a folder is found beside the file that includes it.
      if (from.empty() || from == own || rule->second.count(from)) continue;
      // A folder row is printed with a trailing slash ("source/host/window/"), a file row as the
      // bare path ("source/host/main.cpp").
      out.push_back("source/" + path + ":" + std::to_string(number) + ": includes \"" + header +
                    "\", but source/" + rule->first + (rule->first == own ? "/" : "") + " may not include from " +
                    from + "/");
    }
  }
  return out;
}

// Puts each line on its own indented line, for the failure messages.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out;
}

// The rows after the blank line form a second table that table_in does not read, so sound and game
// are absent from the expected rules.
const char* const fixture_table = R"(Some text.

| Code in | May include from |
|---|---|
| `source/platform/` | nothing else |
| `source/machine/` | `platform/` |
| `source/host/` | `platform/`, `machine/` |
| `source/host/window/` | `host/` (its settings), `platform/` |
| `source/host/main.cpp` | `host/`, `host/window/`, `machine/` |

| `source/sound/` | `host/` |
|---|---|
| `source/game/` | `host/` |
)";

TEST(include_directions, TheTableIsReadRowByRow) {
  const directions rules = table_in(fixture_table);
  const directions want{{"platform", {}},
                        {"machine", {"platform"}},
                        {"host", {"platform", "machine"}},
                        {"host/window", {"host", "platform"}},
                        {"host/main.cpp", {"host", "host/window", "machine"}}};
  EXPECT_EQ(rules, want);
}

TEST(include_directions, AnIncludeAgainstTheTableIsNamedWithItsFileAndLine) {
  const directions rules = table_in(fixture_table);
  struct example {
    const char* what;
    source_files files;
    std::vector<std::string> want;
  };
  const std::vector<example> examples{
      {"allowed, own folder and beside",
       {{"host/window/video.cpp", "#include \"host/window/video.h\"\n#include \"host/options.h\"\n#include "
                                  "\"platform/platform.h\"\n#include \"local.h\"\n#include <vector>\n"}},
       {}},
      {"a folder the row does not name",
       {{"host/window/startup.cpp", "// first\n#include \"host/language.h\"\n  #  include \"machine/game_data.h\"\n"}},
       {"source/host/window/startup.cpp:3: includes \"machine/game_data.h\", but source/host/window/ may not include "
        "from machine/"}},
      {"a library below calls up",
       {{"platform/files.cpp", "#include \"host/settings.h\"\n"}, {"machine/cpu.cpp", "#include \"host/x.h\"\n"}},
       {"source/machine/cpu.cpp:1: includes \"host/x.h\", but source/machine/ may not include from host/",
        "source/platform/files.cpp:1: includes \"host/settings.h\", but source/platform/ may not include from host/"}},
      {"a parent folder may not include its sub-folder",
       {{"host/emu.cpp", "#include \"host/window/video.h\"\n"}},
       {"source/host/emu.cpp:1: includes \"host/window/video.h\", but source/host/ may not include from host/window/"}},
      {"a file's own row stands before its folder's",
       {{"host/main.cpp", "#include \"host/window/video.h\"\n#include \"machine/cpu.h\"\n#include \"sound/mix.h\"\n"}},
       {"source/host/main.cpp:3: includes \"sound/mix.h\", but source/host/main.cpp may not include from sound/"}},
      {"comments and system headers are not includes",
       {{"machine/cpu.cpp", "// #include \"host/x.h\"\n#include <host/x.h>\n"}},
       {}},
      {"a folder without a row",
       {{"tools/gen.cpp", "#include \"machine/cpu.h\"\n"}},
       {"source/tools/gen.cpp: its folder source/tools/ has no row"}},
  };
  // Each example is checked on its own, with its label attached to any failure.
  for (const example& e : examples) EXPECT_EQ(breaches(rules, e.files), e.want) << e.what;
}

TEST(include_directions, EveryIncludeInTheSourceFollowsTheArchitecture) {
  const directions rules = table_in(text_of(root / "docs/architecture.md"));
  // Fails early when the document's table was not found, rather than reporting every file as
  // having no row.
  ASSERT_TRUE(rules.count("game") && rules.count("host/window")) << "the table of docs/architecture.md was not read";
  // Every folder a row allows must have a row of its own, so the table is closed under its own
  // names.
  for (const auto& [code, allowed] : rules)
    for (const std::string& folder : allowed)
      EXPECT_TRUE(rules.count(folder)) << "docs/architecture.md: source/" << code << " may include from " << folder
                                       << "/, which has no row of its own";
  source_files files;
  // Keys are paths relative to source/ with forward slashes, the same form table_in gives its
  // rows.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / "source")) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".h"))
      files[fs::relative(e.path(), root / "source").generic_string()] = text_of(e.path());
  }
  // Confirms the walk found source/ at all before the empty result is trusted.
  ASSERT_TRUE(files.count("host/main.cpp")) << "source/ was not read";
  const std::vector<std::string> found = breaches(rules, files);
  EXPECT_TRUE(found.empty()) << "against the table in docs/architecture.md (#which-library-may-call-which):"
                             << joined(found);
}

} // namespace
