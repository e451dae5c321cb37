#include "data_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Each step clears errno first, so that a failure reports its own reason and
// never one left over from an earlier call; EIO when the call gave none.
static int failureReason() {
  return errno != 0 ? errno : EIO;
}

static bool writeAll(FILE *file, const uint8_t *bytes, size_t size, int *error) {
  errno = 0;
  if (fwrite(bytes, 1, size, file) != size) {
    *error = failureReason();
    return false;
  }
  return true;
}

static int writeImages(FILE *file, const std::vector<StoredImage> &images) {
  int error = 0;
  for (const StoredImage &image : images) {
    uint8_t header[IMAGE_HEADER_SIZE];
    encodeImageHeader(image, header);
    if (!writeAll(file, header, sizeof header, &error) ||
        !writeAll(file, image.body.data(), image.body.size(), &error)) {
      return error;
    }
  }
  errno = 0;
  if (fflush(file) != 0 || fsync(fileno(file)) != 0) {
    return failureReason();
  }
  return 0;
}

std::string writeDataFile(const std::string &path, const std::vector<StoredImage> &images) {
  std::string temporary = path + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) {
    return std::string("cannot create a file beside it: ") + strerror(errno);
  }
  errno = 0;
  FILE *file = fdopen(descriptor, "wb");
  int error = file == nullptr ? failureReason() : writeImages(file, images);
  if (file == nullptr) {
    close(descriptor);
  } else {
    errno = 0;
    if (fclose(file) != 0 && error == 0) {
      error = failureReason();
    }
  }
  // mkstemp makes the file readable by its owner only; a data file is for everyone.
  if (error == 0 && chmod(temporary.c_str(), 0644) != 0) {
    error = errno;
  }
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    unlink(temporary.c_str());
    return std::string("cannot write: ") + strerror(error);
  }
  return "";
}
