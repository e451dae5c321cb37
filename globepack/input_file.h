// Opening globepack's inputs: regular files only, closed by their handle.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct CloseFile {
  void operator()(FILE *file) const { fclose(file); }
};

// An open input, closed when the handle goes.
using InputFile = std::unique_ptr<FILE, CloseFile>;

// Opens an input (what: "an image", "a data file") for reading; throws a
// ToolError with the reason unless path names a regular file that opens: a
// device, a folder or a pipe is refused before anything reads it.
InputFile openInputFile(const std::string &path, const char *what);
