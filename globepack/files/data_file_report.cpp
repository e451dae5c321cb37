/*
 * Predicts how the viewer will read a data file and gives the result as text, JSON or a single
 * reason. inspectDataFile measures the stream, then takes the slots in order through inspectSlot,
 * each starting where the bytes of the one before ended, so a wrong header puts later slots out of
 * step. Findings go either into problems, which make a report unclean, or into notes, which do
 * not. problemReading runs the same walk over bytes in memory, and the printers work from a
 * finished report.
 */
#include "data_file_report.h"

#include <cstdio>
#include <sys/stat.h>

#include "image_layout.h"

// Indexed by slot number, so the order must stay that of the images in the file.
const char *const SLOT_NAMES[DATA_FILE_IMAGES] = {"base", "overlay one", "overlay two", "strip"};

// Wording for people: an unknown type keeps its number here, while jsonKind gives scripts one
// fixed word.
static std::string kindName(int type) {
  switch (type) {
  case IMAGE_TYPE_COLOR_MAPPED:
    return "colour-mapped";
  case IMAGE_TYPE_TRUE_COLOR:
    return "true colour";
  case IMAGE_TYPE_GREYSCALE:
    return "greyscale";
  default:
    return "type " + std::to_string(type) + " (not one the viewer reads)";
  }
}

// A power of two has one bit set, so n & (n - 1) clears it to 0: 8 & 7 is 0, but 12 & 11 is 8.
// Zero would pass that test too, hence n > 0.
static bool powerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

static long long streamSize(FILE *stream) {
  struct stat status;
  if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode)) {
    return status.st_size;
  }
  // Not a regular file (a memory stream, say): measure it by seeking.
  if (fseeko(stream, 0, SEEK_END) != 0) {
    return -1;
  }
  // The stream is left at its end; inspectSlot seeks before it reads, so no rewind is needed. A
  // failure here is -1 as well.
  return ftello(stream);
}

static SlotReport inspectSlot(FILE *stream, long long start, long long size, int slot) {
  SlotReport report;
  report.start = start;
  uint8_t bytes[IMAGE_HEADER_SIZE] = {};
  size_t got = 0;
  // A start at the file's end reads nothing: got stays 0 and the slot is still reported, as a
  // header cut short.
  if (start < size && fseeko(stream, start, SEEK_SET) == 0) {
    got = fread(bytes, 1, sizeof bytes, stream);
  }
  ImageHeader header; // the viewer's record for the slot starts zeroed
  decodeImageHeader(bytes, got, &header);
  // The plan is given what is left after the header, held at 0 or above: 10 bytes left would
  // otherwise make -8.
  long long left = size > start ? size - start : 0;
  // As on a GL without paletted textures, Mesa's among them: colour-mapped images are expanded.
  ImageLoadPlan plan =
      planImageLoad(header, SLOT_LOAD_FLAGS[slot], std::max(0LL, left - IMAGE_HEADER_SIZE), 0);
  report.imageType = header.imageType;
  report.kind = kindName(header.imageType);
  report.width = header.width;
  report.height = header.height;
  report.depth = header.pixelDepth;
  // With 3000 pixel bytes and no colour map, consumed is 3018. If the file has 2018 bytes left,
  // available is 2018 and the slot is reported as missing 1000.
  report.consumed = IMAGE_HEADER_SIZE + plan.colorMapBytes + plan.pixelBytes;
  report.available = std::min(report.consumed, left);
  // loadedSlots takes an empty viewerLine to mean the image was loaded, so the line is set only
  // for a refused one.
  if (plan.message != nullptr) {
    report.viewerLine = std::string(plan.message) + " - " + DATA_FILE_NAME;
    report.problems.push_back("the viewer refuses it: " + std::string(plan.message));
  }
  // A cut header also leaves bytes missing; the else keeps one cause from being reported twice.
  if (got < sizeof bytes) {
    report.problems.push_back("the file ends inside its header (" + std::to_string(got) +
                              " of 18 bytes)");
  } else if (report.available < report.consumed) {
    report.problems.push_back("cut off: " + std::to_string(report.consumed - report.available) +
                              " of its bytes are missing and show as black");
  }
  // Judged only when the whole header was read; otherwise the cut is the finding.
  if (got >= sizeof bytes && header.idLength != 0) {
    report.problems.push_back("ID length " + std::to_string(header.idLength) +
                              ": the viewer does not skip ID bytes, so it reads them as image "
                              "data and every later image out of step");
  }
  bool mapless =
      header.imageType == IMAGE_TYPE_TRUE_COLOR || header.imageType == IMAGE_TYPE_GREYSCALE;
  if (got >= sizeof bytes && mapless && (header.colorMapType != 0 || header.colorMapLength != 0)) {
    report.problems.push_back("a " + report.kind +
                              " image with a colour map: the viewer does not skip it, so any "
                              "colour-map bytes are read as pixels");
  }
  // A note, not a problem, because the image still loads. A refused image is never rescaled, so it
  // gets none.
  if (plan.message == nullptr && (!powerOfTwo(header.width) || !powerOfTwo(header.height))) {
    report.notes.push_back("not a power of two: GLU rescales it at every start");
  }
  return report;
}

DataFileReport inspectDataFile(FILE *stream) {
  DataFileReport report;
  report.size = streamSize(stream);
  // The -1 becomes 0 so that the slots below compare against a real size and read nothing.
  if (report.size < 0) {
    report.problems.push_back("cannot be read as a file");
    report.size = 0;
  }
  long long position = 0;
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    report.slots[slot] = inspectSlot(stream, position, report.size, slot);
    // Advances by the bytes present, not the bytes wanted, so position never passes the file's
    // end. After a cut-off slot it equals the size, and the later slots read nothing.
    position += report.slots[slot].available;
  }
  report.trailingBytes = report.size > position ? report.size - position : 0;
  if (report.trailingBytes > 0) {
    report.problems.push_back(
        std::to_string(report.trailingBytes) +
        " bytes after the fourth image, which the viewer never reads" +
        (report.trailingBytes >= IMAGE_HEADER_SIZE ? " (a fifth image?)" : ""));
  }
  return report;
}

// Defined through firstProblem, so a clean report and an empty reason cannot disagree.
bool DataFileReport::clean() const {
  return firstProblem().empty();
}

int DataFileReport::loadedSlots() const {
  int loaded = 0;
  for (const SlotReport &slot : slots) {
    // The bool adds 1 or 0. A cut-off image still counts, as long as the viewer does not refuse
    // it.
    loaded += slot.viewerLine.empty();
  }
  return loaded;
}

// Slots come before file-wide problems, in file order: an early misread can cause the later ones.
std::string DataFileReport::firstProblem() const {
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    if (!slots[slot].problems.empty()) {
      return std::string("slot ") + std::to_string(slot) + " (" + SLOT_NAMES[slot] +
             "): " + slots[slot].problems.front();
    }
  }
  return problems.empty() ? "" : problems.front();
}

void printReport(const DataFileReport &report, const std::string &name, std::ostream &out) {
  out << name << ": " << report.size << " bytes\n";
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    const SlotReport &s = report.slots[slot];
    out << "slot " << slot << " " << SLOT_NAMES[slot] << ": " << s.kind << ", " << s.width << " x "
        << s.height << ", " << s.depth << " bits; " << s.consumed << " bytes from byte " << s.start
        << "\n";
    if (!s.viewerLine.empty()) {
      out << "  the viewer prints: " << s.viewerLine << "\n";
    }
    for (const std::string &problem : s.problems) {
      out << "  problem: " << problem << "\n";
    }
    for (const std::string &note : s.notes) {
      out << "  note: " << note << "\n";
    }
  }
  out << "trailing bytes: " << report.trailingBytes << "\n";
  for (const std::string &problem : report.problems) {
    out << "problem: " << problem << "\n";
  }
  out << (report.clean() ? "the viewer loads all four images cleanly\n"
                         : "the viewer will not read this file as meant\n");
}

// Valid UTF-8 of text, each byte that is not part of it as U+FFFD.
static std::string validUtf8(const std::string &text) {
  std::string valid;
  for (size_t at = 0; at < text.size();) {
    unsigned char lead = text[at];
    // Length 0 marks a byte that cannot start a character: a continuation byte, c0 or c1 (overlong
    // forms), or f5 and above (past U+10FFFF).
    size_t length = lead < 0x80                   ? 1
                    : lead >= 0xc2 && lead < 0xe0 ? 2
                    : lead >= 0xe0 && lead < 0xf0 ? 3
                    : lead >= 0xf0 && lead < 0xf5 ? 4
                                                  : 0;
    // Tested first, so the loop below never reads past the end of text.
    bool whole = length > 0 && at + length <= text.size();
    for (size_t i = 1; whole && i < length; i++) {
      whole = (static_cast<unsigned char>(text[at + i]) & 0xc0) == 0x80;
    }
    if (whole && length == 3) { // no overlong forms, no surrogates
      unsigned char next = text[at + 1];
      whole = !(lead == 0xe0 && next < 0xa0) && !(lead == 0xed && next >= 0xa0);
    }
    // Second bytes below 90 after f0 would be overlong, and 90 or more after f4 would pass
    // U+10FFFF.
    if (whole && length == 4) {
      unsigned char next = text[at + 1];
      whole = !(lead == 0xf0 && next < 0x90) && !(lead == 0xf4 && next >= 0x90);
    }
    valid += whole ? text.substr(at, length) : "\xef\xbf\xbd";
    // A bad sequence gives up one byte only, so what follows is tried afresh: e2 82 41 becomes two
    // U+FFFD and the letter A.
    at += whole ? length : 1;
  }
  return valid;
}

std::string jsonString(const std::string &text) {
  std::string json = "\"";
  for (char c : validUtf8(text)) {
    // char may be signed, which would make UTF-8 bytes negative and send them into the control
    // range below.
    unsigned char byte = c;
    if (c == '"' || c == '\\') {
      // The std::string is needed: a bare literal plus c would be pointer arithmetic.
      json += std::string("\\") + c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// The stored kinds by the words scripts match on.
static const char *jsonKind(int type) {
  switch (type) {
  case IMAGE_TYPE_COLOR_MAPPED:
    return "colour-mapped";
  case IMAGE_TYPE_TRUE_COLOR:
    return "true-colour";
  case IMAGE_TYPE_GREYSCALE:
    return "greyscale";
  default:
    return "unknown";
  }
}

static std::string jsonList(const std::vector<std::string> &texts) {
  std::string list = "[";
  for (size_t i = 0; i < texts.size(); i++) {
    list += (i == 0 ? "" : ", ") + jsonString(texts[i]);
  }
  return list + "]";
}

// Writes no newline after the object, so the caller decides what separates or ends it.
void printReportJson(const DataFileReport &report, const std::string &name, std::ostream &out) {
  out << "{\"file\": " << jsonString(name) << ", \"size\": " << report.size
      << ", \"clean\": " << (report.clean() ? "true" : "false") << ", \"slots\": [";
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    const SlotReport &s = report.slots[slot];
    out << (slot == 0 ? "" : ", ") << "{\"slot\": " << slot << ", \"kind\": \""
        << jsonKind(s.imageType) << "\", \"width\": " << s.width << ", \"height\": " << s.height
        << ", \"bits\": " << s.depth << ", \"offset\": " << s.start
        << ", \"length\": " << s.consumed
        << ", \"problem\": " << (s.problems.empty() ? "null" : jsonString(s.problems.front()))
        << "}";
  }
  out << "], \"trailing_bytes\": " << report.trailingBytes
      << ", \"problems\": " << jsonList(report.problems) << "}";
}

// Takes a non-const reference because fmemopen wants a plain void pointer, though the stream is
// opened for reading only. If it cannot be opened, the answer is a reason and not "", so
// writeDataFile refuses to write.
std::string problemReading(Bytes &bytes) {
  FILE *stream = fmemopen(bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) {
    return "cannot be checked";
  }
  DataFileReport report = inspectDataFile(stream);
  fclose(stream);
  return report.clean() ? "" : report.firstProblem();
}
