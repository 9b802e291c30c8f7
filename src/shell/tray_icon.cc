#include "shell/tray_icon.h"

#include <cmath>

namespace vesperly {
namespace {

// Coverage of one point by the mark: a sail curving up from the left edge, above three waves.
bool in_mark(double x, double y) {
  const bool sail = x >= 3 && x <= 19 && y <= 25 && y >= 7 + (x - 3) * (x - 3) / 14.5;
  bool wave = false;
  for (double base : {29.0, 34.0, 39.0}) {
    const double centre = base + 1.4 * std::sin((x - 2) / 3.2);
    if (x >= 2 && x <= 34 - (base - 29) && std::fabs(y - centre) <= 1.1) wave = true;
  }
  const double dx = x - 22, dy = y - 22;
  return (sail || wave) && dx * dx + dy * dy <= 21.5 * 21.5;
}

void put(TrayImage& image, int x, int y, uint8_t alpha = 255) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
  p[0] = kTrayBadgeColour[0];
  p[1] = kTrayBadgeColour[1];
  p[2] = kTrayBadgeColour[2];
  p[3] = alpha;
}

void span(TrayImage& image, int x0, int x1, int y, uint8_t alpha = 255) {
  for (int x = x0; x <= x1; ++x) put(image, x, y, alpha);
}

}  // namespace

TrayImage tray_base_image() {
  TrayImage image{kTrayIconSize, kTrayIconSize,
                  std::vector<uint8_t>(kTrayIconSize * kTrayIconSize * 4, 0)};
  constexpr int kSamples = 4;
  for (int y = 0; y < kTrayIconSize; ++y) {
    for (int x = 0; x < kTrayIconSize; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          if (in_mark(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples)) ++hits;
        }
      }
      const auto v = static_cast<uint8_t>((hits * 255 + 8) / (kSamples * kSamples));
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * kTrayIconSize + x) * 4];
      p[0] = p[1] = p[2] = p[3] = v;
    }
  }
  return image;
}

TrayImage render_tray_icon(std::string_view visual_state) {
  TrayImage image = tray_base_image();
  if (visual_state == "paused" || visual_state == "private") {
    for (int y = 7; y <= 16; ++y) {
      span(image, 26, 28, y);
      span(image, 32, 34, y);
    }
  } else if (visual_state == "syncing") {
    for (int y = 6; y <= 14; ++y) {
      for (int x = 30; x <= 38; ++x) {
        if ((x - 34) * (x - 34) + (y - 10) * (y - 10) <= 16) put(image, x, y);
      }
    }
    put(image, 26, 8, 190);
    span(image, 25, 27, 9, 190);
    span(image, 24, 28, 10, 190);
    span(image, 25, 27, 11, 190);
    put(image, 26, 12, 190);
  } else if (visual_state == "warning") {
    for (int y = 6; y <= 13; ++y) span(image, 30, 31, y);
    put(image, 31, 15);
    span(image, 30, 32, 16);
    span(image, 29, 33, 17);
    span(image, 30, 32, 18);
    put(image, 31, 19);
  }
  return image;
}

}  // namespace vesperly
