// Failure numbers and the end of a program by a run-time error.
#include "console/io_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/terminal.h"
#include "console/text.h"

namespace con {

int failure_number(int system_errno, bool writing) {
  switch (system_errno) {
    case ENOENT: return failure::file_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return failure::access_denied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO: return writing ? failure::write_failure : system_errno;
    default: return system_errno;
  }
}

namespace {

std::string_view reason_for(int number) {
  switch (number) {
    case failure::file_not_found: return "file not found";
    case failure::access_denied: return "access denied";
    case failure::write_failure: return "disk write error";
    case failure::file_not_open: return "file not open";
    case failure::invalid_numeric: return "invalid numeric format";
    default: return {};
  }
}

// A file name may hold anything; the terminal gets only printable bytes.
std::string printable(std::string_view text) {
  std::string s(text.substr(0, short_string_max));
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  return s;
}

RunErrorHook g_run_error_hook = nullptr;

}  // namespace

void set_run_error_hook(RunErrorHook hook) { g_run_error_hook = hook; }

void run_error(int number, std::string_view reason, std::string_view file) {
  if (g_run_error_hook != nullptr) g_run_error_hook(number);
  // The restore sends what the console still holds, then the undo
  // sequences, so the message comes after the last screen.
  terminal::restore();
  const bool line_start = terminal::at_line_start();
  if (reason.empty()) reason = reason_for(number);
  if (reason.empty()) reason = std::strerror(number);
  std::string message = line_start ? "" : "\r\n";
  message += "Runtime error " + std::to_string(number) + ": " + printable(reason);
  if (!file.empty()) message += ": " + printable(file);
  message += "\r\n";
  terminal::write_plain(message);
  std::exit(number);
}

}  // namespace con
