// The list of the shaders folder that Video > CRT effect offers: its files
// in a file manager's order, each under a name of its own, the file chosen
// among them wherever it lists.
#include "host/natural_order.h"
#include "host/window/video_state.h"
#include "platform/platform.h"

#include <algorithm>

namespace {

// Older versions named a file by the first 63 bytes of its name, and the
// options may still hold such a name.
constexpr size_t older_name_max = 63;

struct shader_listing {
  std::string keep;
  std::vector<video_external_entry> first;
  video_external_entry kept;  // the file keep names; no path when none
  int files = 0;
};

bool listed_before(const video_external_entry& a, const video_external_entry& b) {
  if (const int c = natural_compare(a.name, b.name)) return c < 0;
  return a.path < b.path;
}

// Keeps the first VIDEO_EXTERNAL_MAX, in order. Files whose names differ
// only in their ending's case ("a.glsl", "a.GLSL") share a name: the first
// of them is offered.
void keep_first(std::vector<video_external_entry>* entries) {
  std::sort(entries->begin(), entries->end(), listed_before);
  const auto same = [](const video_external_entry& a, const video_external_entry& b) { return a.name == b.name; };
  entries->erase(std::unique(entries->begin(), entries->end(), same), entries->end());
  if (entries->size() > size_t(VIDEO_EXTERNAL_MAX)) entries->resize(VIDEO_EXTERNAL_MAX);
}

// The file of that name, or of a longer one that an older version cut to
// it: the first in order, which is the one of that name when there is one
// (a name lists before the longer ones it begins).
bool named(const std::string& keep, const std::string& name) {
  return name == keep || (keep.size() == older_name_max && name.compare(0, older_name_max, keep) == 0);
}

int listed(const char* file, void* user) {
  auto* listing = static_cast<shader_listing*>(user);
  video_external_entry entry;
  entry.path = g_video.shader_folder + "/" + file;
  entry.name = file;
  entry.name.resize(entry.name.rfind('.'));  // the folder lists only names ending ".glsl"
  ++listing->files;
  // A hidden file named only ".glsl" would be offered as no shader at all.
  if (entry.name.empty()) return 1;
  if (named(listing->keep, entry.name) && (listing->kept.path.empty() || listed_before(entry, listing->kept)))
    listing->kept = entry;
  listing->first.push_back(std::move(entry));
  // Only that many are held, however many files the folder holds.
  if (listing->first.size() >= size_t(4 * VIDEO_EXTERNAL_MAX)) keep_first(&listing->first);
  return 1;
}

}  // namespace

video_shader_list video_list_folder(const std::string& keep) {
  g_video.externals.clear();
  if (g_video.shader_folder.empty()) return {};
  shader_listing listing;
  listing.keep = keep;
  port_list_files(g_video.shader_folder.c_str(), ".glsl", listed, &listing);
  keep_first(&listing.first);
  const std::string& kept = listing.kept.name;
  // Past the last place, the kept file takes it: it lists after every other offered.
  const bool offered = std::any_of(listing.first.begin(), listing.first.end(),
                                   [&](const video_external_entry& e) { return e.name == kept; });
  if (!listing.kept.path.empty() && !offered) listing.first.back() = listing.kept;
  g_video.externals = std::move(listing.first);
  return {listing.files, kept};
}
