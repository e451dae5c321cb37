// globepack: builds data files for globeview from ordinary images, lists
// what the viewer will make of a data file, and renders one to a picture.
#include <iostream>
#include <new>
#include <vector>

#include "commands.h"
#include "gdal_setup.h"
#include "output_file.h"
#include "start_imaging.h"
#include "tool_error.h"

static int runCommandLine(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string name = args.empty() ? "" : args[0];
  try {
    if (args.empty()) {
      std::cerr << globepackUsage();
      return 1;
    }
    args.erase(args.begin());
    if (name == "--help" || name == "-h") {
      std::cout << globepackUsage();
      return 0;
    }
    if (name == "--version") {
      if (!args.empty()) {
        throw ToolError{args[0], "unexpected argument (globepack --version takes none)"};
      }
      std::cout << "globepack " GLOBEVIEW_VERSION " (" << gdalVersions() << ")\n";
      return 0;
    }
    const CommandRow *command = findCommand(name);
    if (command == nullptr) {
      std::vector<std::string> names;
      for (size_t i = 0; i < COMMAND_COUNT; i++) {
        names.push_back(COMMANDS[i]->name);
      }
      throw ToolError{name, "unknown command (" + spokenList(names) + ")"};
    }
    if (asksForHelp(*command, args)) {
      std::cout << commandHelp(*command);
      return 0;
    }
    CommandLine line = parseCommandLine(*command, args);
    if (command->usesImages) {
      startImaging(argv[0]);
    }
    return command->run(line);
  } catch (const ToolError &error) {
    std::cerr << toolErrorLine(error.subject, error.reason);
    return 1;
  } catch (const std::bad_alloc &) {
    // Ours or a library's: the same line whichever allocation it was.
    std::cerr << toolErrorLine(name, "out of memory");
    return 1;
  } catch (const std::exception &error) {
    std::string reason = error.what();
    std::cerr << toolErrorLine(name, reason.substr(0, reason.find('\n')));
    return 1;
  }
}

int main(int argc, char **argv) {
  int status = runCommandLine(argc, argv);
  stopGdal();
  // A report, a listing or a usage that never reached its reader is no success.
  std::string lost = finishStandardOutput();
  if (status == 0 && !lost.empty()) {
    std::cerr << "globepack: standard output: " << lost << "\n";
    return 1;
  }
  return status;
}
