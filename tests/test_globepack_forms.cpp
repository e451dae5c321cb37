// globepack's command lines in every form scripts write them (--name=value,
// -oFILE, abbreviations, "--" ending the options, "-" for standard input),
// list for several files and as JSON, and each command reading the compact
// form as well as the data file; render's picture kinds by their endings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "case_names.h"
#include "process.h"
#include "source_images.h"

static std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One map and the data file built from it the long way, shared by the cases.
class Forms : public testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new std::string(makeTempDir("forms"));
    map = *dir + "/map.png";
    savePng(markedSourceMap(256), map);
    reference = *dir + "/reference.dat";
    ASSERT_EQ(runGlobepack(
                  {"build", "-o", reference, "--base", map, "--max-width", "256", "--grid", "30"}),
              0);
  }
  static void TearDownTestSuite() { delete dir; }

  // globepack run through the shell, for pipes and redirections.
  static int shell(const std::string &line, std::string *output = nullptr,
                   std::string *errors = nullptr) {
    int status = runCommand({"sh", "-c", line}, output, *dir, errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string *dir;
  static std::string map, reference;
};
std::string *Forms::dir = nullptr;
std::string Forms::map, Forms::reference;

TEST_F(Forms, EverySpellingOfTheSameBuildWritesTheSameBytes) {
  struct Spelling {
    const char *name;
    std::vector<std::string> args; // after "build"; OUT stands for the output, MAP for the map
  };
  for (const Spelling &spelling : {
           Spelling{"--name=value", {"-o", "OUT", "--base=MAP", "--max-width=256", "--grid=30"}},
           Spelling{"-oFILE", {"-oOUT", "--base", "MAP", "--max-width", "256", "--grid", "30"}},
           Spelling{"abbreviated names",
                    {"--gri", "30", "--max-w", "256", "--base", "MAP", "-o", "OUT"}},
       }) {
    std::string out = *dir + "/" + spelling.name + ".dat";
    std::vector<std::string> args = {"build"};
    for (std::string arg : spelling.args) {
      for (auto [word, value] : {std::pair{"OUT", out}, {"MAP", map}}) {
        size_t at = arg.find(word);
        if (at != std::string::npos) {
          arg.replace(at, strlen(word), value);
        }
      }
      args.push_back(arg);
    }
    std::string errors;
    ASSERT_EQ(runGlobepack(args, nullptr, &errors), 0) << spelling.name << ": " << errors;
    EXPECT_EQ(contents(out), contents(reference)) << spelling.name;
  }
}

// "-" reads standard input, spooled, so that a pipe is read as a file is:
// the same bytes come out as from the file itself.
TEST_F(Forms, TakesStandardInputForAnImageAndForADataFile) {
  std::string gp = globepackPath();
  std::string errors;
  ASSERT_EQ(
      shell("cat map.png | '" + gp + "' build -o piped.dat --base - --max-width 256 --grid 30",
            nullptr, &errors),
      0)
      << errors;
  EXPECT_EQ(contents(*dir + "/piped.dat"), contents(reference));
  std::string fromPipe, fromFile;
  EXPECT_EQ(shell("cat reference.dat | '" + gp + "' list -", &fromPipe), 0);
  EXPECT_EQ(runGlobepack({"list", reference}, &fromFile), 0);
  EXPECT_EQ(fromPipe.substr(fromPipe.find('\n')), fromFile.substr(fromFile.find('\n')));
  // Standard input is read once.
  EXPECT_EQ(
      shell("'" + gp + "' build -o twice.dat --base - --overlay-one - < map.png", nullptr, &errors),
      1);
  EXPECT_EQ(errors, "globepack: -: standard input is read once: give - for one input only\n");
  EXPECT_FALSE(std::filesystem::exists(*dir + "/twice.dat"));
  // Something that is not an image, through a pipe, is refused from its header.
  EXPECT_EQ(shell("echo not an image | '" + gp + "' build -o bad.dat --base -", nullptr, &errors),
            1);
  EXPECT_NE(errors.find("globepack: -: is not an image"), std::string::npos) << errors;
  EXPECT_FALSE(std::filesystem::exists(*dir + "/bad.dat"));
}

// "-" alone is standard input or standard output; a file of that name is
// named as any file is, "./-", and read, written or refused as one.
TEST_F(Forms, TakesAFileNamedDashWhenItIsNamedAsAFile) {
  struct Case {
    const char *name;
    const char *dash;    // what the file named "-" holds at the start: "map" or "earlier"
    std::string command; // after globepack; run in a folder of its own
    int status;
    const char *written; // the file that must then hold the reference build, or ""
    std::string errors;
  };
  std::string gp = globepackPath(), options = " --max-width 256 --grid 30";
  for (const Case &c : {
           Case{"standard input into the file named -", "earlier",
                "build -o ./- --base -" + options + " < map.png", 0, "-", ""},
           Case{"the file named - read as a map", "map",
                "build -o out.dat --base ./-" + options + " < /dev/null", 0, "out.dat", ""},
           Case{"standard output beside a file named -", "earlier",
                "build -o - --base map.png" + options + " > out.dat", 0, "out.dat", ""},
           Case{"the file named - as its own output", "map", "build -o ./- --base ./-" + options, 1,
                "", "globepack: ./-: is also an input (./-); write the data file elsewhere\n"},
       }) {
    std::string folder = makeTempDir("dash");
    std::filesystem::copy_file(map, folder + "/map.png");
    if (std::string(c.dash) == "map") {
      std::filesystem::copy_file(map, folder + "/-");
    } else {
      std::ofstream(folder + "/-") << "an earlier file";
    }
    std::string dashBefore = contents(folder + "/-"), errors;
    int status = runCommand({"sh", "-c", "'" + gp + "' " + c.command}, nullptr, folder, &errors);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << ": " << errors;
    EXPECT_EQ(withoutStageLines(errors), c.errors) << c.name;
    if (*c.written != '\0') {
      EXPECT_EQ(contents(folder + "/" + c.written), contents(reference)) << c.name;
    }
    if (std::string(c.written) != "-") {
      EXPECT_EQ(contents(folder + "/-"), dashBefore)
          << c.name << ": the file named - is left alone";
    }
  }
}

// After "--" every argument is a file, whatever it looks like.
TEST_F(Forms, TakesFilesNamedLikeOptionsAfterTheEndOfOptions) {
  std::filesystem::copy_file(reference, *dir + "/--json");
  std::string output, errors;
  EXPECT_EQ(runGlobepack({"list", "--", *dir + "/--json"}, &output, &errors), 0) << errors;
  EXPECT_EQ(output.rfind(*dir + "/--json: ", 0), 0u) << output;
  // Before it, --json is the option wherever it stands.
  output.clear();
  EXPECT_EQ(runGlobepack({"list", *dir + "/--json", "--json"}, &output, &errors), 0);
  EXPECT_EQ(output.rfind("[{\"file\": ", 0), 0u) << output;
}

TEST_F(Forms, RefusesWhatGetoptRefusesInTheOneWording) {
  struct Refusal {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Refusal &refusal : {
           Refusal{{"render", "x.dat", "-o", "x.png", "--nearest=yes"},
                   "globepack: --nearest: takes no value\n"},
           Refusal{{"build", "--over", "x.png"},
                   "globepack: --over: ambiguous: --overlay-one, --overlay-one-levels, "
                   "--overlay-two, --overlay-two-levels, --overlay-one-extent or "
                   "--overlay-two-extent\n"},
           Refusal{{"build", "-x"},
                   "globepack: -x: unknown option (globepack build --help lists them)\n"},
           Refusal{{"build", "--bogus=1"},
                   "globepack: --bogus: unknown option (globepack build --help lists them)\n"},
           Refusal{{"build", "--base="}, "globepack: --base: the value is empty\n"},
           Refusal{{"web", "x.dat", "-o"}, "globepack: -o: needs a value\n"},
           Refusal{{"render", "x.dat", "-o", "x.gif"},
                   "globepack: -o x.gif: name the picture by its kind: .png, .jpg, .webp or "
                   ".tif (or - for a PNG on standard output)\n"},
       }) {
    std::string output, errors;
    EXPECT_EQ(runGlobepack(refusal.args, &output, &errors), 1) << refusal.line;
    EXPECT_EQ(errors, refusal.line);
    EXPECT_EQ(output, "");
  }
}

// Several files: each listed, the exit status the worst of them; as JSON,
// one array a script reads with the documented keys.
TEST_F(Forms, ListsSeveralFilesAndAsJson) {
  std::string broken = *dir + "/broken.dat";
  std::ofstream(broken) << contents(reference).substr(0, 1000);
  std::string missing = *dir + "/missing.dat";
  std::string output, errors;
  EXPECT_EQ(runGlobepack({"list", reference, reference}, &output), 0);
  EXPECT_EQ(runGlobepack({"list", reference, broken, missing}, &output, &errors), 1);
  EXPECT_NE(output.find(reference + ": "), std::string::npos);
  EXPECT_NE(output.find(broken + ": 1000 bytes"), std::string::npos) << output;
  EXPECT_NE(errors.find("globepack: " + broken + ": slot 0 (base): cut off"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("globepack: " + missing + ": No such file or directory"),
            std::string::npos);
  std::string json;
  EXPECT_EQ(runGlobepack({"list", "--json", reference, broken, missing}, &json, &errors), 1);
  std::string checks =
      "const [good, bad, gone] = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
      "const slot = good.slots[0];"
      "const facts = [good.clean, bad.clean, good.slots.length, slot.slot, slot.kind, slot.width,"
      "  slot.height, slot.bits, slot.offset, slot.length, slot.problem, good.slots[2].kind,"
      "  good.slots[1].offset, bad.slots[0].problem.startsWith('cut off'), good.trailing_bytes,"
      "  good.problems.length, gone.file.endsWith('missing.dat'), gone.error];"
      "console.log(JSON.stringify(facts));";
  std::ofstream(*dir + "/listing.json") << json;
  std::string facts;
  ASSERT_EQ(runCommand({"sh", "-c", "node -e \"" + checks + "\" < listing.json"}, &facts, *dir), 0)
      << json << facts;
  EXPECT_EQ(facts, "[true,false,4,0,\"true-colour\",256,128,24,0,98322,null,\"greyscale\",98322,"
                   "true,0,0,true,\"No such file or directory\"]\n");
}

// list, render and web read the compact form as they read the data file:
// a lossless one rebuilds it byte for byte.
TEST_F(Forms, ReadsTheCompactFormAsTheDataFile) {
  std::string web = *dir + "/reference.web", again = *dir + "/again.web";
  ASSERT_EQ(runGlobepack({"web", reference, "-o", web, "--lossless"}), 0);
  ASSERT_EQ(runGlobepack({"web", web, "-o", again, "--lossless"}), 0);
  EXPECT_EQ(contents(again), contents(web));
  std::string fromData, fromWeb;
  EXPECT_EQ(runGlobepack({"list", reference}, &fromData), 0);
  EXPECT_EQ(runGlobepack({"list", web}, &fromWeb), 0);
  EXPECT_EQ(fromWeb.substr(fromWeb.find(':')), fromData.substr(fromData.find(':')).insert(0, ""))
      << fromWeb;
  std::string dataPicture = *dir + "/from-data.png", webPicture = *dir + "/from-web.png";
  EXPECT_EQ(runGlobepack({"render", reference, "-o", dataPicture}), 0);
  EXPECT_EQ(runGlobepack({"render", web, "-o", webPicture}), 0);
  EXPECT_EQ(contents(webPicture), contents(dataPicture));
  // A damaged one is refused in one line.
  std::string cut = *dir + "/cut.web";
  std::ofstream(cut) << contents(web).substr(0, 200);
  std::string errors;
  EXPECT_EQ(runGlobepack({"list", cut}, nullptr, &errors), 1);
  EXPECT_EQ(errors, "globepack: " + cut + ": a damaged compact form: part 2 is cut off\n");
}

// The picture's kind follows its name's ending, in any case, as libvips's
// own command line has it.
TEST_F(Forms, RendersThePictureKindItsNameSays) {
  struct Kind {
    const char *ending;
    std::string magic; // the file's first bytes
  };
  for (const Kind &kind :
       {Kind{".png", "\x89PNG"}, Kind{".JPG", "\xff\xd8\xff"}, Kind{".jpeg", "\xff\xd8\xff"},
        Kind{".webp", "RIFF"}, Kind{".tif", "II*"}, Kind{".tiff", "II*"}}) {
    std::string picture = *dir + "/picture" + kind.ending;
    std::string errors;
    ASSERT_EQ(
        runGlobepack({"render", reference, "-o", picture, "--size", "64x64"}, nullptr, &errors), 0)
        << kind.ending << ": " << errors;
    EXPECT_EQ(contents(picture).substr(0, kind.magic.size()), kind.magic) << kind.ending;
  }
}
