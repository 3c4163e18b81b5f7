// Text from the quiz's files, which are CP852, as quizkit writes it: in
// UTF-8, and for a person without control bytes. The character sets
// themselves (the locale's, the terminal's, UTF-8 read strictly) are the
// project's one module, pcterm/charset.h, shared with pcterm.
#pragma once

#include <string>
#include <string_view>

#include "pcterm/charset.h"

namespace quizkit {

using cp852::decode_utf8;
using cp852::OutputCharset;
using cp852::Utf8Char;
using cp852::Utf8Evidence;

// CP852 bytes as UTF-8, every byte kept: below 0x80 as it is, the upper half
// by the code page.
std::string cp852_to_utf8(std::string_view cp852);

// The same for text a person reads: control bytes, which could move the
// cursor or change colours on a terminal, become "?".
std::string cp852_to_display(std::string_view cp852);

}  // namespace quizkit
