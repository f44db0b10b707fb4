// The maintainer's documents against the tree they describe: every file of
// source/ has its line in docs/architecture.md, in the table headed by its
// folder, every path, link and BKM_ variable that README.md and docs/*.md
// name is still there, and every BKM_ variable the program reads is named
// in one of them. A file added, moved or removed, or a variable added or
// renamed, shows up here with its name rather than as a reader's dead end.
#include "support/temp_dir.h"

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

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> matches(const std::string& text, const std::regex& re, int group = 1) {
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[group]);
  return out;
}

std::vector<std::string> ticked(const std::string& text) { return matches(text, std::regex("`([^`]+)`")); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += "\n  " + n;
  return out;
}

// The documents: README.md and every docs/*.md, by their path in the tree.
std::map<std::string, std::string> documents() {
  std::map<std::string, std::string> docs{{"README.md", text_of(root / "README.md")}};
  for (const fs::directory_entry& e : fs::directory_iterator(root / "docs"))
    if (e.is_regular_file() && e.path().extension() == ".md")
      docs["docs/" + e.path().filename().string()] = text_of(e.path());
  return docs;
}

// The tables headed by a folder ("| `source/machine/` | ..."): the folder,
// and the file names in the first cell of each row.
std::map<std::string, std::set<std::string>> folder_tables(const std::string& text) {
  std::map<std::string, std::set<std::string>> tables;
  std::istringstream lines(text);
  std::string line, folder;
  bool header = true;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] != '|') {
      folder.clear();
      header = true;
      continue;
    }
    const std::string first = trimmed(line.substr(1, line.find('|', 1) - 1));
    if (header) {
      header = false;
      const std::vector<std::string> names = ticked(first);
      if (names.size() == 1 && names[0].back() == '/' && first == "`" + names[0] + "`") {
        folder = names[0];
        tables[folder];
      }
      continue;
    }
    if (folder.empty() || first.rfind("---", 0) == 0) continue;
    for (const std::string& name : ticked(first)) tables[folder].insert(name);
  }
  return tables;
}

// Every file under a folder of the tree, by its path from the root.
std::vector<std::string> files_under(const std::string& folder, const fs::path& tree = root) {
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree / folder))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), tree).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every path in the tree, files and folders, for the names a document
// gives as a pattern.
const std::vector<std::string>& tree_paths() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (it->is_directory() && (name == ".git" || name.rfind("build", 0) == 0)) {
        it.disable_recursion_pending();
        continue;
      }
      out.push_back(fs::relative(it->path(), root).generic_string());
    }
    return out;
  }();
  return all;
}

// "source/game/game_XXX000.cpp", "tests/<subsystem>", "fuzz/NAME.cpp",
// "*_check.h": a name standing for others; as a regex, or empty for a
// plain name.
std::string pattern_of(const std::string& name) {
  if (name.find_first_of("<*") == std::string::npos && name.find("XXX") == std::string::npos &&
      name.find("NAME") == std::string::npos)
    return "";
  std::string re;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<') {
      i = name.find('>', i);
      re += "[^/]+";
    } else if (c == '*') {
      re += "[^/]*";
    } else if (name.compare(i, 3, "XXX") == 0) {
      re += "[0-9A-F]+";
      i += 2;
    } else if (name.compare(i, 4, "NAME") == 0) {
      re += "[^/]+";
      i += 3;
    } else {
      if (std::string(".[](){}+?^$|\\").find(c) != std::string::npos) re += '\\';
      re += c;
    }
  }
  return re;
}

// A path from the root (a trailing slash allowed), or a pattern that at
// least one path matches.
bool tree_has(const std::string& path) {
  const std::string re = pattern_of(path);
  if (re.empty()) return fs::exists(root / path);
  std::string plain = re;
  if (!plain.empty() && plain.back() == '/') plain.pop_back();
  const std::regex wanted(plain);
  return std::any_of(tree_paths().begin(), tree_paths().end(),
                     [&](const std::string& p) { return std::regex_match(p, wanted); });
}

// A bare file name ("routine_kit.h") anywhere in the tree.
bool tree_has_file_named(const std::string& name) {
  std::string re = pattern_of(name);
  if (re.empty()) re = std::regex_replace(name, std::regex(R"([.\[\](){}+?^$|\\])"), "\\$&");
  const std::regex wanted("(.*/)?" + re);
  return std::any_of(tree_paths().begin(), tree_paths().end(),
                     [&](const std::string& p) { return std::regex_match(p, wanted); });
}

// The names a document gives of paths in the tree: those that begin with
// one of its top folders (not inside another path, as "build/tests/..."
// is), and bare names of source files.
const std::regex tree_path(R"((?:^|[^\w./<>*-])((?:\.ci|source|tests|tools|docs|bench|fuzz|data)/[\w./<>*-]*))");
const std::regex source_name(R"((?:^|[^\w./<>*-])([\w<>*-]+\.(?:cpp|h|sh|cmake))(?![\w.]))");

std::string without_trailing_dots(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// GitHub's anchor of a heading: lower case, spaces as dashes, most
// punctuation dropped.
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (const char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (c == ' ')
      out += '-';
  }
  return out;
}

std::set<std::string> anchors_in(const std::string& text) {
  std::set<std::string> out;
  for (const std::string& h : matches(text, std::regex(R"((?:^|\n)#+ ([^\n]+))"))) out.insert(anchor_of(trimmed(h)));
  return out;
}

TEST(documents, EveryFileOfTheSourceHasItsLineInTheArchitecture) {
  const auto tables = folder_tables(text_of(root / "docs/architecture.md"));
  std::vector<std::string> missing;
  for (const std::string& file : files_under("source")) {
    const size_t slash = file.rfind('/');
    const std::string folder = file.substr(0, slash + 1), name = file.substr(slash + 1);
    const auto table = tables.find(folder);
    if (table == tables.end() || !table->second.count(name)) missing.push_back(file);
  }
  EXPECT_TRUE(missing.empty()) << "docs/architecture.md has no line for (add it to the table headed by its folder):"
                               << joined(missing);
}

TEST(documents, FolderTablesNameOnlyFilesOfTheirFolder) {
  for (const auto& [doc, text] : documents()) {
    for (const auto& [folder, names] : folder_tables(text)) {
      EXPECT_TRUE(fs::is_directory(root / folder)) << doc << ": a table of the folder " << folder;
      for (const std::string& name : names)
        EXPECT_TRUE(fs::is_regular_file(root / folder / name)) << doc << ": " << folder << name;
    }
  }
}

TEST(documents, PathsTheyNameAreInTheTree) {
  for (const auto& [doc, text] : documents()) {
    std::vector<std::string> missing;
    for (const std::string& raw : matches(text, tree_path)) {
      const std::string path = without_trailing_dots(raw);
      if (!tree_has(path)) missing.push_back(path);
    }
    for (const std::string& name : matches(text, source_name))
      if (!tree_has_file_named(name)) missing.push_back(name);
    EXPECT_TRUE(missing.empty()) << doc << " names what the tree does not hold:" << joined(missing);
  }
}

TEST(documents, LinksLeadToAFileAndHeading) {
  const auto docs = documents();
  for (const auto& [doc, text] : docs) {
    const fs::path here = fs::path(doc).parent_path();
    for (const std::string& target : matches(text, std::regex(R"(\]\(([^)\s]+)\))"))) {
      if (target.rfind("http", 0) == 0 || target.rfind("mailto:", 0) == 0) continue;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::string linked = file.empty() ? doc : (here / file).lexically_normal().generic_string();
      if (!fs::exists(root / linked)) {
        ADD_FAILURE() << doc << ": link to " << target << ", which is not in the tree";
        continue;
      }
      if (hash == std::string::npos) continue;
      const auto other = docs.find(linked);
      if (other == docs.end()) {
        ADD_FAILURE() << doc << ": a heading in a file that is not a document: " << target;
        continue;
      }
      EXPECT_TRUE(anchors_in(other->second).count(target.substr(hash + 1))) << doc << ": no such heading: " << target;
    }
  }
}

// The BKM_ variables the program reads: each name written in quotes in the
// code of source/ ("BKM_TEST", as getenv and its kin take it; a bare
// BKM_ name there is a macro or a CMake option), with the file and line of
// its first read.
std::map<std::string, std::string> variables_read(const fs::path& tree) {
  std::map<std::string, std::string> read;
  const std::regex quoted_variable("\"(BKM_[A-Z0-9_]*[A-Z0-9])\"");
  for (const std::string& file : files_under("source", tree)) {
    const std::string extension = fs::path(file).extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    std::istringstream lines(text_of(tree / file));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
      for (const std::string& name : matches(line, quoted_variable))
        read.emplace(name, file + ":" + std::to_string(number));
  }
  return read;
}

// The variables read that no document names, each with where it is read.
std::vector<std::string> undocumented(const std::map<std::string, std::string>& read,
                                      const std::map<std::string, std::string>& docs) {
  std::set<std::string> documented;
  const std::regex variable("BKM_[A-Z0-9_]*[A-Z0-9]");
  for (const auto& [doc, text] : docs)
    for (const std::string& name : matches(text, variable, 0)) documented.insert(name);
  std::vector<std::string> out;
  for (const auto& [name, where] : read)
    if (!documented.count(name)) out.push_back(name + ", read at " + where);
  return out;
}

TEST(documents, AVariableIsReadWhereItsNameIsQuotedInTheCode) {
  const temp_dir tree;
  const struct {
    const char* file;
    const char* text;
  } files[] = {
      {"source/host/a.cpp", "#include <cstdlib>\nconst char* a = std::getenv(\"BKM_ONE\");\n"
                            "int b = env_count(\"BKM_DUMP_X9\", 0) + uses(\"BKM_ONE\");\n"},
      {"source/machine/b.h", "#define BKM_ASAN 1\n// reads \"BKM_TWO\"\nint c = xBKM_NOPE;\n"},
      {"source/CMakeLists.txt", "option(BKM_FUZZ \"BKM_CMAKE\" OFF)\n"},
      {"source/notes.txt", "\"BKM_TEXT\"\n"},
  };
  for (const auto& f : files) {
    fs::create_directories(fs::path(tree / f.file).parent_path());
    spit(tree / f.file, f.text);
  }
  const std::map<std::string, std::string> expected{{"BKM_DUMP_X9", "source/host/a.cpp:3"},
                                                    {"BKM_ONE", "source/host/a.cpp:2"},
                                                    {"BKM_TWO", "source/machine/b.h:2"}};
  EXPECT_EQ(variables_read(tree.path), expected);
}

TEST(documents, AVariableIsDocumentedByItsWholeName) {
  const std::map<std::string, std::string> read{{"BKM_ONE", "source/a.cpp:2"},
                                                {"BKM_TWO", "source/b.h:7"},
                                                {"BKM_THREE", "source/c.cpp:1"},
                                                {"BKM_DUMP_X9", "source/d.cpp:4"}};
  const std::map<std::string, std::string> docs{{"README.md", "`BKM_ONE=1` runs"},
                                                {"docs/testing.md", "| `BKM_TWO_MORE` | and BKM_THREE |"},
                                                {"docs/playing.md", "`BKM_DUMP_X9`"}};
  EXPECT_EQ(undocumented(read, docs), std::vector<std::string>{"BKM_TWO, read at source/b.h:7"});
}

TEST(documents, VariablesTheProgramReadsAreDocumented) {
  const std::map<std::string, std::string> read = variables_read(root);
  ASSERT_TRUE(read.count("BKM_TEST")) << "the tree was not read";
  const std::vector<std::string> missing = undocumented(read, documents());
  EXPECT_TRUE(missing.empty())
      << "the program reads variables no document names (say what each does: in docs/playing.md when it "
         "changes a player's run, else in docs/testing.md):"
      << joined(missing);
}

TEST(documents, VariablesTheyNameAreReadByTheProgramOrItsTools) {
  // Every BKM_ name in the code, the tests and the tools, this test aside.
  std::set<std::string> read;
  const std::regex variable("BKM_[A-Z0-9_]*[A-Z0-9]");
  for (const char* folder : {"source", "tests", "tools"}) {
    for (const std::string& file : files_under(folder)) {
      if (file.rfind("tests/docs/", 0) == 0) continue;
      for (const std::string& name : matches(text_of(root / file), variable, 0)) read.insert(name);
    }
  }
  ASSERT_TRUE(read.count("BKM_TEST")) << "the tree was not read";
  for (const auto& [doc, text] : documents()) {
    std::vector<std::string> unknown;
    for (const std::string& name : matches(text, variable, 0))
      if (!read.count(name)) unknown.push_back(name);
    EXPECT_TRUE(unknown.empty()) << doc << " names variables nothing reads:" << joined(unknown);
  }
}

} // namespace
