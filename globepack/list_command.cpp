/*
 * Provides the list command as a table row, LIST_COMMAND, whose last field is the function that
 * does the work. That function inspects the file, prints the report to standard output and turns
 * an unclean one into exit status 1.
 */
#include "list_command.h"

#include <iostream>

#include "data_file_report.h"
#include "input_file.h"
#include "tool_error.h"

static int runList(const CommandLine &line) {
  const std::string &path = line.operand;
  // The handle is a temporary, so the file is closed once this statement ends, before printing.
  DataFileReport report = inspectDataFile(openInputFile(path, "a data file").get());
  printReport(report, shownSubject(path), std::cout);
  if (!report.clean()) {
    std::cerr << toolErrorLine(path, report.firstProblem());
    return 1;
  }
  return 0;
}

const CommandRow LIST_COMMAND = {
    "list",
    "FILE",
    "says, slot by slot, what globeview will make of a data file;\n"
    "exits 0 only when it loads all four images cleanly",
    "Says, slot by slot, what globeview will make of the data file FILE: each image's\n"
    "kind, size and place in the file, the lines the viewer will print, and whatever\n"
    "would make it read something other than what was meant. The exit status is 0\n"
    "only when the viewer loads all four images cleanly.\n",
    "",
    "  globepack list vantor.dat\n",
    "globepack list vantor.dat",
    nullptr,
    0,
    false,
    runList,
};
