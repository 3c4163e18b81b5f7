#include "pcweb/teacher/qr_svg.h"

#include <qrencode.h>

#include <memory>

namespace pcweb {

namespace {

// The white margin a reader needs around the symbol, in modules.
constexpr int kQuietZone = 4;

struct FreeQr {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<std::string> qr_svg(std::string_view text) {
  if (text.empty() || text.size() > kMaxQrText || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::string c_text(text);
  const std::unique_ptr<QRcode, FreeQr> code(
      QRcode_encodeString(c_text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  if (!code) return std::nullopt;
  const int width = code->width;
  const std::string side = std::to_string(width + 2 * kQuietZone);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side +
                    "\" shape-rendering=\"crispEdges\"><rect width=\"" + side + "\" height=\"" + side +
                    "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  // The low bit of each byte is the module's colour (1: dark); a row's dark
  // runs each become one rectangle.
  const unsigned char* module = code->data;
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width;) {
      if ((module[y * width + x] & 1U) == 0) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < width && (module[y * width + x + run] & 1U) != 0) ++run;
      // Piece by piece: GCC 12 warns falsely (-Wrestrict) of "M" + a temporary.
      const std::string n = std::to_string(run);
      svg += 'M';
      svg += std::to_string(x + kQuietZone);
      svg += ' ';
      svg += std::to_string(y + kQuietZone);
      svg += 'h';
      svg += n;
      svg += "v1h-";
      svg += n;
      svg += 'z';
      x += run;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace pcweb
