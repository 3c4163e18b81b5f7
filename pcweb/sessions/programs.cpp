// The table of programs pcweb may run, and where they are installed.
#include "pcweb/sessions/programs.h"

#include <unistd.h>

#include <system_error>

namespace pcweb {

namespace {

// access alone would also accept a directory that may be searched, hence the test for a regular
// file. With the error code, a missing path gives false instead of an exception.
bool executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Built at the first call and kept until the process ends, so pointers from find_program and
// references to entries stay valid.
const std::vector<Program>& programs() {
  static const std::vector<Program> table = {
      {"quiz", "Kvíz: test pre žiakov", 80, 25, true}, {"minefield", "Mínové pole", 80, 50, false},
      {"sortbench", "Triedenie čísel", 80, 25, false}, {"plantlife", "Rast rastlín", 80, 25, false},
      {"chartable", "Tabuľka znakov", 80, 25, false},
  };
  return table;
}

const Program* find_program(std::string_view name) {
  for (const Program& p : programs()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::filesystem::path program_binary(const std::filesystem::path& pcweb_dir, const Program& program) {
  const std::string name(program.name);
  // The first match wins, so a binary right beside pcweb hides one in games/ or in a folder of its
  // own. The result has its ".." folded as text: /usr/bin/../games/quiz becomes /usr/games/quiz.
  for (const auto& candidate :
       {pcweb_dir / name, pcweb_dir / ".." / "games" / name, pcweb_dir / ".." / name / name}) {
    if (executable_file(candidate)) return candidate.lexically_normal();
  }
  return {};
}

std::filesystem::path data_dir(const std::filesystem::path& pcweb_dir) {
  for (const auto& candidate : {pcweb_dir / ".." / "share" / "pcconsole", pcweb_dir / "share"}) {
    std::error_code ec;
    // The page's script marks the right folder: a share directory without it is passed over.
    if (std::filesystem::is_regular_file(candidate / "web" / "pcweb.js", ec))
      return candidate.lexically_normal();
  }
  return {};
}

}  // namespace pcweb
