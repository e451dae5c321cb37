// Opening a data file for the commands that read one (list, render, web):
// the file itself, or, for its compact form (globepack web's), the data file
// rebuilt in memory, so that each command reads both forms alike.
#pragma once

#include <memory>
#include <string>

#include "image_layout.h"
#include "input_file.h"

struct DataFileInput {
  InputFile file;                          // as opened
  Bytes rebuilt;                           // from a compact form, else empty
  std::unique_ptr<FILE, CloseFile> memory; // a stream over rebuilt, for a compact form

  // The data file, at its start.
  FILE *stream() const { return memory ? memory.get() : file.get(); }
  bool compact() const { return memory != nullptr; }
};

// Opens path ("-": standard input) as openInputFile does; a compact form is
// read whole (refused beyond the 2 GiB a compact form holds) and rebuilt.
// Throws a ToolError naming path.
DataFileInput openDataFile(const std::string &path);

// The data file's bytes, whole; throws a ToolError when it is larger than a
// compact form holds, before it is read, or cannot be read.
Bytes wholeDataFile(const DataFileInput &data);
