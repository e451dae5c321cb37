#include "web_form.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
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

// The bytes gzip-compressed, a piece at a time into what they become (never
// a buffer of the worst case's size), the progress reported by the bytes read.
WebPart gzipPart(const uint8_t *bytes, size_t size, const std::string &subject) {
  z_stream stream = {};
  const int GZIP_WINDOW = 15 + 16; // the largest window, with a gzip wrapper
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_WINDOW, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw ToolError{subject, "cannot start compressing"};
  }
  const size_t PIECE = 1 << 20;
  ProgressPass pass("compressing");
  Bytes out;
  uint8_t chunk[1 << 16];
  size_t taken = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.avail_in == 0 && taken < size) {
      stream.next_in = const_cast<uint8_t *>(bytes + taken);
      stream.avail_in = uInt(std::min(PIECE, size - taken));
      taken += stream.avail_in;
      pass.report((long long)taken, (long long)size);
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = deflate(&stream, taken == size ? Z_FINISH : Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && taken < size) {
      status = Z_OK; // wants the next piece
    }
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    throw ToolError{subject, "cannot be compressed"};
  }
  return {WEB_PART_GZIP, 0, out, size};
}

// A pixel block of 1 (grey) or 3 (blue, green, red) bytes a pixel as a
// picture; a block of 3 is turned into red, green, blue where it lies.
WebPart picturePart(uint8_t *pixels, int width, int height, int channels, bool lossy,
                    const WebFormOptions &options, const std::string &subject) {
  size_t size = size_t(width) * size_t(height) * size_t(channels);
  if (channels == 3) {
    for (size_t i = 0; i < size; i += 3) {
      std::swap(pixels[i], pixels[i + 2]);
    }
  }
  bool webp = lossy && !options.lossless && width <= WEBP_MAX_SIDE && height <= WEBP_MAX_SIDE;
  ProgressPass pass("encoding");
  VipsBlob *blob = orToolError(subject, [&] {
    // The block outlives the saving: the image reads it where it is.
    vips::VImage image =
        vips::VImage::new_from_memory(pixels, size, width, height, channels, VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", channels == 3
                                                                    ? VIPS_INTERPRETATION_sRGB
                                                                    : VIPS_INTERPRETATION_B_W));
    ImageProgress reported(image, pass);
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

// A part as the form holds it: its header, then its stored bytes.
void appendPart(Bytes &out, const WebPart &part) {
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

uint32_t little32(const uint8_t *at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

ToolError damaged(const std::string &subject, const std::string &what) {
  return {subject, "a damaged compact form: " + what};
}

// A gzip part's bytes, refused as soon as they would outgrow what it claims.
Bytes gunzipPart(const uint8_t *stored, size_t storedBytes, size_t rebuiltBytes,
                 const std::string &subject) {
  z_stream stream = {};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) {
    throw ToolError{subject, "cannot start decompressing"};
  }
  Bytes out;
  uint8_t chunk[1 << 16];
  stream.next_in = const_cast<uint8_t *>(stored);
  stream.avail_in = uInt(storedBytes);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (out.size() > rebuiltBytes || (status == Z_BUF_ERROR && stream.avail_in == 0)) {
      break;
    }
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END || out.size() != rebuiltBytes) {
    throw damaged(subject, "a compressed part does not rebuild to the size it claims");
  }
  return out;
}

// A picture part's pixels in the stored order: grey, or blue, green, red.
Bytes picturePixels(const uint8_t *stored, size_t storedBytes, int channels, size_t rebuiltBytes,
                    const std::string &subject) {
  return orToolError(subject, [&] {
    vips::VImage picture = vips::VImage::new_from_buffer(stored, storedBytes, "",
                                                         vips::VImage::option()->set("fail", true));
    size_t pixels = size_t(picture.width()) * size_t(picture.height());
    if (pixels * size_t(channels) != rebuiltBytes || picture.format() != VIPS_FORMAT_UCHAR ||
        picture.bands() < channels) {
      throw damaged(subject, "a picture in it is not the size it claims");
    }
    picture = channels == 1 ? picture.extract_band(0)
                            : picture.extract_band(0, vips::VImage::option()->set("n", 3));
    size_t size = 0;
    void *memory = picture.write_to_memory(&size);
    Bytes block(static_cast<uint8_t *>(memory), static_cast<uint8_t *>(memory) + size);
    g_free(memory);
    if (channels == 3) {
      for (size_t i = 0; i + 2 < block.size(); i += 3) {
        std::swap(block[i], block[i + 2]);
      }
    }
    return block;
  });
}

} // namespace

bool isWebForm(const uint8_t *bytes, size_t size) {
  return size >= sizeof WEB_FORM_MAGIC &&
         std::equal(WEB_FORM_MAGIC, std::end(WEB_FORM_MAGIC), bytes);
}

namespace {

// A compact form's bytes, wherever they are: in memory, or in an open file
// read a piece at a time.
struct FormBytes {
  size_t size;
  std::function<void(size_t at, size_t count, uint8_t *out)> read; // at + count <= size
  std::function<uLong(uLong checksum, size_t at, size_t count)> checksum;
};

struct FormPart {
  uint8_t kind, channels;
  size_t at, storedBytes, rebuiltBytes;
};

// Every part's place, size and checksum, so that nothing is decoded or
// allocated for a form whose sizes do not add up; throws a ToolError
// naming subject.
std::vector<FormPart> formParts(const FormBytes &form, const std::string &subject) {
  const size_t firstHeaderBytes = WEB_FORM_HEADER_BYTES - 4; // version 1: no version field
  uint8_t header[WEB_FORM_HEADER_BYTES] = {};
  form.read(0, std::min(form.size, sizeof header), header);
  if (!isWebForm(header, form.size) || form.size < firstHeaderBytes) {
    throw damaged(subject, "its header is cut off");
  }
  // Version 1 goes on with the rebuilt file's size, never this small.
  uint32_t word = little32(&header[sizeof WEB_FORM_MAGIC]);
  uint32_t version = word < uint32_t(DATA_FILE_IMAGES * IMAGE_HEADER_SIZE) ? word : 1;
  if (version != 1 && version != WEB_FORM_VERSION) {
    throw ToolError{subject, "a compact form of version " + std::to_string(version) +
                                 ", which this globepack does not read"};
  }
  bool checked = version == WEB_FORM_VERSION;
  size_t headerBytes = checked ? WEB_FORM_HEADER_BYTES : firstHeaderBytes;
  size_t partHeaderBytes = checked ? WEB_PART_HEADER_BYTES : WEB_PART_CHECKED_BYTES;
  if (form.size < headerBytes) {
    throw damaged(subject, "its header is cut off");
  }
  uint32_t size = little32(&header[headerBytes - 8]), count = little32(&header[headerBytes - 4]);
  if (count != 2 * DATA_FILE_IMAGES) {
    throw damaged(subject, std::to_string(count) + " parts");
  }
  std::vector<FormPart> parts;
  size_t at = headerBytes, rebuilt = 0;
  for (uint32_t i = 0; i < count; i++) {
    std::string name = "part " + std::to_string(i + 1);
    if (form.size - at < partHeaderBytes) {
      throw damaged(subject, name + " is cut off");
    }
    uint8_t partHeader[WEB_PART_HEADER_BYTES];
    form.read(at, partHeaderBytes, partHeader);
    FormPart part = {partHeader[0], partHeader[1], at + partHeaderBytes, little32(&partHeader[4]),
                     little32(&partHeader[8])};
    if (form.size - part.at < part.storedBytes) {
      throw damaged(subject, name + " is cut off");
    }
    if (checked) {
      uLong checksum = crc32(0L, partHeader, WEB_PART_CHECKED_BYTES);
      checksum = form.checksum(checksum, part.at, part.storedBytes);
      if (checksum != little32(&partHeader[WEB_PART_CHECKED_BYTES])) {
        throw damaged(subject, name + " fails its checksum");
      }
    }
    bool known = part.kind == WEB_PART_GZIP ||
                 (part.kind == WEB_PART_BYTES && part.storedBytes == part.rebuiltBytes) ||
                 (part.kind == WEB_PART_PICTURE && (part.channels == 1 || part.channels == 3));
    if (!known) {
      throw damaged(subject, name + " is of an unknown kind");
    }
    at = part.at + part.storedBytes;
    rebuilt += part.rebuiltBytes;
    parts.push_back(part);
  }
  if (at != form.size || rebuilt != size || size == 0 || size > WEB_FORM_MAX_FILE) {
    throw damaged(subject, "its parts do not add up to its size");
  }
  return parts;
}

} // namespace

void checkWebForm(FILE *stream, long long size, const std::string &subject) {
  auto read = [&](size_t at, size_t count, uint8_t *out) {
    if (fseeko(stream, off_t(at), SEEK_SET) != 0 || fread(out, 1, count, stream) != count) {
      throw ToolError{subject, "cannot be read"};
    }
  };
  auto checksum = [&](uLong sum, size_t at, size_t count) {
    uint8_t chunk[1 << 16];
    for (size_t done = 0; done < count;) {
      size_t piece = std::min(sizeof chunk, count - done);
      read(at + done, piece, chunk);
      sum = crc32_z(sum, chunk, piece);
      done += piece;
    }
    return sum;
  };
  formParts({size_t(size), read, checksum}, subject);
}

Bytes unpackWebForm(const Bytes &form, const std::string &subject) {
  std::vector<FormPart> parts = formParts(
      {form.size(),
       [&](size_t at, size_t count, uint8_t *out) { std::copy_n(form.data() + at, count, out); },
       [&](uLong sum, size_t at, size_t count) { return crc32_z(sum, form.data() + at, count); }},
      subject);
  Bytes file; // grown part by part: a claimed size is not yet a proved one
  for (const FormPart &part : parts) {
    const uint8_t *stored = form.data() + part.at;
    if (part.kind == WEB_PART_BYTES) {
      file.insert(file.end(), stored, stored + part.storedBytes);
    } else {
      Bytes block =
          part.kind == WEB_PART_GZIP
              ? gunzipPart(stored, part.storedBytes, part.rebuiltBytes, subject)
              : picturePixels(stored, part.storedBytes, part.channels, part.rebuiltBytes, subject);
      file.insert(file.end(), block.begin(), block.end());
    }
  }
  return file;
}

Bytes webFormHeader(long long fileSize) {
  Bytes out(WEB_FORM_MAGIC, WEB_FORM_MAGIC + sizeof WEB_FORM_MAGIC);
  appendLittle32(out, WEB_FORM_VERSION);
  appendLittle32(out, uint64_t(fileSize));
  appendLittle32(out, 2 * DATA_FILE_IMAGES); // each image's header, then its pixels
  return out;
}

Bytes webFormSlot(FILE *stream, const SlotReport &slot, int slotNumber,
                  const WebFormOptions &options, const std::string &subject) {
  // The report has held every size against the file: the slot is all there.
  Bytes image(size_t(slot.consumed));
  if (fseeko(stream, slot.start, SEEK_SET) != 0 ||
      fread(image.data(), 1, image.size(), stream) != image.size()) {
    throw ToolError{subject, "cannot be read"};
  }
  ImageHeader header;
  decodeImageHeader(image.data(), IMAGE_HEADER_SIZE, &header);
  size_t kept = IMAGE_HEADER_SIZE;
  if (header.imageType == IMAGE_TYPE_COLOR_MAPPED) {
    kept += COLOR_MAP_BYTES;
  }
  Bytes out;
  appendPart(out, {WEB_PART_BYTES, 0, Bytes(image.begin(), image.begin() + kept), kept});
  uint8_t *pixels = image.data() + kept;
  size_t blockBytes = image.size() - kept;
  int bytesPerPixel = header.pixelDepth / 8;
  if (bytesPerPixel == 4) { // no picture the browser decodes keeps alpha exactly
    appendPart(out, gzipPart(pixels, blockBytes, subject));
    return out;
  }
  bool lossy = slotNumber < LOSSY_SLOTS && header.imageType != IMAGE_TYPE_COLOR_MAPPED;
  WebPart picture =
      picturePart(pixels, header.width, header.height, bytesPerPixel, lossy, options, subject);
  Bytes().swap(image); // the block is encoded: only the picture is held
  appendPart(out, picture);
  return out;
}
