#include "web_command.h"

#include <iterator>

#include "data_file_input.h"
#include "data_file_report.h"
#include "output_file.h"
#include "tool_error.h"
#include "web_form.h"
#include "web_site.h"

struct WebOptions {
  std::string file, output, site;
  bool withData = false; // the data file itself in the site too
  WebFormOptions form;
};

static void setQuality(WebOptions &options, const OptionValue &value) {
  options.form.quality = int(value.numbers[0]);
}

static void makeLossless(WebOptions &options, const OptionValue &) {
  options.form.lossless = true;
}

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
};

// The whole data file, refused before it is read when the viewer would not
// load it cleanly (in list's words: list reads only the headers and what
// they point to, never a huge file's every byte).
static Bytes cleanDataFile(const std::string &path) {
  DataFileInput data = openDataFile(path);
  DataFileReport report = inspectDataFile(data.stream());
  if (!report.clean()) {
    throw ToolError{path, report.firstProblem() + " (globepack list says more)"};
  }
  if (fseek(data.stream(), 0, SEEK_SET) != 0) {
    throw ToolError{path, "cannot be read"};
  }
  return wholeDataFile(data);
}

static int runWeb(const WebOptions &options) {
  if (options.site.empty() && options.output.empty()) {
    throw ToolError{"web", "-o OUT or --site DIR is required"};
  }
  if (!options.site.empty()) {
    Bytes data = cleanDataFile(options.file);
    writeWebSite(options.site, packWebForm(data, options.form, options.file),
                 options.withData ? &data : nullptr);
    return 0;
  }
  OutputTarget target = resolveOutput(options.output, {options.file}, "the compact form");
  Bytes form = packWebForm(cleanDataFile(options.file), options.form, options.file);
  std::string failure = writeOutputFile(target, form);
  if (!failure.empty()) {
    throw ToolError{options.output, failure};
  }
  return 0;
}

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
