// A QR code as an SVG picture, made with libqrencode: the join screen
// shows the pupils' address so, for a phone's camera.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pcweb {

// Texts longer than this are not encoded: an address is far shorter, and a
// longer one would make modules too small to read off a projector.
inline constexpr std::size_t kMaxQrText = 512;

// The text as a QR code (error correction M, bytes as they are), an <svg>
// element to put inside a page: one unit a module, a quiet zone of four
// modules, dark modules black on white as one path of horizontal runs
// ("M x y h n v1 h-n z"), drawn with crisp edges at any size. Nothing
// when the text is empty, holds a NUL, is over kMaxQrText, or cannot be
// encoded.
std::optional<std::string> qr_svg(std::string_view text);

}  // namespace pcweb
