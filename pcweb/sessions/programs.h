// The programs pcweb runs: a fixed table of the five, each with its page's
// title and screen size, and where its binary is found. Nothing else is
// ever started.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pcweb {

struct Program {
  std::string_view name;   // as in the page's and the socket's path
  std::string_view title;  // on the list page, in Slovak (UTF-8)
  int cols;
  int rows;
  bool runs_in_class_dir;  // the quiz; the others get a fresh directory each
};

// The table, in the order of the list page.
const std::vector<Program>& programs();
// The table's entry of that name; nullptr for any other name.
const Program* find_program(std::string_view name);

// Where the binaries are, beside pcweb: installed in bin/ (or games/ beside
// it), or in the build tree, each in a folder of its name. Empty when the
// program is not there.
std::filesystem::path program_binary(const std::filesystem::path& pcweb_dir, const Program& program);

// pcweb's data folder: share/pcconsole beside bin/ when installed (the web
// page's files in web/, the sample test), or share/ beside pcweb in the
// build tree. Empty when neither has the page's script.
std::filesystem::path data_dir(const std::filesystem::path& pcweb_dir);

}  // namespace pcweb
