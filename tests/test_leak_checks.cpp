// The leak checks let the libraries' own kept blocks pass and nothing of
// ours: leak_plants_imaging (the data tool's libraries) and
// leak_plants_display (the viewer's) do the libraries' work and lose objects
// of their own beside them. With nothing lost each must pass; losing them all,
// each lost object must be reported on its own, in a record naming the
// function that lost it (rules hide records one by one, so one run shows
// every loss as a run of its own would). The sanitizer build runs them under
// LeakSanitizer (with a map wide enough for libimagequant's own leak), the
// others under memcheck with the suite's suppressions.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

#include "case_names.h"
#include "memcheck.h"
#include "process.h"
#include "xserver.h"

#if !defined(LEAK_PLANTS_IMAGING) || !defined(LEAK_PLANTS_DISPLAY)
#error "LEAK_PLANTS_IMAGING and LEAK_PLANTS_DISPLAY must name the leak-plant programs"
#endif

#if defined(__SANITIZE_ADDRESS__)
static const bool UNDER_LEAK_SANITIZER = true;
#else
static const bool UNDER_LEAK_SANITIZER = false;
#endif

struct LeakRun {
  int status;
  std::string report; // LeakSanitizer's standard error, or memcheck's log
};

static std::string readText(const std::string &path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// program's run with lost as its case, under the build's leak check.
static LeakRun runPlanted(const std::string &program, const std::string &lost) {
  std::string dir = makeTempDir("leak-" + lost);
  std::vector<std::string> argv = {program, lost};
  if (program == LEAK_PLANTS_IMAGING) {
    // 4096 wide, libimagequant quantizes in its low-memory mode and loses its
    // row buffer; memcheck is spared that.
    argv.push_back(UNDER_LEAK_SANITIZER ? "4096" : "64");
  }
  LeakRun run;
  std::string output;
  if (UNDER_LEAK_SANITIZER) {
    run.status = runCommand(argv, &output, dir, &run.report);
  } else {
    std::vector<std::string> memcheck = memcheckCommand(dir + "/memcheck.log");
    argv.insert(argv.begin(), memcheck.begin(), memcheck.end());
    run.status = runCommand(argv, &output, dir, nullptr, {"VIPS_CONCURRENCY=1"});
    run.report = readText(dir + "/memcheck.log");
  }
  return run;
}

class LeakChecks : public testing::Test {
protected:
  static void SetUpTestSuite() { static std::string display = startPrivateXServer(); }
};

class NothingLost : public LeakChecks, public testing::WithParamInterface<const char *> {};

TEST_P(NothingLost, Passes) {
  LeakRun run = runPlanted(GetParam(), "none");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.report;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.report;
  if (UNDER_LEAK_SANITIZER) {
    EXPECT_EQ(run.report.find("LeakSanitizer"), std::string::npos) << run.report;
  } else {
    EXPECT_NE(run.report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << run.report;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, NothingLost,
                         testing::Values(LEAK_PLANTS_IMAGING, LEAK_PLANTS_DISPLAY),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param) == LEAK_PLANTS_IMAGING ? "imaging"
                                                                                 : "display";
                         });

// The records of lost blocks in a report, each with its stack.
static std::vector<std::string> lostRecords(const std::string &report) {
  std::regex start(UNDER_LEAK_SANITIZER ? "\n(Direct|Indirect) leak of"
                                        : "\n==[0-9]+== [^\n]* are definitely lost in loss record");
  std::vector<std::string> records;
  std::sregex_iterator end;
  std::vector<size_t> starts;
  for (std::sregex_iterator at(report.begin(), report.end(), start); at != end; ++at) {
    starts.push_back(size_t(at->position()));
  }
  for (size_t i = 0; i < starts.size(); i++) {
    size_t next = i + 1 < starts.size() ? starts[i + 1] : report.size();
    records.push_back(report.substr(starts[i], next - starts[i]));
  }
  return records;
}

struct Plant {
  std::string site;             // the function that loses the object, which its record names
  bool hiddenFromLeakSanitizer; // a known gap, which the test holds to what it is
};

struct PlantedRun {
  std::string name; // the program, as a case name
  std::string program;
  std::vector<Plant> plants;
};

class PlantedLeaks : public LeakChecks, public testing::WithParamInterface<PlantedRun> {};

TEST_P(PlantedLeaks, AreEachReportedDirectly) {
  LeakRun run = runPlanted(GetParam().program, "all");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.report;
  EXPECT_NE(WEXITSTATUS(run.status), 0) << "all hidden:\n" << run.report;
  std::vector<std::string> records = lostRecords(run.report);
  for (const Plant &plant : GetParam().plants) {
    bool reported = false;
    for (const std::string &record : records) {
      bool direct = !UNDER_LEAK_SANITIZER || record.find("\nDirect leak") == 0;
      reported = reported || (direct && record.find(" " + plant.site) != std::string::npos);
    }
    bool hidden = UNDER_LEAK_SANITIZER && plant.hiddenFromLeakSanitizer;
    EXPECT_EQ(reported, !hidden) << plant.site << (hidden ? " shown" : " hidden") << ":\n"
                                 << run.report;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Beside, PlantedLeaks,
    testing::Values(
        // A lost liq_image is hidden from LeakSanitizer by leak:liq_image_create_rgba, the
        // only name Debian's libimagequant gives its own first lost row buffer.
        PlantedRun{"imaging",
                   LEAK_PLANTS_IMAGING,
                   {{"loseABlock", false},
                    {"loseAPattern", false},
                    {"loseAnImage", true},
                    {"loseAResult", false}}},
        PlantedRun{"display",
                   LEAK_PLANTS_DISPLAY,
                   {{"loseABlock", false}, {"drawTexture", false}, {"loseAFrameBlock", false}}}),
    NameOfCase());
