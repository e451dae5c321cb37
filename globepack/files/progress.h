// What a long command is doing, on standard error. On a terminal, one line
// rewritten as the work goes: the stage waited for and the percentage of
// the pass under way in it ("globepack: [2/6] overlay one: turning 45%").
// Elsewhere (a pipe, a log) one line as each stage ends, with the seconds
// since the one before ("globepack: [2/6] overlay one: done, 3.1 s"); a
// stage that fails says nothing, and the error says why. Nothing with -q,
// or when standard error is the very file the output goes to.
//
// The stages of a build may run side by side on threads of their own: each
// thread names the stage its work belongs to (StageOnThisThread), and a pass
// started on it (ProgressPass) reports there, from whichever thread does
// the work.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

enum class ProgressStyle {
  Quiet,     // nothing
  Lines,     // one line as each stage ends
  Rewritten, // one line on a terminal, rewritten
};

// How standard error shows progress: Quiet when asked (quiet) or when it is
// the file the output goes to on standard output (outputOnStandardOutput),
// where the lines would mix into the output; Rewritten on a terminal; else Lines.
ProgressStyle progressStyleOf(bool quiet, bool outputOnStandardOutput);

struct ProgressStage {
  std::string name;
  std::atomic<int> percent{-1};            // of the pass under way; -1 before one reports
  std::atomic<const char *> pass{nullptr}; // its name ("reading"), or null
};

struct Progress {
  Progress(ProgressStyle style, const std::vector<std::string> &stageNames);
  ~Progress(); // clears the line
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // The stage now waited for (0 first), the one before it done: shown at
  // once. A stage past the last is none, and ignored.
  void begin(size_t stage);
  // A pass's progress in stage (any thread): shown when it is the stage
  // waited for, at most ten times a second, and always at 100%.
  void report(size_t stage, const char *pass, int percent);
  // The terminal's line cleared for lines of others' (the viewer's) to stand
  // alone; drawn again at the next stage or report.
  void clearLine();
  // The last stage done: its line said, or the terminal's line cleared.
  void finish();

  ProgressStyle style;
  std::vector<ProgressStage> stages;
  size_t shown = 0;   // the stage waited for
  bool begun = false; // a stage is under way
  std::mutex drawing;
  std::chrono::steady_clock::time_point lastDrawn, stageBegan;

  void draw();    // with drawing held
  void sayDone(); // with drawing held: the line of the stage shown, done
};

// Writes line (a warning, ending in a newline) to standard error, the
// progress line of a terminal cleared first and drawn again after it.
void sayOnStandardError(const std::string &line);

// While it lives, work on this thread belongs to stage of progress.
struct StageOnThisThread {
  StageOnThisThread(Progress &progress, size_t stage);
  ~StageOnThisThread();
  StageOnThisThread(const StageOnThisThread &) = delete;
  StageOnThisThread &operator=(const StageOnThisThread &) = delete;

  Progress *previousProgress;
  size_t previousStage;
};

// A pass of work ("reading", "turning") in the stage of the thread that
// starts it; any thread may then report how far it is. Reports nothing when
// no stage is on that thread.
struct ProgressPass {
  explicit ProgressPass(const char *name);
  void report(long long done, long long total) const;

  const char *name;
  Progress *progress;
  size_t stage;
};
