/*
 * Tells a compact form by the file's first 16 bytes, then checks it, reads it whole and rebuilds
 * it in memory; another file is left on disk, rewound for its reader.
 */
#include "data_file_input.h"

#include <cstdio>

#include "tool_error.h"
#include "web_form.h"

static Bytes wholeFile(const InputFile &file) {
  if (file.status.st_size > WEB_FORM_MAX_FILE) {
    throw ToolError{file.path, "too large for a compact form (2 GiB at most)"};
  }
  Bytes bytes;
  uint8_t chunk[1 << 16];
  // Earlier reads may have moved the position.
  rewind(file.get());
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (ferror(file.get())) {
    throw ToolError{file.path, "cannot be read"};
  }
  return bytes;
}

DataFileInput openDataFile(const std::string &path) {
  DataFileInput data{openInputFile(path, "a data file"), {}, nullptr};
  uint8_t start[16];
  size_t got = fread(start, 1, sizeof start, data.file.get());
  rewind(data.file.get());
  if (!isWebForm(start, got)) {
    return data;
  }
  // A larger file skips the check, since wholeFile refuses it just below.
  if (data.file.status.st_size <= WEB_FORM_MAX_FILE) {
    checkWebForm(data.file.get(), data.file.status.st_size, path);
  }
  data.rebuilt = unpackWebForm(wholeFile(data.file), path);
  // The stream reads rebuilt's own storage, so rebuilt must not be resized while it is open.
  data.memory.reset(fmemopen(data.rebuilt.data(), data.rebuilt.size(), "rb")); // never empty
  if (!data.memory) {
    throw ToolError{path, "cannot be read"};
  }
  return data;
}

Bytes wholeDataFile(const DataFileInput &data) {
  return data.compact() ? data.rebuilt : wholeFile(data.file);
}
