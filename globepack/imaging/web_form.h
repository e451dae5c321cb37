// The compact form of a data file for the web page, which `globepack web`
// writes beside it (vantor.web beside vantor.dat). The page rebuilds the stored
// layout from it before the viewer starts, so that the viewer reads the same
// vantor.dat as natively; web/data_form.js reads the form and says how it is
// laid out. Headers and colour maps are kept as they are, pixel blocks become
// pictures the browser decodes (WebP for the base and overlay one, lossless
// PNG for overlay two, the strip and colour-map indices), 32-bit blocks are
// gzip-compressed.
#pragma once

#include <cstdio>
#include <string>

#include "data_file_report.h"
#include "image_layout.h"

struct WebFormOptions {
  int quality = 0;       // of the WebP pictures, 1 to 100 (web's --quality)
  bool lossless = false; // PNG for every picture: the page rebuilds the file byte for byte
};

// The largest data file a compact form holds: its sizes count in 32 bits.
const long long WEB_FORM_MAX_FILE = 1LL << 31;

// The compact form of a data file, a part at a time, so that a huge one is
// never held whole: the form's header for a data file of fileSize bytes, then each
// slot's parts (its header and colour map as they are, its pixel block
// encoded), the slot's bytes read from stream where report says they lie.
// The data file must load cleanly (report.clean()). The encoding of a slot
// reports its progress as this thread's stage (progress.h). Throws a
// ToolError naming subject.
Bytes webFormHeader(long long fileSize);
Bytes webFormSlot(FILE *stream, const SlotReport &slot, int slotNumber,
                  const WebFormOptions &options, const std::string &subject);

// Whether bytes start as a compact form does.
bool isWebForm(const uint8_t *bytes, size_t size);

// Checks a compact form of size bytes on stream as unpackWebForm does
// before it decodes anything (its header, every part's place, size and
// checksum, the sizes adding up), reading it a piece at a time, so that a
// damaged or lying form is refused before it is read whole; throws the same
// ToolError naming subject.
void checkWebForm(FILE *stream, long long size, const std::string &subject);

// The data file a compact form stands for, byte for byte where its parts are
// lossless; throws a ToolError naming subject when the form is damaged.
// Every part's size is checked against the form before anything is decoded.
Bytes unpackWebForm(const Bytes &form, const std::string &subject);
