// globepack: builds data files for globeview from ordinary images, lists
// what the viewer will make of a data file, and renders one to a picture.
#include <iostream>
#include <new>
#include <vector>

#include "build_command.h"
#include "data_file_report.h"
#include "input_file.h"
#include "render_command.h"
#include "start_imaging.h"
#include "tool_error.h"

// Goes to standard output when help is asked for, and to standard error with status 1 when no
// command is given; list prints it as its own help.
static const char USAGE[] =
    "usage: globepack build -o FILE --base IMAGE [options]   (globepack build --help)\n"
    "       globepack list FILE\n"
    "       globepack render FILE -o PICTURE.png [options]   (globepack render --help)\n"
    "       globepack --version\n"
    "\n"
    "  build   writes a data file for globeview from ordinary images\n"
    "  list    says, slot by slot, what globeview will make of a data file;\n"
    "          exits 0 only when it loads all four images cleanly\n"
    "  render  draws a data file as globeview shows it, into a PNG, with no window\n"
    "\n"
    "example:\n"
    "  globepack build -o vantor.dat --base earth.jpg --grid 30 --caption \"Earth\"\n"
    "  globepack list vantor.dat\n"
    "  globepack render vantor.dat -o earth.png --overlay-one\n";

// Takes the arguments after the command name. A leading dash counts as an option, so a file named
// -x has to be given as ./-x.
static int runList(const std::vector<std::string> &args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    throw ToolError{"list", args.empty() ? "needs a FILE" : "takes one FILE and no options"};
  }
  const std::string &path = args[0];
  DataFileReport report = inspectDataFile(openInputFile(path, "a data file").get());
  printReport(report, path, std::cout);
  // The full report is already on standard output by now; standard error adds just the first
  // problem, and status 1 lets a script test the file.
  if (!report.clean()) {
    std::cerr << "globepack: " << path << ": " << report.firstProblem() << "\n";
    return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Declared outside the try block so that the handlers below can name the command that failed.
  std::string command = args.empty() ? "" : args[0];
  try {
    if (args.empty()) {
      std::cerr << USAGE;
      return 1;
    }
    args.erase(args.begin());
    // Looks at the first argument alone, so for render and list a later --help reaches the command
    // itself; build asks asksForHelp about the whole list instead.
    bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h");
    if (command == "--help" || command == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (command == "--version") {
      std::cout << "globepack " GLOBEVIEW_VERSION "\n";
      return 0;
    }
    if (command == "build") {
      if (asksForHelp(args)) {
        std::cout << BUILD_USAGE;
        return 0;
      }
      // Comes after the help check, so printing help does not start the imaging side, and before
      // runBuild, which works on images.
      startImaging(argv[0]);
      return runBuild(args);
    }
    if (command == "render") {
      if (help) {
        std::cout << RENDER_USAGE;
        return 0;
      }
      startImaging(argv[0]);
      return runRender(args);
    }
    if (command == "list") {
      if (help) {
        std::cout << USAGE;
        return 0;
      }
      return runList(args);
    }
    throw ToolError{command, "unknown command (build, list or render)"};
  } catch (const ToolError &error) {
    std::cerr << "globepack: " << error.subject << ": " << error.reason << "\n";
    // Must stay ahead of the std::exception handler: bad_alloc derives from it and would otherwise
    // be reported with the library's own wording.
    return 1;
  } catch (const std::bad_alloc &) {
    // Ours or a library's: the same line whichever allocation it was.
    std::cerr << "globepack: " << command << ": out of memory\n";
    return 1;
  } catch (const std::exception &error) {
    // A message may run over several lines, and the error is kept to one: "a\nb" gives "a".
    // Without a newline find returns npos, and substr then keeps the whole text.
    std::string reason = error.what();
    std::cerr << "globepack: " << command << ": " << reason.substr(0, reason.find('\n')) << "\n";
    return 1;
  }
}
