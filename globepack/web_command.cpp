/*
 * Packs a data file into its compact form and writes it out. The option table's store entries fill
 * a WebOptions, some through a member pointer and some through a small setter, and the command row
 * hands that same type to runWeb, which resolves the output, packs the input and writes the
 * result.
 */
#include "web_command.h"

#include <iterator>

#include "data_file_input.h"
#include "output_file.h"
#include "tool_error.h"
#include "web_form.h"

struct WebOptions {
  std::string file, output;
  WebFormOptions form;
};

// A setter rather than a member pointer, since the number lands in the nested form and is narrowed
// to int; its row declares whole numbers from 1 to 100.
static void setQuality(WebOptions &options, const OptionValue &value) {
  options.form.quality = int(value.numbers[0]);
}

static void makeLossless(WebOptions &options, const OptionValue &) {
  options.form.lossless = true;
}

// The --lossless row names the --quality row by its store entry, into<setQuality>(), so the two
// must stay the same. They exclude each other because a lossless form encodes every picture as
// PNG, where the quality is never read.
static const OptionRow WEB_OPTIONS[] = {
    {.name = "-o",
     .kind = ValueKind::Path,
     .placeholder = "OUT",
     .help = "the compact file to write (vantor.web beside vantor.dat)",
     .store = into<&WebOptions::output>(),
     .relation = {OptionRule::Required}},
    {.name = "--quality",
     .kind = ValueKind::WholeNumber,
     .placeholder = "Q",
     .help = "of the WebP pictures for the base and overlay one",
     .store = into<setQuality>(),
     .byDefault = 85,
     .range = {1, 100}},
    {.name = "--lossless",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "PNG for every picture: the page rebuilds FILE byte for byte",
     .store = into<makeLossless>(),
     .relation = {OptionRule::Excludes, into<setQuality>(), "a lossless form has no quality"}},
};

static int runWeb(const WebOptions &options) {
  OutputTarget target = resolveOutput(options.output, {options.file}, "the compact form");
  // The whole form is built in memory first: an input that does not load cleanly throws here,
  // before writeOutputFile is called.
  Bytes form = packWebForm(wholeDataFile(openDataFile(options.file)), options.form, options.file);
  std::string failure = writeOutputFile(target, form);
  // An empty text means the write succeeded; anything else is the reason, reported against the
  // output's name.
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  return 0;
}

// Packing encodes its pictures with libvips, hence usesImages. Designated initialisers must follow
// the order in which CommandRow declares its fields.
const CommandRow WEB_COMMAND = {
    .name = "web",
    .operand = "FILE",
    .severalOperands = false,
    .operands = into<&WebOptions::file>(),
    .summary = "writes the compact form of a data file that the web page loads in its place",
    .description =
        "Writes the compact form of the data file FILE (or of another compact form) that\n"
        "the web page loads in its place (vantor.web beside vantor.dat) and rebuilds\n"
        "into the same stored layout before the viewer reads it. Headers and colour\n"
        "maps are kept as they are; the base and overlay one become WebP pictures,\n"
        "overlay two, the strip and colour-map indices lossless PNG (so does an image\n"
        "over 16383 pixels a side), 32-bit images gzip. FILE must load cleanly\n"
        "(globepack list).\n",
    .notes = "",
    .example = "  globepack web vantor.dat -o vantor.web\n"
               "  globepack web vantor.dat -o vantor.web --lossless\n",
    .briefExample = "globepack web vantor.dat -o vantor.web",
    .options = WEB_OPTIONS,
    .optionCount = std::size(WEB_OPTIONS),
    .usesImages = true,
    .run = runWith<WebOptions, runWeb>,
};
