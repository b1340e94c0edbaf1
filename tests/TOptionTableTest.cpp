// The option table: every option is whole (help, man page and completion
// text, a value rule), the names are unique, the committed man page and bash
// completion hold what the table generates, the README's option table names
// the same options, and the command line parses by it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "driver/TCommandLine.h"
#include "driver/TOptionTable.h"

using namespace testsupport;

namespace {

using TKind = TOptionTable::TKind;
using TCompletion = TOptionTable::TCompletion;

// True for a null pointer or for text made only of spaces and newlines, so a tab or any other
// character counts as content.
bool Blank(const char* text) { return !text || std::string(text).find_first_not_of(" \n") == std::string::npos; }

// Walks the whole table once, collecting long and short names in sets so that a second use of a
// name shows up as a failed insert.
TEST(TOptionTable, EveryOptionIsWholeAndNamedOnce) {
    std::set<std::string> longNames;
    std::set<char> shortNames;
    ASSERT_FALSE(TOptionTable::Options().empty());
    for (const TOptionTable::TOption& option : TOptionTable::Options()) {
        // A null long name becomes the empty string, which the size assertion below stops on
        // before the name is used for lookups.
        const std::string name = option.MbrPtrLong ? option.MbrPtrLong : "";
        SCOPED_TRACE(name);
        // More than two characters means "--" plus at least one letter of name.
        ASSERT_GT(name.size(), 2u);
        EXPECT_EQ(name.compare(0, 2, "--"), 0);
        EXPECT_EQ(name.find_first_of("= "), std::string::npos);
        EXPECT_TRUE(longNames.insert(name).second) << "the long name is taken twice";
        if (option.MbrChrShort) {
            EXPECT_TRUE(shortNames.insert(option.MbrChrShort).second) << "the short name is taken twice";
            EXPECT_FALSE(option.MbrChrShort >= '0' && option.MbrChrShort <= '9') << "-1 is a negative number";
        }
        EXPECT_FALSE(Blank(option.MbrPtrHelp)) << "no --help text";
        EXPECT_FALSE(Blank(option.MbrPtrMan)) << "no man page paragraph";
        EXPECT_NE(std::string(option.MbrPtrMan).back(), '\n');
        // Every kind except Help, Version and Flag takes a value; this decides below whether a
        // value form, a completion and an example are required.
        const bool valued =
            option.MbrKind != TKind::Help && option.MbrKind != TKind::Version && option.MbrKind != TKind::Flag;
        EXPECT_EQ(option.MbrPtrForm != nullptr, valued) << "a value form exactly for an option with a value";
        // So a Flag has an apply function but no form, while Help and Version have neither.
        EXPECT_EQ(option.MbrPtrApply != nullptr, option.MbrKind != TKind::Help && option.MbrKind != TKind::Version);
        switch (option.MbrKind) {
        case TKind::Integer:
        case TKind::Count:
            // Min equal to max is allowed, leaving a single accepted value.
            EXPECT_LE(option.MbrIntMin, option.MbrIntMax);
            break;
        case TKind::Choice:
            EXPECT_FALSE(Blank(option.MbrPtrChoices)) << "a choice without values";
            break;
        case TKind::Text:
            EXPECT_FALSE(Blank(option.MbrPtrEmpty)) << "a text without the refusal of an empty one";
            break;
        default:
            break;
        }
        // The completion offers what the option takes: the choices of a
        // choice, words for a text that has them, nothing for a flag.
        if (option.MbrKind == TKind::Choice) {
            EXPECT_EQ(option.MbrCompletion, TCompletion::Words);
        }
        if (!valued) {
            EXPECT_EQ(option.MbrCompletion, TCompletion::None);
        }
        if (option.MbrCompletion == TCompletion::Words) {
            EXPECT_FALSE(TOptionTable::Words(option).empty());
        }
        // A choice offers its words, and a choice that takes more values
        // (--stat=p90) may offer some of those after them.
        if (option.MbrKind == TKind::Choice && option.MbrPtrWords) {
            // With choices "mean sum" and words "mean sum p90", the compare checks that the words
            // start with the choices, and the remainder " p90" is split on whitespace so each
            // extra word goes through the option's own check.
            const std::string words = option.MbrPtrWords, choices = option.MbrPtrChoices;
            EXPECT_EQ(words.compare(0, choices.size(), choices), 0) << words;
            // The min keeps substr from throwing when the words are shorter than the choices; the
            // failed compare above already reports that case.
            std::istringstream more(words.substr(std::min(choices.size(), words.size())));
            for (std::string word; more >> word;) {
                std::string reason;
                // Because of the &&, an option offering extra words without a check function fails
                // here instead of crashing.
                EXPECT_TRUE(option.MbrPtrCheck && option.MbrPtrCheck(word, reason)) << word << " is offered";
            }
        }
        if (option.MbrChrShort && valued) {
            EXPECT_FALSE(Blank(option.MbrPtrExample)) << "for 'needs a value, as in'";
        }
        // Each is found by its names.
        EXPECT_EQ(TOptionTable::Find(name), &option);
        if (option.MbrChrShort) {
            EXPECT_EQ(TOptionTable::Find(option.MbrChrShort), &option);
        }
    }
    // An unknown long name, an unused letter and char(0) all give null; char(0) is what an option
    // without a short name holds, so such options must not be found by it.
    EXPECT_EQ(TOptionTable::Find("--no-such-option"), nullptr);
    EXPECT_EQ(TOptionTable::Find('q'), nullptr);
    EXPECT_EQ(TOptionTable::Find(char(0)), nullptr);
}

TEST(TOptionTable, HelpHasALineOnEachOptionInTableOrder) {
    const std::string help = TOptionTable::Help();
    EXPECT_EQ(help.compare(0, 7, "Usage: "), 0);
    // Compares contents, so the command line's help must be the table's text character for
    // character.
    EXPECT_STREQ(TCommandLine::Help(), help.c_str());
    EXPECT_NE(help.back(), '\n');
    // An option line holds its label, then its description from column 19
    // on; a label too long for that column stands alone, and its description
    // starts on the next line; the lines after it stay in that column.
    std::istringstream lines(help);
    std::vector<std::string> labels;
    for (std::string line; std::getline(lines, line);) {
        // Option lines start with two spaces and a dash; other indented lines are continuations.
        if (line.compare(0, 3, "  -") == 0) {
            // A label of 17 or more characters has no space after column 2, so the whole line is
            // the label standing alone.
            const bool alone = line.size() > 18 && line.find(' ', 2) == std::string::npos;
            // Otherwise column 18 is the gap and column 19 holds the first character of the
            // description.
            EXPECT_TRUE(alone || (line.size() > 19 && line[18] == ' ' && line[19] != ' ')) << line;
            const size_t end = line.find("  ", 2);
            // The label runs up to its first double space, capped at 16 characters (columns 2 to
            // 17); for a line standing alone, end is npos and the cap applies.
            labels.push_back(line.substr(2, (end == std::string::npos || end > 18 ? 18 : end) - 2));
        } else if (line.compare(0, 2, "  ") == 0) {
            EXPECT_EQ(line.find_first_not_of(' '), 19u) << line;
        }
    }
    std::vector<std::string> expected;
    for (const TOptionTable::TOption& option : TOptionTable::Options())
        expected.push_back(TOptionTable::Label(option).substr(0, 16));
    EXPECT_EQ(labels, expected) << help;
}

// The committed files hold exactly what the table generates: run korvel_docs
// (the update_docs target) after changing the table.
TEST(TOptionTable, CommittedManPageAndCompletionHoldWhatItGenerates) {
    struct TFile {
        const char* MbrPtrPath;
        const char* MbrPtrBegin;
        const char* MbrPtrEnd;
        std::string MbrStrGenerated;
    };
    const std::vector<TFile> files = {
        {"/docs/korvel.1", TOptionTable::kManBegin, TOptionTable::kManEnd, TOptionTable::ManOptions()},
        {"/docs/korvel.bash-completion", TOptionTable::kCompletionBegin, TOptionTable::kCompletionEnd,
         TOptionTable::Completion()},
    };
    for (const TFile& file : files) {
        const std::string committed = ReadText(std::string(KORVEL_SOURCE_DIR) + file.MbrPtrPath);
        ASSERT_FALSE(committed.empty()) << file.MbrPtrPath;
        // Splicing the generated text into a copy leaves the copy unchanged only if the committed
        // file already holds exactly that text between its markers.
        std::string regenerated = committed;
        ASSERT_TRUE(TOptionTable::Splice(regenerated, file.MbrPtrBegin, file.MbrPtrEnd, file.MbrStrGenerated))
            << file.MbrPtrPath << " lacks its marker lines";
        EXPECT_EQ(committed, regenerated) << file.MbrPtrPath << " is out of date: build the update_docs target";
    }
    // Every option has its tag line in the page and its name in the list.
    const std::string page = ReadText(std::string(KORVEL_SOURCE_DIR) + "/docs/korvel.1");
    const std::string completion = ReadText(std::string(KORVEL_SOURCE_DIR) + "/docs/korvel.bash-completion");
    for (const TOptionTable::TOption& option : TOptionTable::Options()) {
        // The tag must be a whole line right after a .TP request, not just a substring anywhere.
        EXPECT_NE(page.find(".TP\n" + TOptionTable::ManTag(option) + "\n"), std::string::npos) << option.MbrPtrLong;
        // An option that takes a value is listed with a trailing "=", as in " --jobs=", a flag
        // without one.
        EXPECT_NE(completion.find(std::string(" ") + option.MbrPtrLong + (option.MbrPtrForm ? "=" : "")),
                  std::string::npos)
            << option.MbrPtrLong;
    }
}

TEST(TOptionTable, SpliceReplacesOnlyBetweenWholeMarkerLines) {
    std::string text = "a\n# begin\nold\nlines\n# end\nz\n";
    // The marker lines themselves survive; only the lines between them are replaced.
    ASSERT_TRUE(TOptionTable::Splice(text, "# begin", "# end", "new\n"));
    EXPECT_EQ(text, "a\n# begin\nnew\n# end\nz\n");
    std::string missing = "a\n# begin\nold\n";
    // Without the end marker, Splice reports failure and the next line shows the text is left as
    // it was.
    EXPECT_FALSE(TOptionTable::Splice(missing, "# begin", "# end", "new\n"));
    EXPECT_EQ(missing, "a\n# begin\nold\n");
    std::string inside = "# begin\nx # end\n";
    // "# end" inside a line does not count as the end marker, so a marker must fill a whole line.
    EXPECT_FALSE(TOptionTable::Splice(inside, "# begin", "# end", ""));
}

// The README's option table: one row per option, whose first cell names the
// option's long name (with "=" when it takes a value) and its short one.
TEST(TOptionTable, ReadmeTableNamesEveryOption) {
    const std::string readme = ReadText(std::string(KORVEL_SOURCE_DIR) + "/README.md");
    const size_t start = readme.find("| option | meaning |\n|---|---|\n");
    ASSERT_NE(start, std::string::npos) << "the README's option table";
    // Skips the header and the separator row: the first find ends the header, the second ends the
    // separator, and +1 lands on the first option row.
    std::istringstream rows(readme.substr(readme.find('\n', readme.find('\n', start) + 1) + 1));
    std::set<std::string> listed;
    // The table ends at the first line not starting with "| ".
    for (std::string row; std::getline(rows, row) && row.compare(0, 2, "| ") == 0;) {
        const std::string cell = row.substr(2, row.find(" | ") - 2);
        const size_t tick = cell.find("`--");
        ASSERT_NE(tick, std::string::npos) << row;
        // From a cell like "`--jobs=N`, `-j`" this takes "--jobs", stopping at the first '=' or
        // closing backtick.
        const std::string word = cell.substr(tick + 1, cell.find_first_of("=`", tick + 1) - tick - 1);
        const TOptionTable::TOption* option = TOptionTable::Find(word);
        ASSERT_NE(option, nullptr) << word << " in the README is no option";
        EXPECT_TRUE(listed.insert(word).second) << word << " has two rows";
        // The character after the name is '=' exactly when the option has a value form.
        EXPECT_EQ(cell[tick + 1 + word.size()] == '=', option->MbrPtrForm != nullptr) << row;
        if (option->MbrChrShort) {
            EXPECT_NE(cell.find(std::string("`-") + option->MbrChrShort), std::string::npos) << row;
        }
    }
    for (const TOptionTable::TOption& option : TOptionTable::Options()) {
        // Together with the duplicate check above, every table option has exactly one row.
        EXPECT_EQ(listed.count(option.MbrPtrLong), 1u) << option.MbrPtrLong << " has no row in the README";
    }
}

// What the command line makes of options, by the kinds of the table.
TEST(TOptionTable, CommandLineTakesOptionsByTheirKind) {
    struct TCase {
        std::vector<std::string> MbrVecOptions;
        TCommandLine::TAction MbrAction;
        const char* MbrPtrError;
    };
    // The order of the words matters: an earlier --help wins over a later unknown option, a
    // duplicate is reported only once both values were accepted, and an invalid first value is
    // reported before the duplicate that follows it.
    const std::vector<TCase> cases = {
        {{"--jobs=3", "--lenient", "--stat=median"}, TCommandLine::TAction::Run, ""},
        {{"-j", "2"}, TCommandLine::TAction::Run, ""},
        {{"-j2"}, TCommandLine::TAction::Run, ""},
        {{"-h"}, TCommandLine::TAction::Help, ""},
        {{"--lenient", "--help", "--bad"}, TCommandLine::TAction::Help, ""},
        {{"--version"}, TCommandLine::TAction::Version, ""},
        {{"--jobs=0"}, TCommandLine::TAction::UsageError, "Invalid --jobs \"0\": must be at least 1"},
        {{"-j0"}, TCommandLine::TAction::UsageError, "Invalid --jobs \"0\": must be at least 1"},
        {{"--jobs=1025"}, TCommandLine::TAction::UsageError, "Invalid --jobs \"1025\": must be at most 1024"},
        {{"--min-valid=-1"}, TCommandLine::TAction::UsageError, "Invalid --min-valid \"-1\": must be at least 1"},
        {{"--jobs=x"}, TCommandLine::TAction::UsageError, "Invalid --jobs \"x\": not an integer"},
        {{"--jobs=99999999999"}, TCommandLine::TAction::UsageError, "Invalid --jobs \"99999999999\": out of range"},
        {{"--digits=18"}, TCommandLine::TAction::UsageError, "Invalid --digits \"18\": must be from 1 to 17"},
        {{"--width=0"}, TCommandLine::TAction::UsageError, "Invalid --width \"0\": must be from 1 to 18"},
        {{"--align=centre"},
         TCommandLine::TAction::UsageError,
         "Invalid --align \"centre\": must be middle, first or last"},
        {{"--missing=zero"}, TCommandLine::TAction::UsageError, "Invalid --missing \"zero\": must be nodata"},
        {{"--dates="}, TCommandLine::TAction::UsageError, "Invalid --dates \"\": must hold %Y"},
        {{"--stat"}, TCommandLine::TAction::UsageError, "Option --stat needs a value, as in --stat=..."},
        {{"--lenient=yes"}, TCommandLine::TAction::UsageError, "Unknown option \"--lenient=yes\""},
        {{"--help=me"}, TCommandLine::TAction::UsageError, "Unknown option \"--help=me\""},
        {{"-hx"}, TCommandLine::TAction::UsageError, "Unknown option \"-hx\""},
        {{"-x"}, TCommandLine::TAction::UsageError, "Unknown option \"-x\""},
        {{"--lenient", "--lenient"}, TCommandLine::TAction::UsageError, "Option --lenient is given more than once"},
        {{"-j2", "--jobs=3"}, TCommandLine::TAction::UsageError, "Option --jobs is given more than once"},
        {{"--stat=sum", "--stat=x"}, TCommandLine::TAction::UsageError, "Option --stat is given more than once"},
        {{"--stat=x", "--stat=sum"},
         TCommandLine::TAction::UsageError,
         "Invalid --stat \"x\": must be mean, sum, min, max, range, count, median, var or std"},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> words = {"korvel"};
        words.insert(words.end(), c.MbrVecOptions.begin(), c.MbrVecOptions.end());
        // Each case gets the same valid positional words, so any error comes from its options
        // alone.
        for (const char* word : {"in_", "1", "5", ".asc", "3", "out_", ".asc"}) words.push_back(word);
        std::vector<char*> argv;
        // argv points into the strings' own buffers, so words must outlive the parsed line and
        // must not grow after this.
        for (std::string& word : words) argv.push_back(&word[0]);
        const TCommandLine line(static_cast<int>(argv.size()), argv.data());
        std::string label;
        for (const std::string& option : c.MbrVecOptions) label += option + " ";
        EXPECT_EQ(line.Action(), c.MbrAction) << label;
        // An accepted command line has the empty string as its error.
        EXPECT_EQ(line.Error(), c.MbrPtrError) << label;
    }
    // "-j" as the last word has no value.
    std::vector<std::string> words = {"korvel", "in_", "1", "5", ".asc", "3", "out_", ".asc", "-j"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    const TCommandLine line(static_cast<int>(argv.size()), argv.data());
    // The message uses the short name and the option's example when -j comes last with nothing
    // after it.
    EXPECT_EQ(line.Error(), "Option -j needs a value, as in -j 4");
}

}  // namespace
