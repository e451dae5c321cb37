// soak: the real viewer on a private X server under a long stream of input,
// its memory watched and its answers timed.
//
//   soak [--kinds drag,resize,toggle,key] [--rate EVENTS_A_SECOND] [--seconds S]
//        [--warmup S] [--check-every S] [--viewer PATH] [--data DIR]
//        [--max-slope MB_AN_HOUR] [--max-answer MS] [--wrap "TOOL ARGS"]
//        [--samples FILE]
//
// The input comes through XTest as a user's would: key taps of every key the
// program reads and some it does not ("key"), presses, motions and releases of
// every mouse button, over the window and beyond it ("drag"), window resizes
// ("resize") and "f"/"w" toggles ("toggle"). Every few seconds a check
// resizes the window and times the viewer's answer: the first frame it draws
// over the whole window at the new size (seen as XDamage reports the viewer's
// picture put there). The figures: resident memory of the viewer and of the X
// server, each as its slope in MB an hour after the warm-up (least squares over
// a sample a second), the answers' latencies, and every line the sanitizers
// printed. With --max-slope or --max-answer it exits 1 when one is exceeded,
// or when a check goes unanswered; 2 when it could not run. --wrap runs the
// viewer under a tool (heaptrack, valgrind's massif), whose own files then
// tell where the memory went; the resident figures are then the tool's.
// --samples writes every sample (seconds, viewer MB, X server MB) to a file,
// for slopes over other stretches of the run than the one after the warm-up.
// ASAN_OPTIONS set for the soak reaches the viewer after its own detect_leaks=0
// (a quarantine_size_mb=..., say).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fake_input.h"
#include "process.h"
#include "screen.h"
#include "viewer_run.h"
#include "xserver.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  bool drag = false, resize = false, toggle = false, key = false;
  double rate = 2000;
  double seconds = 600;
  double warmup = 60;
  double checkEvery = 5;
  std::string viewer;
  std::string data;
  std::vector<std::string> wrap; // a tool the viewer is run under
  std::string samples;           // a file for every sample; empty: none
  double maxSlope = -1;          // MB an hour; negative: not held to one
  double maxAnswer = -1;         // ms
};

[[noreturn]] void usage(const char *problem) {
  fprintf(stderr, "soak: %s\n", problem);
  fprintf(stderr,
          "usage: soak [--kinds drag,resize,toggle,key] [--rate N] [--seconds S] [--warmup S]\n"
          "            [--check-every S] [--viewer PATH] [--data DIR] [--max-slope MB]"
          " [--max-answer MS]\n"
          "            [--wrap \"TOOL ARGS\"] [--samples FILE]\n");
  exit(2);
}

double number(const char *text, const char *option) {
  char *end = nullptr;
  double value = strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0)) {
    fprintf(stderr, "soak: %s wants a number of 0 or more, not \"%s\"\n", option, text);
    exit(2);
  }
  return value;
}

Options parseOptions(int argc, char **argv) {
  Options options;
  std::string kinds = "drag,resize,toggle,key";
  for (int i = 1; i < argc; i++) {
    std::string option = argv[i];
    if (i + 1 >= argc) {
      usage(("missing a value after " + option).c_str());
    }
    const char *value = argv[++i];
    if (option == "--kinds") {
      kinds = value;
    } else if (option == "--rate") {
      options.rate = number(value, "--rate");
    } else if (option == "--seconds") {
      options.seconds = number(value, "--seconds");
    } else if (option == "--warmup") {
      options.warmup = number(value, "--warmup");
    } else if (option == "--check-every") {
      options.checkEvery = number(value, "--check-every");
    } else if (option == "--viewer") {
      options.viewer = value;
    } else if (option == "--data") {
      options.data = value;
    } else if (option == "--max-slope") {
      options.maxSlope = number(value, "--max-slope");
    } else if (option == "--wrap") {
      std::stringstream words(value);
      for (std::string word; words >> word;) {
        options.wrap.push_back(word);
      }
    } else if (option == "--samples") {
      options.samples = value;
    } else if (option == "--max-answer") {
      options.maxAnswer = number(value, "--max-answer");
    } else {
      usage(("unknown option " + option).c_str());
    }
  }
  std::stringstream list(kinds);
  for (std::string kind; std::getline(list, kind, ',');) {
    if (kind == "drag") {
      options.drag = true;
    } else if (kind == "resize") {
      options.resize = true;
    } else if (kind == "toggle") {
      options.toggle = true;
    } else if (kind == "key") {
      options.key = true;
    } else {
      usage(("unknown kind \"" + kind + "\"").c_str());
    }
  }
  if (options.data.empty()) {
    usage("--data names the folder holding vantor.dat");
  }
  if (!options.viewer.empty()) {
    // The viewer starts in the data folder, where a relative name would point elsewhere.
    char *absolute = realpath(options.viewer.c_str(), nullptr);
    if (absolute == nullptr || access(absolute, X_OK) != 0) {
      fprintf(stderr, "soak: --viewer %s is no program that can be run\n", options.viewer.c_str());
      exit(2);
    }
    options.viewer = absolute;
    free(absolute);
  }
  if (options.seconds <= options.warmup + 10) {
    usage("--seconds must leave at least 10 s after --warmup");
  }
  return options;
}

// A program named without a folder, looked up on PATH as a shell would.
std::string onPath(const std::string &program) {
  if (program.find('/') != std::string::npos) {
    return program;
  }
  std::stringstream folders(getenv("PATH") != nullptr ? getenv("PATH") : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return program;
}

// The first line of a /proc file, or "" once its process is gone (read with
// stdio: a stream would throw when the read fails under it).
std::string procLine(const std::string &path, const char *prefix) {
  FILE *file = fopen(path.c_str(), "r");
  std::string found;
  char line[512];
  while (file != nullptr && found.empty() && fgets(line, sizeof line, file) != nullptr) {
    if (strncmp(line, prefix, strlen(prefix)) == 0) {
      found = line;
    }
  }
  if (file != nullptr) {
    fclose(file);
  }
  return found;
}

// Resident memory of a process in MB; negative once it is gone.
double residentMb(pid_t pid) {
  std::string line = procLine("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
  return line.empty() ? -1 : std::strtod(line.c_str() + 6, nullptr) / 1024;
}

// The X server this process started: its child called Xvfb.
pid_t xServerPid() {
  DIR *proc = opendir("/proc");
  pid_t found = -1;
  for (dirent *entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
    if (strspn(entry->d_name, "0123456789") != strlen(entry->d_name)) {
      continue;
    }
    std::string stat = procLine(std::string("/proc/") + entry->d_name + "/stat", "");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(Xvfb)") == std::string::npos) {
      continue;
    }
    int parent = 0;
    char state = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
      found = pid_t(atoi(entry->d_name));
    }
  }
  if (proc != nullptr) {
    closedir(proc);
  }
  return found;
}

struct Sample {
  double seconds, viewerMb, serverMb;
};

// The least-squares slope of y against t, in y an hour.
double slopePerHour(const std::vector<Sample> &samples, double from, double Sample::*field) {
  double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
  for (const Sample &sample : samples) {
    if (sample.seconds < from) {
      continue;
    }
    double t = sample.seconds, y = sample.*field;
    n++;
    st += t;
    sy += y;
    stt += t * t;
    sty += t * y;
  }
  double denominator = n * stt - st * st;
  return n < 2 || denominator == 0 ? 0 : (n * sty - st * sy) / denominator * 3600;
}

// The input stream, one user action at a time, through XTest on its own connection.
class Storm {
public:
  Storm(Display *display, Window window, const Options &options)
      : display(display), window(window), options(options), random(2812) {
    for (bool on : {options.drag, options.resize, options.toggle, options.key}) {
      enabled.push_back(on);
    }
  }

  // Sends one action of a kind chosen at random; returns the X events it made.
  // Actions that resize the window wait while a check is timing one.
  int act(bool checking) {
    std::vector<int> kinds;
    for (int kind = 0; kind < 4; kind++) {
      if (enabled[size_t(kind)] && !(checking && (kind == RESIZE || kind == TOGGLE))) {
        kinds.push_back(kind);
      }
    }
    if (kinds.empty()) {
      return 0;
    }
    switch (kinds[chance(int(kinds.size()))]) {
    case DRAG:
      return drag();
    case RESIZE:
      XResizeWindow(display, window, unsigned(1 + chance(900)), unsigned(1 + chance(900)));
      return 1;
    case TOGGLE:
      return tap(chance(2) == 0 ? XK_f : XK_w);
    default:
      return tap(KEYS[chance(int(sizeof KEYS / sizeof KEYS[0]))]);
    }
  }

private:
  enum { DRAG, RESIZE, TOGGLE, KEY };
  // Every key the program reads but "f", "w" and Esc (the toggles), and some it does not.
  static constexpr KeySym KEYS[] = {
      XK_plus,  XK_minus, XK_m,    XK_k,  XK_q,    XK_l,       XK_n, XK_M,      XK_a,    XK_Left,
      XK_Right, XK_Up,    XK_Down, XK_F1, XK_Home, XK_Page_Up, XK_1, XK_Return, XK_space};

  int chance(int n) { return int(random() % unsigned(n)); }

  int tap(KeySym symbol) { return tapKey(display, symbol); }

  // A press inside the window's first 500 pixels, motions anywhere on the screen, a release.
  int drag() {
    unsigned button = unsigned(1 + chance(3));
    XTestFakeMotionEvent(display, 0, chance(500), chance(500), CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    int steps = 2 + chance(12);
    for (int step = 0; step < steps; step++) {
      XTestFakeMotionEvent(display, 0, chance(1280), chance(1024), CurrentTime);
    }
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    return steps + 3;
  }

  Display *display;
  Window window;
  const Options &options;
  std::vector<bool> enabled;
  std::mt19937 random;
};

// One check: the window resized from the checker's own connection, answered by
// the first picture the viewer puts over the whole window at its size then.
class Checker {
public:
  Checker(Display *display, Window window) : display(display), window(window) {
    int error = 0;
    if (!XDamageQueryExtension(display, &damageEvent, &error)) {
      fprintf(stderr, "soak: the X server has no DAMAGE extension\n");
      exit(2);
    }
    XSelectInput(display, window, StructureNotifyMask);
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
  }

  bool busy() const { return started; }

  void start() {
    bool wide = (count++ % 2) == 0;
    wantWidth = wide ? 420 : 380;
    wantHeight = wide ? 380 : 420;
    configured = false;
    XResizeWindow(display, window, unsigned(wantWidth), unsigned(wantHeight));
    XFlush(display);
    startedAt = Clock::now();
    started = true;
  }

  // Reads what the server reported; the answer's latency in ms once answered,
  // -1 while waiting, -2 when the check gave up.
  double poll(double giveUpMs) {
    double latency = -1;
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window == window) {
        width = event.xconfigure.width;
        height = event.xconfigure.height;
        configured = configured || (width == wantWidth && height == wantHeight);
      } else if (event.type == damageEvent + XDamageNotify && started && configured) {
        const XDamageNotifyEvent &damage = *reinterpret_cast<XDamageNotifyEvent *>(&event);
        if (damage.area.x == 0 && damage.area.y == 0 && damage.area.width == width &&
            damage.area.height == height && latency < 0) {
          latency = std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count();
        }
      }
    }
    if (started && latency >= 0) {
      started = false;
      return latency;
    }
    if (started &&
        std::chrono::duration<double, std::milli>(Clock::now() - startedAt).count() > giveUpMs) {
      started = false;
      return -2;
    }
    return -1;
  }

private:
  Display *display;
  Window window;
  int damageEvent = 0;
  int count = 0;
  bool started = false, configured = false;
  int wantWidth = 0, wantHeight = 0, width = 0, height = 0;
  Clock::time_point startedAt;
};

bool isSanitizerLine(const std::string &line) {
  for (const char *mark : {"AddressSanitizer", "LeakSanitizer",
                           "runtime error:", "UndefinedBehaviorSanitizer", "SUMMARY:"}) {
    if (line.find(mark) != std::string::npos) {
      return true;
    }
  }
  return false;
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  Options options = parseOptions(argc, argv);
  std::string display = startPrivateXServer(1280, 1024);
  pid_t server = xServerPid();

  ViewerRun run;
  std::string invocation = options.viewer.empty() ? viewerPath() : options.viewer;
  const char *asanOptions = getenv("ASAN_OPTIONS");
  std::vector<std::string> environment = {
      std::string("ASAN_OPTIONS=detect_leaks=0") +
          (asanOptions != nullptr && *asanOptions != '\0' ? std::string(":") + asanOptions : ""),
      "LIBGL_ALWAYS_SOFTWARE=1"};
  bool started = false;
  if (options.wrap.empty()) {
    started = startViewer(run, options.data, {}, invocation, environment);
  } else {
    std::vector<std::string> command = options.wrap;
    command[0] = onPath(command[0]);
    command.push_back(invocation);
    startProcess(run.process, command, options.data, environment);
    started = waitForOutput(run.process, "Ready!\n", 120000) &&
              (run.window = findWindowByTitle(invocation, 30000)) != 0;
    if (started) {
      moveWindowOnScreen(run.window);
    }
  }
  if (!started) {
    fprintf(stderr, "soak: the viewer did not come up:\n%s\n", run.process.output.c_str());
    return 2;
  }
  Display *stormDisplay = XOpenDisplay(display.c_str());
  Display *checkDisplay = XOpenDisplay(display.c_str());
  if (stormDisplay == nullptr || checkDisplay == nullptr) {
    fprintf(stderr, "soak: cannot open the display %s\n", display.c_str());
    return 2;
  }
  XSetInputFocus(stormDisplay, run.window, RevertToPointerRoot, CurrentTime);
  Storm storm(stormDisplay, run.window, options);
  Checker checker(checkDisplay, run.window);

  std::vector<Sample> samples;
  std::vector<double> answers;
  int unanswered = 0;
  long events = 0, actions = 0;
  Clock::time_point begin = Clock::now(), nextSample = begin,
                    nextCheck = begin + std::chrono::milliseconds(long(options.checkEvery * 1000));
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
  for (double now = 0; now < options.seconds; now = elapsed()) {
    // Catch up with the rate, a few actions at a time, then look at the clock again.
    for (int burst = 0; burst < 64 && events < options.rate * now; burst++) {
      events += storm.act(checker.busy());
      if (++actions % 16 == 0) {
        XSync(stormDisplay, False); // the request queue stays short
      }
    }
    XFlush(stormDisplay);
    if (!checker.busy() && Clock::now() >= nextCheck) {
      checker.start();
      nextCheck += std::chrono::milliseconds(long(options.checkEvery * 1000));
    }
    double latency = checker.poll(2000);
    if (latency >= 0) {
      answers.push_back(latency);
    } else if (latency == -2) {
      unanswered++;
    }
    if (Clock::now() >= nextSample) {
      drainOutput(run.process, 0);
      samples.push_back({now, residentMb(run.process.pid), server > 0 ? residentMb(server) : 0});
      if (!isRunning(run.process)) {
        break;
      }
      nextSample += std::chrono::seconds(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XSync(stormDisplay, False);
  bool ranThrough = isRunning(run.process);
  int status = -1;
  if (ranThrough) {
    closeWindow(run.window);
    status = waitForExit(run.process, options.wrap.empty() ? 30000 : 600000);
    if (status == -1) {
      status = stopProcess(run.process);
    }
  } else {
    status = run.process.exitStatus;
  }
  drainOutput(run.process, 1000);

  std::vector<std::string> sanitizerLines;
  std::stringstream output(run.process.output);
  for (std::string line; std::getline(output, line);) {
    if (isSanitizerLine(line)) {
      sanitizerLines.push_back(line);
    }
  }
  if (!options.samples.empty()) {
    FILE *file = fopen(options.samples.c_str(), "w");
    for (const Sample &sample : samples) {
      if (file != nullptr) {
        fprintf(file, "%.2f %.2f %.2f\n", sample.seconds, sample.viewerMb, sample.serverMb);
      }
    }
    if (file == nullptr || fclose(file) != 0) {
      fprintf(stderr, "soak: cannot write the samples to %s\n", options.samples.c_str());
    }
  }
  double viewerSlope = slopePerHour(samples, options.warmup, &Sample::viewerMb);
  double serverSlope = slopePerHour(samples, options.warmup, &Sample::serverMb);
  const Sample &first = samples.front(), &last = samples.back();
  double ranFor = last.seconds;
  int late =
      int(std::count_if(answers.begin(), answers.end(), [&](double ms) { return ms > 200; }));

  printf("soak: %s%s%s%s at %.0f events a second for %.0f s, %ld events (%.0f a second)\n",
         options.drag ? "drag " : "", options.resize ? "resize " : "",
         options.toggle ? "toggle " : "", options.key ? "key " : "", options.rate, ranFor, events,
         ranFor > 0 ? events / ranFor : 0);
  printf("viewer resident: %.1f MB at start, %.1f MB at the end, %+.1f MB an hour after the first "
         "%.0f s\n",
         first.viewerMb, last.viewerMb, viewerSlope, options.warmup);
  printf("X server resident: %.1f MB at start, %.1f MB at the end, %+.1f MB an hour after the "
         "first %.0f s\n",
         first.serverMb, last.serverMb, serverSlope, options.warmup);
  printf("answers: %zu of %zu checks answered, %d over 200 ms, median %.0f ms, slowest %.0f ms\n",
         answers.size(), answers.size() + size_t(unanswered), late, median(answers),
         answers.empty() ? 0 : *std::max_element(answers.begin(), answers.end()));
  printf("viewer: %s, exit status %d\n", ranThrough ? "ran throughout" : "ended during the soak",
         WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  printf("sanitizer lines: %zu\n", sanitizerLines.size());
  for (const std::string &line : sanitizerLines) {
    printf("  %s\n", line.c_str());
  }

  bool failed =
      !ranThrough || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !sanitizerLines.empty();
  if (options.maxSlope >= 0 && viewerSlope > options.maxSlope) {
    printf("FAILED: the viewer grew %+.1f MB an hour, more than %.1f\n", viewerSlope,
           options.maxSlope);
    failed = true;
  }
  if (options.maxAnswer >= 0) {
    if (unanswered > 0 || answers.empty()) {
      printf("FAILED: %d checks unanswered within 2 s\n", unanswered);
      failed = true;
    }
    int slow = int(std::count_if(answers.begin(), answers.end(),
                                 [&](double ms) { return ms > options.maxAnswer; }));
    if (slow > 0) {
      printf("FAILED: %d answers slower than %.0f ms\n", slow, options.maxAnswer);
      failed = true;
    }
  }
  return failed ? 1 : 0;
}
