/*
 * Reports on each data file named on the command line, as text or as one JSON array, and sums the
 * results up in the exit status. LIST_COMMAND ties the option table to runList, which takes the
 * files in the order given and hands each to listFile to open, inspect and print. Reports go to
 * standard output and problems to standard error. A file that fails with a ToolError makes the
 * status 1 but does not stop the files after it.
 */
#include "list_command.h"

#include <iostream>
#include <iterator>

#include "data_file_input.h"
#include "data_file_report.h"
#include "tool_error.h"

struct ListOptions {
  std::vector<std::string> files;
  bool json;
};

static const OptionRow LIST_OPTIONS[] = {
    {.name = "--json",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "the reports as a JSON array, one object a FILE: \"file\", \"size\", \"clean\", "
             "\"slots\" (each \"slot\", \"kind\", \"width\", \"height\", \"bits\", \"offset\", "
             "\"length\", \"problem\"), \"trailing_bytes\", \"problems\"; a FILE that cannot be "
             "read has \"file\" and \"error\"",
     .store = into<&ListOptions::json>()},
};

// One file's report on standard output and its first problem on standard
// error; whether it is clean.
static bool listFile(const std::string &path, bool json) {
  try {
    DataFileInput data = openDataFile(path);
    // Opening and inspecting come before any printing, so a ToolError from either leaves no
    // half-written report ahead of the error object below.
    DataFileReport report = inspectDataFile(data.stream());
    if (json) {
      printReportJson(report, path, std::cout);
    } else {
      printReport(report, shownSubject(path) + (data.compact() ? " (compact form)" : ""),
                  std::cout);
    }
    if (!report.clean()) {
      std::cerr << toolErrorLine(path, report.firstProblem());
    }
    return report.clean();
  } catch (const ToolError &error) {
    // The failed file still needs its object: runList has already written the bracket or comma
    // before it.
    if (json) {
      std::cout << "{\"file\": " << jsonString(path) << ", \"error\": " << jsonString(error.reason)
                << "}";
    }
    std::cerr << toolErrorLine(error.subject, error.reason);
    return false;
  }
}

static int runList(const ListOptions &options) {
  bool allClean = true;
  std::cout << (options.json ? "[" : "");
  for (size_t i = 0; i < options.files.size(); i++) {
    // The separator goes before every file but the first, so three files give "[a,", " b,", " c]"
    // with no comma left over.
    std::cout << (i == 0 ? "" : options.json ? ",\n " : "\n");
    std::cout.flush(); // the listing and the error lines in the order they happen
    // The call stands left of && so that a file is still listed after an earlier one failed.
    allClean = listFile(options.files[i], options.json) && allClean;
  }
  std::cout << (options.json ? "]\n" : "");
  return allClean ? 0 : 1;
}

const CommandRow LIST_COMMAND = {
    .name = "list",
    .operand = "FILE",
    .severalOperands = true,
    .operands = into<&ListOptions::files>(),
    .summary = "says, slot by slot, what globeview will make of data files;\n"
               "exits 0 only when it loads all four images of each cleanly",
    .description = "Says, slot by slot, what globeview will make of each data file FILE (or its\n"
                   "compact form): each image's kind, size and place in the file, the lines the\n"
                   "viewer will print, and whatever would make it read something other than what\n"
                   "was meant. The exit status is 0 only when the viewer loads all four images of\n"
                   "every FILE cleanly.\n",
    .notes = "",
    .example = "  globepack list vantor.dat\n"
               "  globepack list --json *.dat\n",
    .briefExample = "globepack list vantor.dat",
    .options = LIST_OPTIONS,
    .optionCount = std::size(LIST_OPTIONS),
    .usesImages = true, // a compact form's pictures are decoded by libvips
    .run = runWith<ListOptions, runList>,
};
