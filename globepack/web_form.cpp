#include "web_form.h"

#include <cstdint>
#include <cstdio>
#include <zlib.h>

#include "data_file_report.h"
#include "tool_error.h"
#include "vips_helpers.h"
#include "web_form_layout.h"

namespace {

const int WEBP_MAX_SIDE = 16383;
// The slots whose pictures may lose a little: photographs of the Earth by
// day and by night, where lines and text lie in overlay two and the strip.
const int LOSSY_SLOTS = 2;

struct WebPart {
  WebPartKind kind;
  uint8_t channels; // of a picture: 1 grey, 3 blue-green-red
  Bytes stored;
  size_t rebuiltBytes;
};

void appendLittle32(Bytes &out, uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(uint8_t(value >> shift));
  }
}

WebPart gzipPart(const uint8_t *bytes, size_t size, const std::string &subject) {
  z_stream stream = {};
  const int GZIP_WINDOW = 15 + 16; // the largest window, with a gzip wrapper
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_WINDOW, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw ToolError{subject, "cannot start compressing"};
  }
  Bytes out(deflateBound(&stream, uLong(size)));
  stream.next_in = const_cast<uint8_t *>(bytes);
  stream.avail_in = uInt(size);
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    throw ToolError{subject, "cannot be compressed"};
  }
  return {WEB_PART_GZIP, 0, out, size};
}

// A pixel block of 1 (grey) or 3 (blue, green, red) bytes a pixel as a picture.
WebPart picturePart(const uint8_t *pixels, int width, int height, int channels, bool lossy,
                    const WebFormOptions &options, const std::string &subject) {
  size_t size = size_t(width) * size_t(height) * size_t(channels);
  Bytes samples(pixels, pixels + size);
  if (channels == 3) {
    for (size_t i = 0; i < size; i += 3) {
      std::swap(samples[i], samples[i + 2]);
    }
  }
  bool webp = lossy && !options.lossless && width <= WEBP_MAX_SIDE && height <= WEBP_MAX_SIDE;
  VipsBlob *blob = orToolError(subject, [&] {
    vips::VImage image = imageOf(samples, width, height, channels);
    return webp ? image.webpsave_buffer(
                      vips::VImage::option()->set("Q", options.quality)->set("strip", true))
                : image.pngsave_buffer(
                      vips::VImage::option()->set("compression", 9)->set("strip", true));
  });
  size_t encodedSize = 0;
  const uint8_t *encoded = static_cast<const uint8_t *>(vips_blob_get(blob, &encodedSize));
  WebPart part = {WEB_PART_PICTURE, uint8_t(channels), Bytes(encoded, encoded + encodedSize), size};
  vips_area_unref(VIPS_AREA(blob));
  return part;
}

// The parts of one image: its header and colour map as they are, its pixel block encoded.
void addImageParts(const Bytes &file, const SlotReport &slot, int slotNumber,
                   const WebFormOptions &options, const std::string &subject,
                   std::vector<WebPart> &parts) {
  ImageHeader header;
  const uint8_t *at = file.data() + slot.start;
  decodeImageHeader(at, IMAGE_HEADER_SIZE, &header);
  size_t kept = IMAGE_HEADER_SIZE;
  if (header.imageType == IMAGE_TYPE_COLOR_MAPPED) {
    kept += COLOR_MAP_BYTES;
  }
  parts.push_back({WEB_PART_BYTES, 0, Bytes(at, at + kept), kept});
  const uint8_t *pixels = at + kept;
  size_t blockBytes = size_t(slot.consumed) - kept;
  int bytesPerPixel = header.pixelDepth / 8;
  if (bytesPerPixel == 4) { // no picture the browser decodes keeps alpha exactly
    parts.push_back(gzipPart(pixels, blockBytes, subject));
    return;
  }
  bool lossy = slotNumber < LOSSY_SLOTS && header.imageType != IMAGE_TYPE_COLOR_MAPPED;
  parts.push_back(
      picturePart(pixels, header.width, header.height, bytesPerPixel, lossy, options, subject));
}

Bytes joinParts(const std::vector<WebPart> &parts, size_t fileSize) {
  Bytes out(WEB_FORM_MAGIC, WEB_FORM_MAGIC + sizeof WEB_FORM_MAGIC);
  appendLittle32(out, WEB_FORM_VERSION);
  appendLittle32(out, fileSize);
  appendLittle32(out, parts.size());
  for (const WebPart &part : parts) {
    size_t partStart = out.size();
    out.insert(out.end(), {part.kind, part.channels, 0, 0});
    appendLittle32(out, part.stored.size());
    appendLittle32(out, part.rebuiltBytes);
    // The checksum covers the part's header and its stored bytes, so that a
    // flipped byte anywhere in it is refused rather than drawn.
    uLong checksum = crc32(0L, out.data() + partStart, WEB_PART_CHECKED_BYTES);
    checksum = crc32_z(checksum, part.stored.data(), part.stored.size());
    appendLittle32(out, checksum);
    out.insert(out.end(), part.stored.begin(), part.stored.end());
  }
  return out;
}

} // namespace

Bytes packWebForm(const Bytes &dataFile, const WebFormOptions &options,
                  const std::string &subject) {
  if ((long long)dataFile.size() > WEB_FORM_MAX_FILE) { // the form counts in 32 bits
    throw ToolError{subject, "too large for a compact form (2 GiB at most)"};
  }
  FILE *stream = fmemopen(const_cast<uint8_t *>(dataFile.data()), dataFile.size(), "rb");
  if (stream == nullptr) {
    throw ToolError{subject, "cannot be read"};
  }
  DataFileReport report = inspectDataFile(stream);
  fclose(stream);
  if (!report.clean()) {
    throw ToolError{subject, report.firstProblem() + " (globepack list says more)"};
  }
  std::vector<WebPart> parts;
  for (int slot = 0; slot < DATA_FILE_IMAGES; slot++) {
    addImageParts(dataFile, report.slots[slot], slot, options, subject, parts);
  }
  return joinParts(parts, dataFile.size());
}
