// pcweb's command line: the settings it gives, or what is wrong with it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "pcweb/state.h"

namespace pcweb {

// What the command line asks for.
struct ShowHelp {};
struct ShowVersion {};
struct BadCommandLine {
  std::string message;
};
using CommandLine = std::variant<Settings, ShowHelp, ShowVersion, BadCommandLine>;

// The environment the defaults come from: HOME and XDG_DATA_HOME.
using Environment = std::map<std::string, std::string>;

// Reads the arguments after the program name. A code file is read here;
// nothing else is touched (the class directory is made by the caller).
CommandLine parse_command_line(const std::vector<std::string>& args, const Environment& env);

// The quiz's data folder, as ./play and the menu entries use it:
// ${XDG_DATA_HOME:-~/.local/share}/pcconsole/quiz, where a data home that
// is not an absolute path counts as unset. Empty when HOME is unset too.
std::filesystem::path default_class_dir(const Environment& env);

// Whether a code is acceptable: `shortest` (a class code's 4, a teacher's
// 12) to 64 printable ASCII characters without blanks, so that it survives
// being typed, sent in a URL and written in a unit file.
inline constexpr std::size_t kShortestTeacherCode = 12;
bool valid_code(const std::string& code, std::size_t shortest = 4);

// A random six-digit class code, from the system's random source.
std::string random_code();

// A random teacher's code for --teacher: kGeneratedTeacherCode characters
// from the kernel's random source (getrandom), of lowercase letters and
// digits without the ones read alike (0 o 1 l): 80 bits. Throws
// std::system_error when the kernel gives none.
inline constexpr std::size_t kGeneratedTeacherCode = 16;
std::string random_teacher_code();

extern const char* const kUsage;

}  // namespace pcweb
