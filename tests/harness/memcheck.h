// memcheck as the suite runs it over a program.
#pragma once

#include <string>
#include <vector>

// Stack frames memcheck records for each error and block: deep enough for
// every rule of the suppression file to meet the frames it names.
const int MEMCHECK_STACK_FRAMES = 40;

// valgrind's command line, before the program's: errors, and blocks
// definitely lost, make it exit with 99; the report goes to log; the suite's
// suppression file and MEMCHECK_STACK_FRAMES frames unless frames says otherwise.
std::vector<std::string> memcheckCommand(const std::string &log,
                                         int frames = MEMCHECK_STACK_FRAMES);
