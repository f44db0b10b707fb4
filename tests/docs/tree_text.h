// The source tree the document tests read, and a file of it as text.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace docs_tree {

inline const std::filesystem::path root = BKM_TEST_TREE;

inline std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace docs_tree
