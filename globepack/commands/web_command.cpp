/*
 * Packs a data file into its compact form, either as a single output or inside a site folder. The
 * row at the end ties the option table to a WebOptions and runs runWeb, which settles the
 * destination first, then opens and checks the input, then has packInStages produce the header and
 * the slots in order. packInStages knows its destination only as a callback, so both routes share
 * one encoding path. Progress depends on matching numbers: webStages lists the stages in the order
 * in which runWeb and packInStages begin them.
 */
#include "web_command.h"

#include <functional>
#include <iterator>

#include "data_file_input.h"
#include "data_file_report.h"
#include "output_file.h"
#include "progress.h"
#include "quiet_option.h"
#include "tool_error.h"
#include "web_form.h"
#include "web_site.h"

// The option table declares output and site exclusive, and runWeb refuses the case where both are
// empty.
struct WebOptions {
  std::string file, output, site;
  bool withData = false; // the data file itself in the site too
  WebFormOptions form;
  bool quiet = false;
};

// The --quality row limits Q to whole numbers from 1 to 100, so the conversion to int drops
// nothing.
static void setQuality(WebOptions &options, const OptionValue &value) {
  options.form.quality = int(value.numbers[0]);
}

static void makeLossless(WebOptions &options, const OptionValue &) {
  options.form.lossless = true;
}

// A relation names the other option by its store expression, not by its text: when a row's store
// changes, the relations that mention it must change too.
static const OptionRow WEB_OPTIONS[] = {
    {.name = "-o",
     .kind = ValueKind::Path,
     .placeholder = "OUT",
     .help = "the compact file to write (vantor.web beside vantor.dat)",
     .store = into<&WebOptions::output>()},
    {.name = "--site",
     .kind = ValueKind::Path,
     .placeholder = "DIR",
     .help = "writes instead a folder ready to publish: the web page globepack was installed "
             "with (globeview-web) and the compact form as its vantor.web; DIR is new, empty or "
             "a site written before",
     .store = into<&WebOptions::site>(),
     .relation = {OptionRule::Excludes, into<&WebOptions::output>(),
                  "a site's compact form is its vantor.web"}},
    {.name = "--with-data",
     .kind = ValueKind::Switch,
     .placeholder = "",
     .help = "puts FILE itself in the site as well, as vantor.dat, for a browser that cannot "
             "show the compact form",
     .store = into<&WebOptions::withData>(),
     .relation = {OptionRule::Needs, into<&WebOptions::site>()}},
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
    quietOption<&WebOptions::quiet>(),
};

// The data file's report, refused when the viewer would not load it
// cleanly (in list's words: list reads only the headers and what they point
// to, never a huge file's every byte).
static DataFileReport cleanReport(const DataFileInput &data, const std::string &path) {
  // Kept for more than the check: packInStages takes the file's size and each slot's record from
  // it.
  DataFileReport report = inspectDataFile(data.stream());
  // Notes do not count here: an image whose sides are not powers of two still passes.
  if (!report.clean()) {
    throw ToolError{path, report.firstProblem() + " (globepack list says more)"};
  }
  if (report.size > WEB_FORM_MAX_FILE) { // the form counts in 32 bits
    throw ToolError{path, "too large for a compact form (2 GiB at most)"};
  }
  return report;
}

// The stages of web: the data file checked, each slot, the form put in place.
static std::vector<std::string> webStages(const std::string &file, const std::string &output) {
  // Stage 0 is the check, 1 to 4 the slots, 5 the writing. packInStages begins stages by these
  // numbers, so an entry added here shifts them there.
  std::vector<std::string> stages = {"checking " + file};
  for (const char *slot : SLOT_NAMES) {
    stages.push_back(slot);
  }
  stages.push_back("writing " + (output == "-" ? "standard output" : output));
  return stages;
}

// The compact form of the clean data file to write, part by part: each slot
// read, encoded and handed on before the next, so that a huge file is never
// held whole, nor its form.
static void packInStages(const DataFileInput &input, const DataFileReport &report,
                         const WebOptions &options, Progress &progress,
                         const std::function<void(const Bytes &)> &write) {
  // The header is given the data file's size, not the form's, so it can go out before any slot is
  // encoded.
  write(webFormHeader(report.size));
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    progress.begin(1 + size_t(slot));
    // Lives until the slot is both encoded and handed on, since write runs inside its scope too.
    StageOnThisThread on(progress, 1 + size_t(slot));
    write(webFormSlot(input.stream(), report.slots[slot], slot, options.form, options.file));
  }
  // The last stage is left open: the caller still has to put the form in place, and calls
  // progress.finish() after that.
  progress.begin(1 + DATA_FILE_IMAGES);
}

static int runWeb(const WebOptions &options) {
  if (options.site.empty() && options.output.empty()) {
    throw ToolError{"web", "-o OUT or --site DIR is required"};
  }
  // The second argument tells Progress when standard output carries the form itself.
  Progress progress(progressStyleOf(options.quiet, options.output == "-"),
                    webStages(options.file, options.site.empty() ? options.output : options.site));
  progress.begin(0);
  if (!options.site.empty()) {
    checkWebSiteFolder(options.site); // refused before a slot is encoded for it
    DataFileInput input = openDataFile(options.file);
    DataFileReport report = cleanReport(input, options.file);
    // This route gathers the whole form in memory, because writeWebSite takes it in one piece.
    Bytes form;
    packInStages(input, report, options, progress,
                 [&](const Bytes &part) { form.insert(form.end(), part.begin(), part.end()); });
    // A null pointer, not an empty buffer, tells writeWebSite that no data file goes in.
    Bytes data = options.withData ? wholeDataFile(input) : Bytes();
    writeWebSite(options.site, form, options.withData ? &data : nullptr);
    progress.finish();
    return 0;
  }
  // Resolved before the input is read, with FILE passed as an input so that the form cannot
  // replace its own source.
  OutputTarget target = resolveOutput(options.output, {options.file}, "the compact form");
  DataFileInput input = openDataFile(options.file);
  DataFileReport report = cleanReport(input, options.file);
  // Created only after the check, so a refused input leaves no hidden file. If an encoding step
  // throws, the destructor abandons the write and nothing is put in place.
  OutputWriting output(target);
  packInStages(input, report, options, progress, [&](const Bytes &part) { output.write(part); });
  // A failed write does not throw: OutputWriting keeps the reason, ignores later parts and returns
  // it here. For a file, this call also syncs it and gives it its name.
  std::string failure = output.finish();
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  progress.finish();
  return 0;
}

// The extern declaration in web_command.h gives this const external linkage; without it, the row
// would be visible in this source alone.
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
               "  globepack web vantor.dat -o vantor.web --lossless\n"
               "  globepack web mars.dat --site mars-site\n",
    .briefExample = "globepack web vantor.dat -o vantor.web",
    .options = WEB_OPTIONS,
    .optionCount = std::size(WEB_OPTIONS),
    .usesImages = true,
    .run = runWith<WebOptions, runWeb>,
};
