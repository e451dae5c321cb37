#include "image_source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "input_file.h"
#include "start_imaging.h"
#include "tool_error.h"
#include "vips_helpers.h"

using vips::VImage;
using vips::VSource;

// The scales svgload and pdfload accept.
static const double MIN_VECTOR_SCALE = 0.001, MAX_VECTOR_SCALE = 100000;

static bool isJpeg(const OpenedImage &image) {
  return image.loader == "VipsForeignLoadJpegSource";
}

static bool isHeif(const OpenedImage &image) {
  return image.loader == "VipsForeignLoadHeifSource";
}

static bool isWebp(const OpenedImage &image) {
  return image.loader == "VipsForeignLoadWebpSource";
}

// How each image is read: top to bottom once, so that a huge map streams
// through the resampling instead of being decoded whole to a temporary
// file; and a damaged image fails rather than leaving part of the map grey.
// libjpeg reports corrupt data ("Corrupt JPEG data", "Premature end of JPEG
// file") only as warnings, so a JPEG fails on a warning; other libraries
// warn about harmless things (unknown TIFF tags, PNG profiles), so they fail
// on errors, a PNG's bad checksum among them.
static vips::VOption *loadOptions(const OpenedImage &image) {
  return VImage::option()
      ->set("access", VIPS_ACCESS_SEQUENTIAL)
      ->set("fail_on", isJpeg(image) ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR);
}

// The open file's name under /proc, which names the file that was checked
// however its own name is renamed or replaced meanwhile; "" without /proc.
static std::string procNameOf(const InputFile &file) {
  std::string name = "/proc/self/fd/" + std::to_string(file.descriptor());
  struct stat named;
  if (stat(name.c_str(), &named) == 0 && named.st_dev == file.status.st_dev &&
      named.st_ino == file.status.st_ino) {
    return name;
  }
  return "";
}

// Loaders that read only a file they open by name (cfitsio; the mapping of
// libvips' own format), given the open file's /proc name.
static const char *const LOADERS_BY_NAME[][2] = {
    {"fitsload", "VipsForeignLoadFitsFile"},
    {"vipsload", "VipsForeignLoadVipsFile"},
};

// The loader among those that knows the open file, or null.
static const char *loaderByName(const InputFile &file) {
  std::string name = procNameOf(file);
  for (const auto &loader : LOADERS_BY_NAME) {
    if (!name.empty() && vips_foreign_is_a(loader[0], name.c_str())) {
      return loader[1];
    }
  }
  vips_error_clear();
  return nullptr;
}

// The image as libvips loads it with options, from the open file or its bytes.
static VImage loaded(const OpenedImage &image, vips::VOption *options) {
  if (image.memory) {
    return VImage::new_from_buffer(image.memory->data(), image.memory->size(), "", options);
  }
  // libvips 8.14's HEIF loader cannot seek in a source made of a
  // descriptor, only in a file it opens by name; and the loaders by name
  // read nothing else.
  std::string name = procNameOf(*image.file);
  if (!name.empty()) {
    if (isHeif(image)) {
      return VImage::heifload(name.c_str(), options);
    }
    if (image.loader == LOADERS_BY_NAME[0][1]) {
      return VImage::fitsload(name.c_str(), options);
    }
    if (image.loader == LOADERS_BY_NAME[1][1]) {
      return VImage::vipsload(name.c_str(), options);
    }
  }
  return VImage::new_from_source(image.source, "", options);
}

// The loader of a format libvips reads only from memory, with the file's
// bytes; the loader is null when no loader knows them.
static const char *readWhole(FILE *file, OpenedImage *image) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) {
    throw ToolError{image->path, strerror(errno)};
  }
  if (status.st_size > MAX_FILE_READ_WHOLE) {
    throw ToolError{image->path, "is not an image in a format globepack reads (nor one of those "
                                 "read whole, which are at most 1 GB)"};
  }
  image->memory = std::make_shared<Bytes>(size_t(status.st_size));
  if (fread(image->memory->data(), 1, image->memory->size(), file) != image->memory->size()) {
    throw ToolError{image->path, strerror(ferror(file) ? errno : EIO)};
  }
  return vips_foreign_find_load_buffer(image->memory->data(), image->memory->size());
}

// What kind of image the loader decodes whole before handing over a row
// (libpng an interlaced image, libnsgif and libheif every one), or "".
static std::string decodedWholeKind(const OpenedImage &image, const VImage &header) {
  if (image.loader == "VipsForeignLoadPngSource" && header.get_typeof("interlaced") != 0) {
    return "an interlaced PNG";
  }
  if (image.loader == "VipsForeignLoadNsgifSource") {
    return "a GIF";
  }
  return isHeif(image) ? "a HEIF or AVIF image" : "";
}

// The most of an embedded image decoded to read its header.
static const size_t EMBEDDED_HEADER_BYTES = 1 << 20;

// The pixels the raster images an SVG carries in data: URIs declare, all
// together: librsvg decodes each whole at its own size, whatever size the
// drawing is rendered at. One whose header cannot be read counts nothing
// here (librsvg then cannot draw it either).
static long long embeddedPixels(const InputFile &file) {
  std::string text(size_t(file.status.st_size), '\0');
  if (pread(file.descriptor(), text.data(), text.size(), 0) != ssize_t(text.size())) {
    return 0;
  }
  long long pixels = 0;
  for (size_t at = text.find("data:image/"); at != std::string::npos;
       at = text.find("data:image/", at + 1)) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos ||
        text.substr(at, comma - at).find(";base64") == std::string::npos) {
      continue;
    }
    size_t end = std::min(text.find_first_of("\"')<", comma), text.size());
    size_t take = std::min(end - comma - 1, EMBEDDED_HEADER_BYTES / 3 * 4);
    std::vector<guchar> bytes(take / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    size_t decoded =
        g_base64_decode_step(text.data() + comma + 1, take, bytes.data(), &state, &save);
    try {
      VImage header = VImage::new_from_buffer(
          bytes.data(), decoded, "", VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
      pixels += (long long)header.width() * header.height();
    } catch (vips::VError &) {
    }
    vips_error_clear();
  }
  return pixels;
}

// A pyramidal TIFF's levels after its first page, as vips thumbnail finds
// them: each page half the one before (either rounding), of the same bands
// and format; none when any page is not.
static std::vector<std::pair<int, int>> pyramidLevels(const OpenedImage &image,
                                                      const VImage &first) {
  const int MOST_LEVELS = 32;
  std::vector<std::pair<int, int>> levels;
  int pages = first.get_typeof("n-pages") != 0 ? first.get_int("n-pages") : 1;
  int width = first.width(), height = first.height();
  for (int page = 1; page < std::min(pages, MOST_LEVELS + 1); page++) {
    VImage level;
    try {
      level = loaded(image, loadOptions(image)->set("page", page));
    } catch (vips::VError &) {
      vips_error_clear();
      return {};
    }
    bool halved = (level.width() == width / 2 || level.width() == (width + 1) / 2) &&
                  (level.height() == height / 2 || level.height() == (height + 1) / 2);
    if (!halved || level.bands() != first.bands() || level.format() != first.format()) {
      return {};
    }
    width = level.width();
    height = level.height();
    levels.push_back(storedSideways(image) ? std::pair{height, width} : std::pair{width, height});
  }
  return levels;
}

OpenedImage openImage(const std::string &path, long long maxPixels) {
  auto file = std::make_shared<InputFile>(openInputFile(path, "an image"));
  // libvips takes its own descriptor of the open file: the name is not
  // looked up again, so what was checked is what is read.
  VSource source =
      orToolError(path, [&] { return VSource::new_from_descriptor(file->descriptor()); });
  OpenedImage image{path, file, source, "", nullptr, 0, 0, 1, false, {}};
  const char *loader = vips_foreign_find_load_source(image.source.get_source());
  if (loader == nullptr) {
    vips_error_clear();
    loader = loaderByName(*file);
  }
  if (loader == nullptr) {
    loader = readWhole(file->get(), &image);
  }
  if (loader == nullptr) {
    vips_error_clear();
    throw ToolError{path, "is not an image in a format globepack reads"};
  }
  image.loader = loader;
  image.vector =
      image.loader == "VipsForeignLoadSvgSource" || image.loader == "VipsForeignLoadPdfSource";
  VImage header = orToolError(path, [&] { return loaded(image, loadOptions(image)); });
  vips_error_clear(); // what finding the loader tried: a read must start with none
  if (image.loader == "VipsForeignLoadSvgSource") {
    if (file->status.st_size > MAX_FILE_READ_WHOLE) {
      throw ToolError{path, "is an SVG of over 1 GB, which globepack does not read"};
    }
    // librsvg decodes each embedded image whole, four bytes a pixel.
    long long embedded = embeddedPixels(*file);
    if (embedded > maxPixels || embedded * 4 > MAX_INTERLACED_PNG_BYTES) {
      throw ToolError{path, "embeds images of " + std::to_string(embedded) +
                                " pixels, decoded whole: more than the " +
                                std::to_string(std::min(maxPixels, MAX_INTERLACED_PNG_BYTES / 4)) +
                                " allowed (--max-input-pixels, and 2000 MB decoded)"};
    }
  }
  image.width = header.width();
  image.height = header.height();
  if (image.width <= 0 || image.height <= 0) {
    throw ToolError{path, "the image is empty"};
  }
  long long pixels = (long long)image.width * image.height;
  if (!image.vector && header.get_typeof(VIPS_META_ORIENTATION) != 0) {
    int orientation = header.get_int(VIPS_META_ORIENTATION);
    image.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  }
  if (storedSideways(image)) {
    std::swap(image.width, image.height);
  }
  if (image.loader == "VipsForeignLoadTiffSource") {
    image.levels = pyramidLevels(image, header);
  }
  if (!image.vector && pixels > maxPixels) {
    throw ToolError{path, "declares " + std::to_string(image.width) + " x " +
                              std::to_string(image.height) + " pixels, more than the " +
                              std::to_string(maxPixels) + " that --max-input-pixels allows"};
  }
  long long decodedBytes = pixels * header.bands() * (long long)vips_format_sizeof(header.format());
  std::string wholeKind = decodedWholeKind(image, header);
  if (!wholeKind.empty() && decodedBytes > MAX_INTERLACED_PNG_BYTES) {
    throw ToolError{path, "is " + wholeKind + ", decoded whole: its " +
                              std::to_string(decodedBytes >> 20) + " MB are more than the " +
                              std::to_string(MAX_INTERLACED_PNG_BYTES >> 20) + " MB allowed"};
  }
  return image;
}

// The largest of 1, 2, 4, 8 by which the image can be divided and still be
// at least width x height.
static int shrinkFactorFor(const OpenedImage &image, int width, int height) {
  int shrink = 1;
  while (shrink < 8 && image.width / (2 * shrink) >= width &&
         image.height / (2 * shrink) >= height) {
    shrink *= 2;
  }
  return shrink;
}

VImage decodedFor(const OpenedImage &image, int width, int height, long long maxPixels) {
  vips::VOption *options = loadOptions(image);
  if (image.vector) {
    // Drawn at the stored size, whatever size the picture declares, within
    // the scales libvips' vector loaders take (a scale outside them would be
    // ignored, and the picture drawn at its declared size).
    double scale = std::max(double(width) / image.width, double(height) / image.height);
    scale = std::min(MAX_VECTOR_SCALE, std::max(MIN_VECTOR_SCALE, scale));
    double pixels = std::ceil(image.width * scale) * std::ceil(image.height * scale);
    if (pixels > double(maxPixels)) {
      delete options;
      throw ToolError{image.path, "would be drawn at " + std::to_string((long long)pixels) +
                                      " pixels to fill " + std::to_string(width) + " x " +
                                      std::to_string(height) + ", more than the " +
                                      std::to_string(maxPixels) +
                                      " that --max-input-pixels allows"};
    }
    options->set("scale", scale);
  } else if (isJpeg(image)) {
    options->set("shrink", shrinkFactorFor(image, width, height));
  } else if (isWebp(image)) {
    options->set("scale", 1.0 / shrinkFactorFor(image, width, height));
  } else if (!image.levels.empty()) {
    int page = 0;
    for (size_t level = 0; level < image.levels.size(); level++) {
      if (image.levels[level].first >= width && image.levels[level].second >= height) {
        page = int(level) + 1;
      }
    }
    options->set("page", page);
  }
  return loaded(image, options);
}

// libheif looks beyond the end of the file as it reads one, and libvips
// records each such look as an error even when the image is read whole:
// those lines are taken out of libvips' error buffer, the rest kept.
static void forgetProbesBeyondTheEnd(const OpenedImage &image) {
  std::string kept, buffer = vips_error_buffer();
  for (size_t at = 0; at < buffer.size();) {
    size_t end = std::min(buffer.find('\n', at), buffer.size());
    std::string line = buffer.substr(at, end - at);
    size_t seek = line.find(": bad seek to ");
    bool beyond = seek != std::string::npos &&
                  std::strtoll(line.c_str() + seek + 14, nullptr, 10) >= image.file->status.st_size;
    if (!beyond && !line.empty()) {
      kept += line + "\n";
    }
    at = end + 1;
  }
  vips_error_clear();
  if (!kept.empty()) {
    vips_error("globepack", "%s", kept.c_str());
  }
}

bool storedSideways(const OpenedImage &image) {
  return image.orientation >= 5;
}

VImage readResampled(const OpenedImage &image, int width, int height, long long maxPixels,
                     StoredBands bands) {
  VImage stored;
  std::optional<vips::VError> failure;
  try {
    VImage decoded = inSrgb(decodedFor(image, width, height, maxPixels));
    // Resampled as stored, on its side where it is, and turned upright at
    // the stored size.
    int storedWidth = storedSideways(image) ? height : width;
    int storedHeight = storedSideways(image) ? width : height;
    if (bands == StoredBands::Grey) {
      stored = inMemory(asGrey(resampled(decoded, storedWidth, storedHeight)), "reading");
    } else {
      VImage colour = bands == StoredBands::Rgba ? asRgba(decoded) : asRgb(decoded);
      stored = inMemory(resampled(colour, storedWidth, storedHeight), "reading");
    }
    if (image.orientation != 1) {
      stored = stored.copy();
      stored.set(VIPS_META_ORIENTATION, image.orientation);
      stored = stored.autorot().copy_memory();
    }
  } catch (vips::VError &error) {
    failure = error;
  }
  if (isHeif(image)) {
    forgetProbesBeyondTheEnd(image);
  }
  // libvips 8.14 can lose a loader's failure on its way out of a pipeline
  // of several threads (a damaged PNG), while its error buffer still holds
  // it: a read is whole only if the buffer is empty.
  if (!failure && vips_error_buffer()[0] != '\0') {
    failure = vips::VError();
  }
  if (failure) {
    ToolError error = vipsFailure(image.path, *failure);
    // libjpeg's words for a progressive JPEG over its memory limit.
    if (isJpeg(image) && error.reason.find("Backing store not supported") != std::string::npos) {
      error.reason = "a progressive JPEG this large needs more memory to decode than JPEGMEM "
                     "allows (" JPEG_MEMORY_LIMIT " unless set)";
    }
    throw error;
  }
  return stored;
}

void warnUnlessTwoToOne(const OpenedImage &map, int width) {
  if (std::abs(double(map.width) / map.height - 2.0) > 0.01) {
    sayOnStandardError(
        toolErrorLine(map.path, "warning: " + std::to_string(map.width) + " x " +
                                    std::to_string(map.height) + " is not 2:1; stretched to " +
                                    std::to_string(width) + " x " + std::to_string(width / 2)));
  }
}
