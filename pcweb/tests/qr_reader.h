// A QR code's SVG read back as a camera would read it: its path of dark
// runs ("M x y h n ...", teacher/qr_svg.h) drawn into a greyscale picture
// (PGM, 8 pixels a module), decoded by zbarimg (zbar-tools).
#pragma once

#include <charconv>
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
  // The numbers of "viewBox=\"0 0 N" and of each run "Mx yhn", read in turn.
  const auto number = [&](std::size_t& from, std::size_t& value) {
    const auto [end, error] = std::from_chars(svg.data() + from, svg.data() + svg.size(), value);
    from = static_cast<std::size_t>(end - svg.data());
    return error == std::errc();
  };
  const std::size_t box = svg.find("viewBox=\"0 0 ");
  if (box == std::string::npos) return std::nullopt;
  std::size_t at = box + 13;
  std::size_t side = 0;
  if (!number(at, side) || side == 0 || side > 400) return std::nullopt;
  constexpr std::size_t kScale = 8;
  const std::size_t width = side * kScale;
  std::vector<unsigned char> image(width * width, 255);
  at = svg.find(" d=\"");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t path_end = svg.find('"', at + 4);
  for (at = svg.find('M', at); at < path_end; at = svg.find('M', at)) {
    std::size_t x = 0, y = 0, run = 0;
    if (!number(++at, x) || svg[at] != ' ' || !number(++at, y) || svg[at] != 'h' || !number(++at, run))
      return std::nullopt;
    if (run == 0 || x + run > side || y >= side) return std::nullopt;
    for (std::size_t py = y * kScale; py < (y + 1) * kScale; ++py) {
      for (std::size_t px = x * kScale; px < (x + run) * kScale; ++px) image[py * width + px] = 0;
    }
  }
  const auto file = dir / "qr.pgm";
  {
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << width << " " << width << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const auto read = pty_test::run_command({{"zbarimg", "--raw", "-q", file.string()}});
  if (read.status != 0) return std::nullopt;
  std::string text = read.out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace pcweb_test
