// Writes, at build time, what the option tables make for the package:
//   globepack_option_docs manual TEMPLATE OUT   the manual page, its option
//       sections in place of the template's line OPTION_SECTIONS_LINE
//   globepack_option_docs completion OUT        the bash completion
#include <fstream>
#include <iostream>
#include <sstream>

#include "option_docs.h"

static const char OPTION_SECTIONS_LINE[] = ".\\\" The options' sections, made from the tables.";

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "manual" && argc == 4) {
    std::ifstream in(argv[2]);
    std::ostringstream page;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
      if (line == OPTION_SECTIONS_LINE) {
        page << manualOptionSections();
        placed = true;
      } else {
        page << line << "\n";
      }
    }
    if (!in.eof() || !placed) {
      std::cerr << "globepack_option_docs: " << argv[2] << ": no line \"" << OPTION_SECTIONS_LINE
                << "\" to replace\n";
      return 1;
    }
    text = page.str();
  } else if (what == "completion" && argc == 3) {
    text = bashCompletion();
  } else {
    std::cerr << "usage: globepack_option_docs manual TEMPLATE OUT | completion OUT\n";
    return 1;
  }
  std::ofstream out(argv[argc - 1]);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "globepack_option_docs: " << argv[argc - 1] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
