#include "web_command.h"

#include <iterator>
#include <sys/stat.h>

#include "data_file_report.h"
#include "input_file.h"
#include "output_file.h"
#include "tool_error.h"
#include "web_form.h"
#include "web_site.h"

static std::string qualityProblem(const OptionValue &value, const CommandLine &) {
  return value.numbers[0] < 1 || value.numbers[0] > 100 ? "the quality is from 1 to 100" : "";
}

static const OptionRow WEB_OPTIONS[] = {
    {"-o", ValueKind::Path, "OUT", "the compact file to write (vantor.web beside vantor.dat)"},
    {"--site",
     ValueKind::Path,
     "DIR",
     "writes instead a folder ready to publish: the web page globepack was installed with "
     "(globeview-web) and the compact form as its vantor.web; DIR is new, empty or a site "
     "written before",
     nullptr,
     {OptionRule::Excludes, "-o", "a site's compact form is its vantor.web"}},
    {"--with-data",
     ValueKind::Switch,
     "",
     "puts FILE itself in the site as well, as vantor.dat, for a browser that cannot show the "
     "compact form",
     nullptr,
     {OptionRule::Needs, "--site"}},
    {"--quality", ValueKind::WholeNumber, "Q",
     "of the WebP pictures for the base and overlay one, 1 to 100 (default 85)", qualityProblem},
    {"--lossless",
     ValueKind::Switch,
     "",
     "PNG for every picture: the page rebuilds FILE byte for byte",
     nullptr,
     {OptionRule::Excludes, "--quality", "a lossless form has no quality"}},
};

// The whole file, refused before it is read when no compact form can hold
// it or the viewer would not load it cleanly (in list's words: list reads
// only the headers and what they point to, never a huge file's every byte).
static Bytes readWhole(const std::string &path) {
  InputFile file = openInputFile(path, "a data file");
  struct stat status;
  if (fstat(fileno(file.get()), &status) == 0 && status.st_size > WEB_FORM_MAX_FILE) {
    throw ToolError{path, "too large for a compact form (2 GiB at most)"};
  }
  DataFileReport report = inspectDataFile(file.get());
  if (!report.clean()) {
    throw ToolError{path, report.firstProblem() + " (globepack list says more)"};
  }
  if (fseek(file.get(), 0, SEEK_SET) != 0) {
    throw ToolError{path, "cannot be read"};
  }
  Bytes bytes;
  uint8_t chunk[1 << 16];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (ferror(file.get())) {
    throw ToolError{path, "cannot be read"};
  }
  return bytes;
}

static int runWeb(const CommandLine &line) {
  WebFormOptions options;
  options.quality = int(numberOf(line, "--quality", options.quality));
  options.lossless = given(line, "--lossless");
  std::string site = textOf(line, "--site");
  std::string output = textOf(line, "-o");
  if (site.empty() && output.empty()) {
    throw ToolError{line.command->name, "-o OUT or --site DIR is required"};
  }
  if (!site.empty()) {
    Bytes data = readWhole(line.operand);
    writeWebSite(site, packWebForm(data, options, line.operand),
                 given(line, "--with-data") ? &data : nullptr);
    return 0;
  }
  OutputTarget target = resolveOutput(output, {line.operand}, "the compact form");
  Bytes form = packWebForm(readWhole(line.operand), options, line.operand);
  std::string failure = writeOutputFile(target, form);
  if (!failure.empty()) {
    throw ToolError{output, failure};
  }
  return 0;
}

const CommandRow WEB_COMMAND = {
    "web",
    "FILE",
    "writes the compact form of a data file that the web page loads in its place",
    "Writes the compact form of the data file FILE that the web page loads in its\n"
    "place (vantor.web beside vantor.dat) and rebuilds into the same stored layout\n"
    "before the viewer reads it. Headers and colour maps are kept as they are; the\n"
    "base and overlay one become WebP pictures, overlay two, the strip and\n"
    "colour-map indices lossless PNG (so does an image over 16383 pixels a side),\n"
    "32-bit images gzip. FILE must load cleanly (globepack list).\n",
    "",
    "  globepack web vantor.dat -o vantor.web\n"
    "  globepack web vantor.dat -o vantor.web --lossless\n"
    "  globepack web mars.dat --site mars-site\n",
    "globepack web vantor.dat -o vantor.web",
    WEB_OPTIONS,
    std::size(WEB_OPTIONS),
    true,
    runWeb,
};
