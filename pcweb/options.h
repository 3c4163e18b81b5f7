// pcweb's command line: the settings it gives, or what is wrong with it.
#pragma once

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

// Whether a class code is acceptable: 4 to 64 printable ASCII characters
// without blanks, so that it survives being typed, sent in a URL and
// written in a unit file.
bool valid_code(const std::string& code);

// A random six-digit class code, from the system's random source.
std::string random_code();

extern const char* const kUsage;

}  // namespace pcweb
