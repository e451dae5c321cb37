// The leak checks let the libraries' own kept blocks pass and nothing of
// ours: leak_plants_imaging (the data tool's libraries) and
// leak_plants_display (the viewer's) do the libraries' work and lose one
// object of their own beside one of them. With nothing lost each must pass;
// with each loss it must fail, naming the function that lost it. The
// sanitizer build runs them under LeakSanitizer (with a map wide enough for
// libimagequant's own leak), the others under memcheck with the suite's
// suppressions.
#include <gtest/gtest.h>

#include <fstream>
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

struct Plant {
  std::string name;    // the program's case
  std::string program; // leak_plants_imaging or leak_plants_display
  std::string site;    // the function that loses the object, which the report names
};

class PlantedLeak : public LeakChecks, public testing::WithParamInterface<Plant> {};

TEST_P(PlantedLeak, IsReported) {
  if (UNDER_LEAK_SANITIZER && GetParam().name == "imaging.liq-image") {
    GTEST_SKIP() << "hidden from LeakSanitizer by leak:liq_image_create_rgba, the only name for "
                    "libimagequant's own first row buffer; memcheck sees it";
  }
  LeakRun run =
      runPlanted(GetParam().program, GetParam().name.substr(GetParam().name.find('.') + 1));
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.report;
  EXPECT_NE(WEXITSTATUS(run.status), 0) << "hidden:\n" << run.report;
  std::string lost = UNDER_LEAK_SANITIZER ? "Direct leak of" : "definitely lost";
  EXPECT_NE(run.report.find(lost), std::string::npos) << run.report;
  EXPECT_NE(run.report.find(GetParam().site), std::string::npos) << run.report;
}

INSTANTIATE_TEST_SUITE_P(
    Beside, PlantedLeak,
    testing::Values(Plant{"imaging.control", LEAK_PLANTS_IMAGING, "loseABlock"},
                    Plant{"imaging.fontconfig-pattern", LEAK_PLANTS_IMAGING, "loseAPattern"},
                    Plant{"imaging.liq-image", LEAK_PLANTS_IMAGING, "loseAnImage"},
                    Plant{"imaging.liq-result", LEAK_PLANTS_IMAGING, "loseAResult"},
                    Plant{"display.control", LEAK_PLANTS_DISPLAY, "loseABlock"},
                    Plant{"display.gl-upload", LEAK_PLANTS_DISPLAY, "drawTexture"},
                    Plant{"display.glut-display", LEAK_PLANTS_DISPLAY, "loseAFrameBlock"}),
    NameOfCase());
