// A QR code's SVG read back as a camera would read it: its path of dark
// runs ("M x y h n ...", teacher/qr_svg.h) drawn into a greyscale picture
// (PGM, 8 pixels a module), decoded by zbarimg (zbar-tools).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/command.h"

namespace pcweb_test {

// The text the QR code in svg holds; none when the picture cannot be drawn
// or zbarimg reads no code in it. The picture is written into dir.
inline std::optional<std::string> read_qr_svg(const std::string& svg, const std::filesystem::path& dir) {
  const auto box = svg.find("viewBox=\"0 0 ");
  if (box == std::string::npos) return std::nullopt;
  const int side = std::stoi(svg.substr(box + 13));
  if (side <= 0 || side > 400) return std::nullopt;
  constexpr int kScale = 8;
  const int pixels = side * kScale;
  const auto width = static_cast<std::size_t>(pixels);
  std::vector<unsigned char> image(width * width, 255);
  const auto d = svg.find(" d=\"");
  if (d == std::string::npos) return std::nullopt;
  const std::string path = svg.substr(d + 4, svg.find('"', d + 4) - d - 4);
  for (std::size_t at = path.find('M'); at != std::string::npos; at = path.find('M', at + 1)) {
    int x = 0, y = 0, run = 0;
    if (std::sscanf(path.c_str() + at, "M%d %dh%d", &x, &y, &run) != 3) return std::nullopt;
    if (x < 0 || y < 0 || run <= 0 || x + run > side || y >= side) return std::nullopt;
    for (auto py = static_cast<std::size_t>(y * kScale); py < static_cast<std::size_t>((y + 1) * kScale); ++py) {
      for (auto px = static_cast<std::size_t>(x * kScale); px < static_cast<std::size_t>((x + run) * kScale); ++px)
        image[py * width + px] = 0;
    }
  }
  const auto file = dir / "qr.pgm";
  {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << pixels << " " << pixels << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const auto read = pty_test::run_command({{"zbarimg", "--raw", "-q", file.string()}});
  if (read.status != 0) return std::nullopt;
  std::string text = read.out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace pcweb_test
