/*
 * Turns the state of numbered stages into text on standard error, in a style fixed when the
 * Progress is made. begin moves to a stage, report stores figures in that stage's atomics, and
 * draw reads them back, so a stage not on show keeps its latest figures until it is begun. The
 * mutex drawing is held while shown, begun and the times change. A StageOnThisThread has to be in
 * place before a ProgressPass is made on that thread, since the pass copies the thread's stage
 * once.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

ProgressStyle progressStyleOf(bool quiet, bool outputOnStandardOutput) {
  if (quiet) {
    return ProgressStyle::Quiet;
  }
  struct stat error, output;
  // Device and inode together identify a file, so two descriptors opened separately still compare
  // equal. If either fstat fails, the two count as different.
  if (outputOnStandardOutput && fstat(STDERR_FILENO, &error) == 0 &&
      fstat(STDOUT_FILENO, &output) == 0 && error.st_dev == output.st_dev &&
      error.st_ino == output.st_ino) {
    return ProgressStyle::Quiet; // 2>&1: the lines would be part of the output
  }
  return isatty(STDERR_FILENO) == 1 ? ProgressStyle::Rewritten : ProgressStyle::Lines;
}

// The progress on show, for a warning to step around.
static std::atomic<Progress *> showing{nullptr};

Progress::Progress(ProgressStyle how, const std::vector<std::string> &stageNames)
    : style(how), stages(stageNames.size()) {
  for (size_t i = 0; i < stageNames.size(); i++) {
    stages[i].name = stageNames[i];
  }
  // Set last, once the names are in place, so that a warning finds the stages complete.
  showing = this;
}

Progress::~Progress() {
  clearLine(); // the error that ended it follows on a line of its own
  showing = nullptr;
}

void sayOnStandardError(const std::string &line) {
  Progress *progress = showing.load();
  if (progress == nullptr || progress->style != ProgressStyle::Rewritten) {
    fputs(line.c_str(), stderr);
    fflush(stderr);
    return;
  }
  // Held from the erasing to the redrawing, so that no report from another thread draws in
  // between. draw takes no lock itself, as this mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> hold(progress->drawing);
  fprintf(stderr, "%s%s", progress->begun ? "\r\033[K" : "", line.c_str());
  if (progress->begun) {
    progress->draw();
  } else {
    fflush(stderr);
  }
}

// The terminal's width, so that the line never wraps (a wrapped line is not
// rewritten in place).
static size_t terminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    // One column stays free: 80 give 79. The test above keeps the result at 1 or more.
    return size.ws_col - 1;
  }
  return 79;
}

// "globepack: [2/6] base map"
static std::string stageLine(const Progress &progress) {
  return "globepack: [" + std::to_string(progress.shown + 1) + "/" +
         std::to_string(progress.stages.size()) + "] " + progress.stages[progress.shown].name;
}

void Progress::draw() {
  const ProgressStage &stage = stages[shown];
  std::string line = stageLine(*this);
  const char *pass = stage.pass.load();
  int percent = stage.percent.load();
  if (pass != nullptr && *pass != '\0') {
    line += std::string(": ") + pass;
  }
  // A percent of -1 means that nothing was reported yet, and shows as "...".
  line += percent >= 0 ? " " + std::to_string(percent) + "%" : "...";
  line = line.substr(0, terminalColumns());
  fprintf(stderr, "\r\033[K%s", line.c_str());
  fflush(stderr);
  lastDrawn = std::chrono::steady_clock::now();
}

void Progress::sayDone() {
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - stageBegan;
  fprintf(stderr, "%s: done, %.1f s\n", stageLine(*this).c_str(), took.count());
  fflush(stderr);
}

void Progress::begin(size_t stage) {
  if (style == ProgressStyle::Quiet || stage >= stages.size()) {
    return;
  }
  std::lock_guard<std::mutex> hold(drawing);
  // A jump from stage 1 to 3 says only that 1 is done; beginning the same stage again says nothing
  // but restarts its clock.
  if (begun && style == ProgressStyle::Lines && stage > shown) {
    sayDone(); // going back (a build read again, one map after the other) is no stage done
  }
  shown = stage;
  begun = true;
  stageBegan = std::chrono::steady_clock::now();
  if (style == ProgressStyle::Rewritten) {
    draw();
  }
}

void Progress::report(size_t stage, const char *pass, int percent) {
  if (style == ProgressStyle::Quiet || stage >= stages.size()) {
    return;
  }
  ProgressStage &to = stages[stage];
  // Stored even for a stage not on show. Names are compared and kept as pointers, not copied, so a
  // name must outlive its use by draw, as a string literal does.
  int before = to.percent.exchange(percent);
  const char *passBefore = to.pass.exchange(pass);
  if (style != ProgressStyle::Rewritten || (before == percent && passBefore == pass)) {
    return;
  }
  std::lock_guard<std::mutex> hold(drawing);
  // Counted from the last draw of any stage; 100 skips the wait, or the last figure might not
  // appear.
  bool due = std::chrono::steady_clock::now() - lastDrawn >= std::chrono::milliseconds(100);
  if (begun && stage == shown && (due || percent == 100)) {
    draw();
  }
}

void Progress::clearLine() {
  std::lock_guard<std::mutex> hold(drawing);
  if (style == ProgressStyle::Rewritten && begun) {
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
  }
}

void Progress::finish() {
  // clearLine would lock drawing again, so the clearing is repeated here.
  std::lock_guard<std::mutex> hold(drawing);
  if (begun && style == ProgressStyle::Lines) {
    sayDone();
  }
  if (begun && style == ProgressStyle::Rewritten) {
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
  }
  begun = false;
}

// The stage this thread's work belongs to.
static thread_local Progress *threadProgress = nullptr;
static thread_local size_t threadStage = 0;

// Keeps what the thread had before, so that these can nest, the inner one ending first on the same
// thread.
StageOnThisThread::StageOnThisThread(Progress &progress, size_t stage)
    : previousProgress(threadProgress), previousStage(threadStage) {
  threadProgress = &progress;
  threadStage = stage;
}

StageOnThisThread::~StageOnThisThread() {
  threadProgress = previousProgress;
  threadStage = previousStage;
}

ProgressPass::ProgressPass(const char *passName)
    : name(passName), progress(threadProgress), stage(threadStage) {}

void ProgressPass::report(long long done, long long total) const {
  // A total of 0 would divide by zero. 7 of 8 gives 700 / 8 = 87, rounded down, so 100 appears
  // only once done reaches total.
  if (progress != nullptr && total > 0) {
    progress->report(stage, name, int(std::min(done, total) * 100 / total));
  }
}
