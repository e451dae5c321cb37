#include "web_site.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tool_error.h"

#ifndef PAGE_FROM_PROGRAM
#error "PAGE_FROM_PROGRAM (the page's folder relative to globepack's) must be defined"
#endif

static const char WEB_FORM_NAME[] = "vantor.web";
// Files no page can do without: a folder lacking them is no installed page.
static const char *const PAGE_ESSENTIALS[] = {"index.html", "globeview.js", "globeview.wasm"};

static std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The names in a folder, sorted; false when it cannot be read.
static bool namesIn(const std::string &folder, std::vector<std::string> *names) {
  DIR *listing = opendir(folder.c_str());
  if (listing == nullptr) {
    return false;
  }
  while (dirent *entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names->push_back(entry->d_name);
    }
  }
  closedir(listing);
  std::sort(names->begin(), names->end());
  return true;
}

// The installed page's folder, found from where this program is, so that an
// installation under any prefix finds its own.
static std::string pageFolder() {
  char program[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  if (length <= 0) {
    throw ToolError{"--site", "cannot find where globepack is installed"};
  }
  program[length] = '\0';
  return folderOf(program) + "/" PAGE_FROM_PROGRAM;
}

// The page's files, all regular files of its folder.
static std::vector<std::string> pageFiles(const std::string &page) {
  std::vector<std::string> names;
  if (!namesIn(page, &names)) {
    throw ToolError{"--site", "no web page installed beside globepack in " + page +
                                  " (install globeview-web)"};
  }
  for (const char *essential : PAGE_ESSENTIALS) {
    if (!std::binary_search(names.begin(), names.end(), essential)) {
      throw ToolError{"--site", std::string("the web page in ") + page + " has no " + essential +
                                    " (reinstall globeview-web)"};
    }
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string &name) {
                               struct stat status;
                               return stat((page + "/" + name).c_str(), &status) != 0 ||
                                      !S_ISREG(status.st_mode) || name == WEB_FORM_NAME ||
                                      name == DATA_FILE_NAME;
                             }),
              names.end());
  return names;
}

// Writes bytes as a new file in folder; "" or the reason it failed.
static std::string writeNewFile(const std::string &path, const uint8_t *bytes, size_t size) {
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file < 0) {
    return strerror(errno);
  }
  for (size_t written = 0; written < size;) {
    ssize_t now = write(file, bytes + written, size - written);
    if (now < 0 && errno == EINTR) {
      continue;
    }
    if (now <= 0) {
      std::string reason = now < 0 ? strerror(errno) : "nothing written";
      close(file);
      return reason;
    }
    written += size_t(now);
  }
  if (fsync(file) != 0) {
    std::string reason = strerror(errno);
    close(file);
    return reason;
  }
  return close(file) == 0 ? "" : strerror(errno);
}

static Bytes readFile(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw ToolError{path, "cannot be read"};
  }
  Bytes bytes;
  uint8_t chunk[1 << 16];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  bool failed = ferror(file);
  fclose(file);
  if (failed) {
    throw ToolError{path, "cannot be read"};
  }
  return bytes;
}

static void removeFolder(const std::string &folder) {
  std::vector<std::string> names;
  namesIn(folder, &names);
  for (const std::string &name : names) {
    unlink((folder + "/" + name).c_str());
  }
  rmdir(folder.c_str());
}

// What an existing folder of that name must be to be replaced: a folder
// holding nothing but what a site holds.
static bool replaceable(const std::string &folder, const std::vector<std::string> &siteFiles) {
  std::vector<std::string> names;
  if (!namesIn(folder, &names)) {
    throw ToolError{folder, "cannot be read"};
  }
  return std::all_of(names.begin(), names.end(), [&](const std::string &name) {
    struct stat status;
    return std::find(siteFiles.begin(), siteFiles.end(), name) != siteFiles.end() &&
           lstat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
  });
}

// The installed page and what is at folder, checked: a site may be written there.
struct SiteFolder {
  std::string page;               // the installed page's folder
  std::vector<std::string> files; // the page's files
  bool exists = false;            // folder is there (a site written before, or empty)
};

static SiteFolder checkedSiteFolder(const std::string &folder) {
  SiteFolder site;
  site.page = pageFolder();
  site.files = pageFiles(site.page);
  std::vector<std::string> siteFiles = site.files;
  siteFiles.push_back(WEB_FORM_NAME);
  siteFiles.push_back(DATA_FILE_NAME);
  struct stat status;
  site.exists = lstat(folder.c_str(), &status) == 0;
  if (site.exists && !S_ISDIR(status.st_mode)) {
    throw ToolError{folder, "exists and is not a folder; --site names a folder to write"};
  }
  if (site.exists && !replaceable(folder, siteFiles)) {
    throw ToolError{folder, "holds files that are not a site's; name a new or empty folder"};
  }
  return site;
}

void checkWebSiteFolder(const std::string &folder) {
  checkedSiteFolder(folder);
}

void writeWebSite(const std::string &folder, const Bytes &compactForm, const Bytes *dataFile) {
  SiteFolder site = checkedSiteFolder(folder);
  const std::string &page = site.page;
  const std::vector<std::string> &files = site.files;
  bool exists = site.exists;
  std::string parent = folderOf(folder);
  std::string base = folder.substr(folder.find_last_of('/') + 1);
  std::vector<char> pattern(parent.begin(), parent.end());
  std::string hidden = "/." + base + ".XXXXXX";
  pattern.insert(pattern.end(), hidden.begin(), hidden.end());
  pattern.push_back('\0');
  if (mkdtemp(pattern.data()) == nullptr) {
    throw ToolError{folder, std::string("cannot be made: ") + strerror(errno)};
  }
  std::string staging = pattern.data();
  mode_t umaskNow = umask(0);
  umask(umaskNow);
  chmod(staging.c_str(), 0777 & ~umaskNow); // as mkdir would make it
  try {
    for (const std::string &name : files) {
      Bytes bytes = readFile(page + "/" + name);
      std::string failure = writeNewFile(staging + "/" + name, bytes.data(), bytes.size());
      if (!failure.empty()) {
        throw ToolError{folder + "/" + name, failure};
      }
    }
    std::vector<std::pair<const char *, const Bytes *>> data = {{WEB_FORM_NAME, &compactForm}};
    if (dataFile != nullptr) {
      data.push_back({DATA_FILE_NAME, dataFile});
    }
    for (const auto &[name, bytes] : data) {
      std::string failure = writeNewFile(staging + "/" + name, bytes->data(), bytes->size());
      if (!failure.empty()) {
        throw ToolError{folder + "/" + name, failure};
      }
    }
    // An empty folder is replaced by rename itself; a full one is swapped
    // with the new one, which leaves the old one at the hidden name.
    if (rename(staging.c_str(), folder.c_str()) == 0) {
      return;
    }
    {
      if (!exists || (errno != ENOTEMPTY && errno != EEXIST)) {
        throw ToolError{folder, std::string("cannot be written: ") + strerror(errno)};
      }
      if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
        throw ToolError{folder, std::string("cannot be replaced: ") + strerror(errno)};
      }
    }
  } catch (const ToolError &) {
    removeFolder(staging);
    throw;
  }
  removeFolder(staging); // the old site
}
