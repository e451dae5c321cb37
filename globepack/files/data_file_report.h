// Reading a data file the way the viewer will, without a GL: what each of the
// four slots becomes, what the viewer will print, and whatever would make it
// read something other than what was meant.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "image_layout.h"

extern const char *const SLOT_NAMES[DATA_FILE_IMAGES];

struct SlotReport {
  long long start = 0;     // where the viewer starts reading it
  long long consumed = 0;  // the bytes it reads, the header included
  long long available = 0; // of those, the bytes the file holds
  int imageType = 0;       // as the header gives it
  std::string kind;        // "true colour", "greyscale", ...
  int width = 0, height = 0, depth = 0;
  std::string viewerLine;            // what the viewer prints for it, or ""
  std::vector<std::string> problems; // what is misread, cut off or refused
  std::vector<std::string> notes;    // harmless, but worth knowing
};

struct DataFileReport {
  long long size = 0;
  SlotReport slots[DATA_FILE_IMAGES];
  long long trailingBytes = 0;       // after the fourth image: never read
  std::vector<std::string> problems; // about the file as a whole

  bool clean() const;      // the viewer loads all four cleanly and nothing is misread
  int loadedSlots() const; // the images the viewer takes (cleanly or not)
  std::string firstProblem() const;
};

// Reads the stream (from its start to its end) as the viewer would.
DataFileReport inspectDataFile(FILE *stream);

// What the viewer would misread in a data file's bytes, judged as
// inspectDataFile judges a file; "" when it loads all four images cleanly.
std::string problemReading(Bytes &bytes);

// The report as `globepack list` prints it.
void printReport(const DataFileReport &report, const std::string &name, std::ostream &out);

// The report as one JSON object, as `globepack list --json` prints it: "file"
// (name), "size", "clean", "slots" (each with "slot", "kind", "width",
// "height", "bits", "offset", "length" and "problem", the first one or
// null), "trailing_bytes" and "problems" (about the file as a whole).
void printReportJson(const DataFileReport &report, const std::string &name, std::ostream &out);

// A JSON string of text: quotes, backslashes and controls escaped, bytes
// that are not UTF-8 as U+FFFD.
std::string jsonString(const std::string &text);
