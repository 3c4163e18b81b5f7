// quizkit's commands: what each reads, what it writes, how it ends.
#include "quizkit/program.h"

#include <unistd.h>

#include <cerrno>

#include "console/io_error.h"
#include "quizkit/check.h"
#include "quizkit/class_results.h"
#include "quizkit/convert.h"
#include "quizkit/files.h"
#include "quizkit/listing.h"
#include "quizkit/report.h"
#include "quizkit/workbook.h"

namespace quizkit {

namespace {

// Kept in UTF-8, as the other messages here are, so it has to pass through charset.text before it
// is written. Asked for with help it goes to standard output with status 0; after a wrong command
// line it follows the complaint on standard error with status 2.
constexpr const char* usage =
    "Použitie:\n"
    "  quizkit check [TEST]                     skontroluje test pred hodinou\n"
    "  quizkit show [TEST]                      ukáže test na kontrolu\n"
    "  quizkit results [PRIEČINOK] [--csv | --json] [--test MENO]\n"
    "                                           výsledky triedy, žiak po žiakovi\n"
    "  quizkit results [PRIEČINOK] --xlsx -o SÚBOR.xlsx [--test MENO]\n"
    "                                           výsledky ako zošit pre Excel\n"
    "  quizkit report [PRIEČINOK] -o SÚBOR.html [--test MENO]\n"
    "                                           stránka s výsledkami a grafmi\n"
    "  quizkit convert --to-cp852 | --to-utf8 VSTUP [VÝSTUP]\n"
    "                                           prevedie test medzi UTF-8 a CP852\n"
    "TEST je kvizuj.cfg a PRIEČINOK triedy aktuálny priečinok, ak nie sú uvedené.\n";

// A message for standard error: "quizkit: FILE: what" (the file as given).
std::string complaint(const OutputCharset& charset, const std::string& file, const std::string& what) {
  // Only what is converted to the terminal's character set; the file's name keeps its bytes.
  // Without a file the middle part drops out, leaving "quizkit: what".
  std::string line = "quizkit: ";
  if (!file.empty()) line += file + ": ";
  line += charset.text(what);
  line += "\n";
  return line;
}

// The result of this write is ignored: when standard error itself fails there is nowhere left to
// say so.
void complain(const OutputCharset& charset, const std::string& file, const std::string& what) {
  write_all(STDERR_FILENO, complaint(charset, file, what));
}

// Turns the outcome of writing the result into an exit status. errno is read while the message is
// being built, before complain makes a write of its own that could change it.
int put_out(const OutputCharset& charset, std::string_view bytes) {
  if (write_all(STDOUT_FILENO, bytes)) return status_ok;
  complain(charset, {}, "výstup sa nedá zapísať: " + errno_text(errno));
  return status_failure;
}

// A test file quiz cannot read: why, in the teacher's words.
std::string test_failure(int number) {
  // Unreadable marks get their own wording, which sends the teacher to quizkit check for the
  // details; the other numbers keep the general text of failure_text.
  if (number == con::failure::invalid_numeric) {
    return "známky sa nedajú prečítať, quiz by skončil s chybou 106 (podrobnosti ukáže quizkit check)";
  }
  return failure_text(number);
}

// The messages go out first, then the listing if the test could be read. A listing that cannot be
// written outranks the findings: a test with problems gives 1, but 2 when standard output fails.
int check(const QuizKit& kit, const OutputCharset& charset) {
  const CheckOutput out = check_output(kit.test_file, charset);
  write_all(STDERR_FILENO, out.errors);
  if (!out.result) return out.status;
  const int status = put_out(charset, out.bytes);
  return status != status_ok ? status : out.status;
}

// Loading and listing both stand inside the try, so a ReadFailure from either becomes a complaint
// about the test file and status 2. It relies on catch_read_failures having been called, as
// run_quizkit does.
int show(const QuizKit& kit, const OutputCharset& charset) {
  try {
    return put_out(charset, test_listing(load_whole_test(kit.test_file), charset));
  } catch (const ReadFailure& failure) {
    complain(charset, kit.test_file, test_failure(failure.number));
    return status_failure;
  }
}

// Serves results and report alike. The view starts as report, and only the results command
// replaces it by its format, so kit.format has no say in a report.
int class_command(const QuizKit& kit, const OutputCharset& charset) {
  ClassView view = ClassView::report;
  if (kit.command == Command::results) {
    switch (kit.format) {
      case Format::text: view = ClassView::text; break;
      case Format::csv: view = ClassView::csv; break;
      case Format::json: view = ClassView::json; break;
      case Format::xlsx: view = ClassView::xlsx; break;
    }
  }
  const Output out = class_output(kit.class_dir, kit.test_file, view, charset);
  // Errors are written even when the status is ok, because they also carry the notes on a class
  // that was read. After a failure the function returns before it touches the output file, so a
  // page or workbook from an earlier run is not overwritten.
  write_all(STDERR_FILENO, out.errors);
  if (out.status != status_ok) return out.status;
  // The page and the workbook go to their file, the rest to standard output.
  if (view != ClassView::report && view != ClassView::xlsx) return put_out(charset, out.bytes);
  const int error = write_regular_file(kit.output, out.bytes);
  if (error == 0) return status_ok;
  complain(charset, kit.output, errno_text(error));
  return status_failure;
}

// All or nothing: the input is read and converted whole in memory, and one problem is enough to
// write no output at all. Each problem is printed as FILE:LINE: message, and the status is then 1,
// not the 2 of a file that cannot be read or written.
int convert(const QuizKit& kit, const OutputCharset& charset) {
  std::string bytes;
  if (const int error = read_regular_file(kit.input, bytes); error != 0) {
    complain(charset, kit.input, errno_text(error));
    return status_failure;
  }
  const Converted converted = kit.to_cp852 ? to_cp852(bytes) : to_utf8(bytes);
  if (!converted.problems.empty()) {
    for (const ConvertProblem& p : converted.problems) {
      write_all(STDERR_FILENO,
                kit.input + ":" + std::to_string(p.line) + ": " + charset.text(p.message) + "\n");
    }
    complain(charset, {}, "nič sa nezapísalo");
    return status_problems;
  }
  // parse_command_line leaves the output empty when only the input was named; the converted bytes
  // then go to standard output exactly as they are, without charset.text, since their character
  // set is what the user asked for.
  if (kit.output.empty()) return put_out(charset, converted.bytes);
  if (const int error = write_regular_file(kit.output, converted.bytes); error != 0) {
    complain(charset, kit.output, errno_text(error));
    return status_failure;
  }
  return status_ok;
}

// Names must match whole, with no abbreviations. The command is set only on a match, and help
// answers to three spellings.
bool command_named(const std::string& name, Command& command) {
  static constexpr std::pair<const char*, Command> commands[] = {
      {"check", Command::check},   {"show", Command::show},       {"results", Command::results},
      {"report", Command::report}, {"convert", Command::convert}, {"help", Command::help},
      {"--help", Command::help},   {"-h", Command::help},
  };
  for (const auto& [n, c] : commands) {
    if (name == n) {
      command = c;
      return true;
    }
  }
  return false;
}

}  // namespace

// Lets no ReadFailure out: the caller sees it as status 2, a message and an empty result. That
// empty result is how check tells an unreadable file from a test with problems, which has a
// result, a listing and status 1.
CheckOutput check_output(const std::string& path, const OutputCharset& charset) {
  CheckOutput out;
  try {
    out.result = check_test(path);
  } catch (const ReadFailure& failure) {
    // Uses failure_text and not test_failure, whose advice on unreadable marks is to run the very
    // command that is running here.
    out.errors = complaint(charset, path, failure_text(failure.number));
    out.status = status_failure;
    return out;
  }
  out.bytes = check_listing(*out.result, path, charset);
  out.status = out.result->problems.empty() ? status_ok : status_problems;
  return out;
}

// Reads the class once and renders one view of it into memory; nothing is written here, so a
// program can serve the bytes. lock_wait is handed to read_class, and made matters only to the
// report.
Output class_output(const std::string& dir, const std::string& test_name, ClassView view,
                    const OutputCharset& charset, std::chrono::milliseconds lock_wait,
                    std::chrono::system_clock::time_point made) {
  Output out;
  std::string failed_path;
  ClassResults results;
  try {
    results = read_class(dir, test_name, failed_path, lock_wait);
  } catch (const ReadFailure& failure) {
    // Tells whether the file that failed is the test, by the end of its path: with the test
    // kvizuj.cfg, trieda/kvizuj.cfg is 17 characters long and is compared from position 7. The
    // sizes are checked first, because the unsigned subtraction would otherwise wrap round and
    // compare would throw for a position past the end.
    const bool test =
        failed_path.size() >= test_name.size() &&
        failed_path.compare(failed_path.size() - test_name.size(), test_name.size(), test_name) == 0;
    out.errors =
        complaint(charset, failed_path, test ? test_failure(failure.number) : failure_text(failure.number));
    out.status = status_failure;
    return out;
  }
  // Notes do not change the status: the results still come out, with the notes beside them as
  // messages.
  for (const std::string& note : results.notes) out.errors += complaint(charset, {}, note);
  switch (view) {
    case ClassView::text: out.bytes = results_listing(results, charset); break;
    case ClassView::csv: out.bytes = results_csv(results); break;
    case ClassView::json: out.bytes = results_json(results); break;
    case ClassView::report:
      out.bytes = report_html(results, summarize(results), charset, local_time(made));
      break;
    case ClassView::xlsx:
      // A workbook that cannot be made adds its message after the notes already collected. The
      // status must be set too, as it is what keeps class_command from writing out.bytes to the
      // file.
      if (std::string error; !results_xlsx(results, out.bytes, error)) {
        out.errors += complaint(charset, {}, error);
        out.status = status_failure;
      }
      break;
  }
  return out;
}

// Works in two passes: the loop sorts arguments into options and plain names, then the switch
// gives the names their meaning and checks that what the command needs is there. Options and names
// may therefore come in either order. On false, kit may be partly filled and is not to be run.
bool parse_command_line(const std::vector<std::string>& args, QuizKit& kit, std::string& error) {
  kit = QuizKit{};
  if (args.empty()) {
    error = "chýba príkaz";
    return false;
  }
  if (!command_named(args[0], kit.command)) {
    error = "neznámy príkaz: " + args[0];
    return false;
  }
  const Command command = kit.command;
  const bool class_folder = command == Command::results || command == Command::report;
  std::vector<std::string> names;
  bool direction = false;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is a name, being shorter than two characters, and after "--" so is everything
    // else, which lets a file's name begin with a dash.
    if (options_end || a.size() < 2 || a[0] != '-') {
      names.push_back(a);
      continue;
    }
    // An option's value is the next argument.
    const auto value = [&](std::string& into) {
      // Takes the next argument whatever it looks like and moves i past it, so the loop does not
      // read it again as a name or an option. Given twice, the later value stands.
      if (i + 1 >= args.size()) {
        error = "za " + a + " chýba meno súboru";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--") {
      options_end = true;
    } else if (command == Command::results && (a == "--csv" || a == "--json" || a == "--xlsx")) {
      const Format format = a == "--csv" ? Format::csv : a == "--json" ? Format::json : Format::xlsx;
      // Format::text counts as no format chosen yet. Repeating --csv is accepted; --csv followed
      // by --json is not.
      if (kit.format != Format::text && kit.format != format) {
        error = "--csv, --json a --xlsx sa vylučujú";
        return false;
      }
      kit.format = format;
    } else if (class_folder && (a == "-o" || a == "--output")) {
      if (!value(kit.output)) return false;
    } else if (class_folder && a == "--test") {
      if (!value(kit.test_file)) return false;
    } else if (command == Command::convert && (a == "--to-cp852" || a == "--to-utf8")) {
      // to_cp852 is a bool and cannot say that no direction was given, so direction remembers it,
      // both for this clash and for the check after the loop.
      if (direction && kit.to_cp852 != (a == "--to-cp852")) {
        error = "--to-cp852 a --to-utf8 sa vylučujú";
        return false;
      }
      direction = true;
      kit.to_cp852 = a == "--to-cp852";
    } else {
      error = "neznáma voľba " + a + " príkazu " + args[0];
      return false;
    }
  }

  const std::size_t most = command == Command::convert ? 2 : command == Command::help ? 0 : 1;
  // names[most] is the first name too many: for "check a b" most is 1 and the message names b.
  // With help even one name is too many.
  if (names.size() > most) {
    error = "priveľa argumentov: " + names[most];
    return false;
  }
  switch (command) {
    case Command::check:
    case Command::show:
      if (!names.empty()) kit.test_file = names[0];
      break;
    case Command::results:
    case Command::report:
      if (!names.empty()) kit.class_dir = names[0];
      if (command == Command::report && kit.output.empty()) {
        error = "report potrebuje -o SÚBOR.html";
        return false;
      }
      // A workbook is no text for a terminal; CSV and JSON are, so -o is
      // the workbook's alone.
      if (command == Command::results && kit.format == Format::xlsx && kit.output.empty()) {
        error = "results --xlsx potrebuje -o SÚBOR.xlsx";
        return false;
      }
      if (command == Command::results && kit.format != Format::xlsx && !kit.output.empty()) {
        error = "-o patrí k results --xlsx";
        return false;
      }
      break;
    case Command::convert:
      if (!direction) {
        error = "convert potrebuje --to-cp852 alebo --to-utf8";
        return false;
      }
      if (names.empty()) {
        error = "convert potrebuje vstupný súbor";
        return false;
      }
      kit.input = names[0];
      if (names.size() > 1) kit.output = names[1];
      break;
    case Command::help: break;
  }
  return true;
}

int run_command(const QuizKit& kit, const OutputCharset& charset) {
  switch (kit.command) {
    case Command::help: return put_out(charset, charset.text(usage));
    case Command::check: return check(kit, charset);
    case Command::show: return show(kit, charset);
    case Command::results:
    case Command::report: return class_command(kit, charset);
    case Command::convert: return convert(kit, charset);
  }
  // Reached only when kit.command holds a value without a case above.
  return status_failure;
}

// The order matters: the character set comes first because even a wrong command line needs it for
// its message, and catch_read_failures must run before a command reads anything, since the
// commands handle ReadFailure exceptions.
int run_quizkit(const std::vector<std::string>& args) {
  const OutputCharset charset(cp852::locale_codeset());
  catch_read_failures();
  QuizKit kit;
  std::string error;
  if (!parse_command_line(args, kit, error)) {
    complain(charset, {}, error);
    write_all(STDERR_FILENO, charset.text(usage));
    return status_failure;
  }
  return run_command(kit, charset);
}

}  // namespace quizkit
