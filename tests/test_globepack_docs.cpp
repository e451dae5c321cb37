// The manual page's option sections and the bash completion, as the build
// made them, held to globepack's option tables row by row: every option
// with its value, help, range and default in the manual, and offered by
// the completion with the words it takes, in a real bash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "case_names.h"
#include "command_cases.h"
#include "commands.h"
#include "process.h"

static std::string contents(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Option names and help reach the manual with these escapes, so the tests escape what they look
// for in the same way: "--turn" is sought as "\-\-turn".
static std::string roffEscaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
  }
  return out;
}

// What the completion offers for the words of a command line, the last one
// being completed, in the folder given.
static std::string completed(const std::vector<std::string> &words, const std::string &folder) {
  // Each word goes into the shell line between single quotes, so a word must not contain one
  // itself.
  std::string line = "source '" BASH_COMPLETION "'; COMP_WORDS=(";
  for (const std::string &word : words) {
    line += "'" + word + "' ";
  }
  // COMP_CWORD is the index of the last word, so words must hold at least one. With an empty
  // COMPREPLY, printf still prints its newline once, so "nothing offered" comes back as "\n" and
  // not as an empty string.
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
          "; _globepack; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  std::string output;
  EXPECT_EQ(runCommand({"bash", "--norc", "-c", line}, &output, folder), 0) << output;
  return output;
}

// Takes its list by value, so the caller's order survives the sort.
static std::string sortedLines(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string &line : lines) {
    text += line + "\n";
  }
  return text;
}

class OptionDocs : public testing::TestWithParam<CommandCase> {};

TEST_P(OptionDocs, TheManualSaysWhatEachRowSays) {
  const CommandRow &command = *GetParam().command;
  std::string manual = contents(GLOBEPACK_MANUAL);
  std::string title = ".SH " + GetParam().name + " OPTIONS\n";
  for (char &c : title) {
    c = char(toupper(static_cast<unsigned char>(c)));
  }
  size_t section = manual.find(title);
  ASSERT_NE(section, std::string::npos) << title;
  // For the manual's last section end is npos; the count is then still larger than what is left,
  // and substr stops at the end of the text.
  size_t end = manual.find("\n.SH ", section + 1);
  std::string options = manual.substr(section, end - section);
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    // A switch takes no value and is all bold. For the others .BI alternates bold and italic, and
    // the quotes keep the space before the placeholder.
    std::string lead = row.kind == ValueKind::Switch
                           ? ".B " + roffEscaped(spellings(row))
                           : ".BI " + roffEscaped(spellings(row)) + " \" " + row.placeholder + "\"";
    // The newline after the lead makes the whole line match, so an option whose name begins
    // another's is not mistaken for it.
    size_t at = options.find(".TP\n" + lead + "\n");
    ASSERT_NE(at, std::string::npos) << lead << " in\n" << options;
    // Searching from at + 1 skips this entry's own .TP. The last option's paragraph runs to the
    // end of the section.
    std::string paragraph = options.substr(at, options.find("\n.TP", at + 1) - at);
    EXPECT_NE(paragraph.find(roffEscaped(row.help)), std::string::npos) << paragraph;
    std::string facts = rangeAndDefault(row);
    if (!facts.empty()) {
      EXPECT_NE(paragraph.find("(" + roffEscaped(facts) + ")"), std::string::npos) << paragraph;
    }
  }
}

TEST_P(OptionDocs, TheCompletionOffersEachRowAndItsWords) {
  const CommandRow &command = *GetParam().command;
  std::string folder = makeTempDir("completion");
  // The folder's only file, so a completed path has exactly one right answer.
  std::ofstream(folder + "/vantor.dat") << "x";
  std::vector<std::string> names = {"--help"};
  for (size_t i = 0; i < command.optionCount; i++) {
    const OptionRow &row = command.options[i];
    names.push_back(row.name);
    if (row.letter != nullptr) {
      names.push_back(row.letter);
    }
    // The empty last word asks for the option's value.
    std::string offered = completed({"globepack", command.name, row.name, ""}, folder);
    if (row.kind == ValueKind::Path) {
      EXPECT_EQ(offered, "vantor.dat\n") << row.name;
    } else if (row.words != nullptr) {
      std::istringstream words(row.words);
      std::vector<std::string> list;
      for (std::string word; words >> word;) {
        list.push_back(word);
      }
      EXPECT_EQ(offered, sortedLines(list)) << row.name;
      // Bash splits a command line at "=", so "--option=word" reaches the completion as three
      // words. A word already typed in full must be offered back alone.
      EXPECT_EQ(completed({"globepack", command.name, row.name, "=", list.back()}, folder),
                sortedLines({list.back()}))
          << row.name << "=";
    } else if (row.kind != ValueKind::Switch) {
      EXPECT_EQ(offered, "\n") << row.name << ": no files for a number, a time or a text";
    }
  }
  EXPECT_EQ(completed({"globepack", command.name, "-"}, folder), sortedLines(names));
  // "va" begins the data file's name, so it is offered only where the command takes an operand.
  EXPECT_EQ(completed({"globepack", command.name, "va"}, folder),
            command.operand != nullptr ? "vantor.dat\n" : "\n");
}

INSTANTIATE_TEST_SUITE_P(Tables, OptionDocs, testing::ValuesIn(everyCommand()), NameOfCase());

TEST(OptionDocs, TheCompletionOffersTheCommands) {
  std::string offered = completed({"globepack", ""}, makeTempDir("completion"));
  std::vector<std::string> expected = {"--help", "--version"};
  for (size_t i = 0; i < COMMAND_COUNT; i++) {
    expected.push_back(COMMANDS[i]->name);
  }
  EXPECT_EQ(offered, sortedLines(expected));
}
