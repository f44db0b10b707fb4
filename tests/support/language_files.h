// The language files of a folder, each read into its table with what its
// reading reported, for the tests that check or use every shipped text.
#pragma once

#include "host/language_xml.h"
#include "platform/platform.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

struct language_file {
  std::string name;  // e.g. "de.xml"
  bool read = false;  // false: the file could not be read
  lang_table table;
  lang_xml_report report;
};

inline std::vector<language_file> read_language_files(const std::string& folder) {
  std::vector<std::string> names;
  port_list_files(
      folder.c_str(), ".xml",
      [](const char* name, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return 1;
      },
      &names);
  std::vector<language_file> files;
  for (const std::string& name : names) {
    language_file f;
    f.name = name;
    size_t size = 0;
    char* data = read_file((folder + "/" + name).c_str(), &size, 1 << 20);
    if (data) {
      f.read = true;
      lang_xml_read(std::string_view(data, size), &f.table, &f.report);
      std::free(data);
    }
    files.push_back(std::move(f));
  }
  return files;
}
