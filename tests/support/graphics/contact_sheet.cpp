/*
 * Turns ST screens, RGB pictures and RGBA overlays into PNG files for viewing. Each writer builds
 * a packed RGB buffer and hands it to write_scaled_rgb, which enlarges each pixel before
 * png_write. contact_sheet_path names the file under CONTACT_SHEET_DIR and makes its folder first.
 * palette_bytes packs 16 colour words into the 32 bytes the screen writer reads.
 */
#include "support/graphics/contact_sheet.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "graphics/png_codec.h"
#include "support/synthetic/st_palette.h"
#include "support/synthetic/st_planes.h"

namespace {

// The picture with each pixel as scale x scale.
bool write_scaled_rgb(const std::string& path, const u8* rgb, int w, int h, int scale) {
  // The output is w*scale by h*scale RGB; 320x200 at scale 3 gives 960x600x3 = 1,728,000 bytes.
  std::vector<u8> out(static_cast<size_t>(w) * scale * h * scale * 3);
  // Each output pixel copies the source pixel at (x/scale, y/scale), so output x 5 at scale 3
  // reads source x 1.
  for (int y = 0; y < h * scale; ++y)
    for (int x = 0; x < w * scale; ++x)
      std::copy_n(rgb + (static_cast<size_t>(y / scale) * w + x / scale) * 3, 3,
                  &out[(static_cast<size_t>(y) * w * scale + x) * 3]);
  // png_write reports success as 1; any other value counts as failure.
  return png_write(path.c_str(), out.data(), w * scale, h * scale, 3) == 1;
}

std::string contact_sheet_path(const std::string& name) {
  const std::string path = std::string(CONTACT_SHEET_DIR) + "/" + name + ".png";
  std::error_code ignored;
  // Errors are ignored; a folder that cannot be made shows up as a failed write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  return path;
}

} // namespace

bool write_screen_png(const std::string& path, const u8* screen, const u8* palette, int scale) {
  const st_palette colours = palette_read(palette);
  std::vector<u8> rgb(320 * 200 * 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int k = st_get_pixel(screen, x, y);
      u8* out = &rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      out[0] = static_cast<u8>(shown_gun(colours, k, 8));
      out[1] = static_cast<u8>(shown_gun(colours, k, 4));
      out[2] = static_cast<u8>(shown_gun(colours, k, 0));
    }
  return write_scaled_rgb(path, rgb.data(), 320, 200, scale);
}

bool write_contact_sheet(const std::string& name, const u8* screen, const u8* palette) {
  return write_screen_png(contact_sheet_path(name), screen, palette, 3);
}

bool write_rgb_contact_sheet(const std::string& name, const u8* rgb, int w, int h) {
  return write_scaled_rgb(contact_sheet_path(name), rgb, w, h, 3);
}

bool write_overlay_contact_sheet(const std::string& name, const u8* rgba, int w, int h) {
  std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    // A grey game picture behind, in squares, so that the overlay's own
    // dimming shows.
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    // The checks are 16 pixels wide; x 20, y 5 gives (1+0)%2 = 1, so 0x70.
    const int under = ((x / 16 + y / 16) % 2) ? 0x70 : 0x50;
    const int a = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<u8>((rgba[i * 4 + c] * a + under * (255 - a) + 127) / 255);
  }
  return write_scaled_rgb(contact_sheet_path(name), rgb.data(), w, h, 1);
}

std::array<u8, 32> palette_bytes(const std::array<u16, 16>& colours) {
  std::array<u8, 32> b{};
  for (int k = 0; k < 16; ++k) {
    // High byte first: 0x0777 becomes 0x07, 0x77.
    b[2 * k] = static_cast<u8>(colours[k] >> 8);
    b[2 * k + 1] = static_cast<u8>(colours[k]);
  }
  return b;
}
