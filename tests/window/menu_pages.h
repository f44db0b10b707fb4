// The menus as the program builds them, with the shipped language files,
// and what the menu tests fill them with: every page, and messages filled
// with long values.
#pragma once

#include "host/emu_events.h"
#include "host/language.h"
#include "host/settings.h"
#include "host/window/menu.h"
#include "host/window/menu_layer.h"
#include "host/window/menu_options.h"
#include "support/language_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace menu_pages {


inline std::map<std::string, lang_table> shipped_tables() {
  std::map<std::string, lang_table> tables;
  for (language_file& f : read_language_files(BKM_TEST_LANGUAGES))
    tables[f.table.code] = std::move(f.table);
  return tables;
}

// Every id of any language file that begins with the prefix.
inline std::set<std::string> ids_with(const std::map<std::string, lang_table>& tables, const char* prefix) {
  std::set<std::string> ids;
  for (const auto& [code, table] : tables)
    for (const lang_entry& e : table.entries)
      if (e.id.starts_with(prefix)) ids.insert(e.id);
  return ids;
}

// The translation with every %s given the value and every number a wide
// one, cut where the menu's status cuts it.
inline std::string filled(const char* format, const std::string& value) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* q = p + 1;
    while (*q && std::strchr("0123456789.-+ #l", *q)) ++q;
    if (*q == 's') out += value;
    else if (*q == '%') out += '%';
    else if (*q) out += "12345";
    if (!*q) break;
    p = q;
  }
  menu holder{};
  menu_status(&holder, out.c_str());
  return holder.status;
}

inline std::string without_blanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// The longest reason a shader check gives, in the current language.
inline std::string longest_reason(const std::set<std::string>& why_ids) {
  std::string longest;
  for (const std::string& id : why_ids) {
    std::string why = filled(tr(id.c_str()), "");
    if (why.size() > longest.size()) longest = why;
  }
  return longest;
}

// Values a message's %s is given: a shader file name of the longest kind
// (63 characters, no blank to wrap at), a long error text, and the longest
// reason of a shader's check.
inline std::vector<std::string> long_values(const std::set<std::string>& why_ids) {
  const std::string name = "crt-royale-kurozumi-ntsc-composite-hyllian-glow-curvature-v2.glsl";
  return {name.substr(0, 63), "No space left on device", longest_reason(why_ids)};
}

// The pages a status can show on: every tab of the options menu, and the
// controls menu.
struct page {
  menu* m;
  int tab;
};

inline std::vector<page> every_page() {
  std::vector<page> pages;
  for (int t = 0; t < menu_options->tab_count; ++t) pages.push_back({menu_options, t});
  pages.push_back({menu_controls, 0});
  return pages;
}

inline void show_page(const page& p) {
  menu_show(p.m);
  p.m->tab = p.tab;
  p.m->tab_focus = 0;
  int begin = 0, end = 0;
  menu_tab_range(p.m, &begin, &end);
  p.m->cursor = begin;
  for (int i = begin; i < end; ++i)
    if (menu_selectable(p.m->items[i])) {
      p.m->cursor = i;
      break;
    }
  p.m->first = begin;
}

inline std::string page_name(const page& p) {
  return std::string(p.m->title) + " tab " + std::to_string(p.tab);
}

// The messages of the language files, and the menus they show in as the
// program builds them (options saved nowhere but the scratch folder).
struct shipped_messages {
  std::map<std::string, lang_table> tables = shipped_tables();
  std::set<std::string> messages = ids_with(tables, "msg.");
  std::set<std::string> reasons = ids_with(tables, "shader.why.");

  void build_menus(const temp_dir& dir) const {
    setenv("BKM_TEST", "1", 1);
    lang_init(BKM_TEST_LANGUAGES);
    lang_set("en");
    std::snprintf(save_dir, sizeof save_dir, "%s", dir.path.c_str());
    evq_open();
    menu_build(1, 1, 1);
    ASSERT_GE(tables.size(), 4u);
    ASSERT_FALSE(messages.empty());
    ASSERT_FALSE(reasons.empty());
  }
  void close_menus() const {
    close_menu();
    evq_close();
    lang_set("en");
  }
};

}  // namespace menu_pages
