// The man page docs/korvel.1 against the built tool: its OPTIONS section
// describes exactly the options that `korvel --help` lists, and it has the
// sections a manual page of a command is expected to have.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace testsupport;

namespace {

struct TOptionNames {
    std::set<std::string> MbrLong;   // "--stat"
    std::set<std::string> MbrShort;  // "-h"
};

// The option names in a piece of text: "--name" up to a "=" or blank, and
// "-x" (one letter) standing alone or before its value, as in "-j N",
// "-jN" or "-h, --help".
void AddOptionNames(const std::string& text, TOptionNames& names) {
    static const std::regex kOption("(^|[\\s,\\[|])(--[A-Za-z0-9][A-Za-z0-9-]*|-[A-Za-z0-9])");
    for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) {
        const std::string name = (*it)[2];
        (name.compare(0, 2, "--") == 0 ? names.MbrLong : names.MbrShort).insert(name);
    }
}

// The options on the option lines of --help: a line indented by two blanks
// that starts with "-", up to the gap before its description.
TOptionNames HelpOptions(const std::string& help) {
    TOptionNames names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "  -") != 0) continue;
        const std::string column = line.substr(2, line.find("  ", 2) == std::string::npos
                                                      ? std::string::npos
                                                      : line.find("  ", 2) - 2);
        AddOptionNames(column, names);
    }
    return names;
}

// A roff line as text: "\-" is "-", font changes and quotes go, and so does a
// leading font macro (.B, .BR, .BI, .I, .IR, .IB, .RB, .RI).
std::string RoffText(std::string line) {
    line = std::regex_replace(line, std::regex("^\\.(B|I|R)(B|I|R)?\\s+"), "");
    line = std::regex_replace(line, std::regex("\\\\f(\\(..|\\[[^\\]]*\\]|.)"), "");
    line = std::regex_replace(line, std::regex("\\\\-"), "-");
    line = std::regex_replace(line, std::regex("\\\\ "), " ");
    line = std::regex_replace(line, std::regex("\""), " ");
    return line;
}

// The lines of a section of the page, from its .SH line to the next one.
std::vector<std::string> Section(const std::string& page, const std::string& title) {
    std::vector<std::string> section;
    std::istringstream lines(page);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 4, ".SH ") == 0) {
            std::string name = line.substr(4);
            if (!name.empty() && name.front() == '"') name = name.substr(1, name.size() - 2);
            inside = name == title;
            continue;
        }
        if (inside) section.push_back(line);
    }
    return section;
}

// The options the OPTIONS section describes: those in the tag line after
// each .TP.
TOptionNames ManPageOptions(const std::string& page) {
    TOptionNames names;
    const std::vector<std::string> lines = Section(page, "OPTIONS");
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == ".TP") AddOptionNames(RoffText(lines[i + 1]), names);
    return names;
}

std::string Joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

const std::string kPagePath = std::string(KORVEL_SOURCE_DIR) + "/docs/korvel.1";

TEST(KorvelManPage, DescribesTheOptionsThatHelpLists) {
    TScratchDir dir;
    const TRunResult help = RunKorvel(dir.Path(), {"--help"});
    ASSERT_EQ(help.MbrIntStatus, 0);
    const TOptionNames listed = HelpOptions(help.MbrStrOut);
    // The parse finds options at all, with and without values.
    for (const char* option : {"--stat", "--jobs", "--lenient", "--help", "--version"})
        EXPECT_EQ(listed.MbrLong.count(option), 1u) << option << " in " << help.MbrStrOut;

    const std::string page = ReadText(kPagePath);
    ASSERT_FALSE(page.empty()) << kPagePath;
    const TOptionNames described = ManPageOptions(page);
    EXPECT_EQ(Joined(described.MbrLong), Joined(listed.MbrLong))
        << "the long options of the man page's OPTIONS (left) and of --help (right)";
    // The page may name a short form that --help leaves out (-h), not the
    // other way round.
    for (const std::string& name : listed.MbrShort)
        EXPECT_EQ(described.MbrShort.count(name), 1u) << name << " is listed by --help but not in the man page";
}

TEST(KorvelManPage, TakesShortAndLongFormsFromTagsAndHelpLines) {
    // The forms the parsers must read: a short option with a separate or an
    // attached value next to its long form, on a --help line and as a tag.
    const TOptionNames help = HelpOptions(
        "Usage: korvel ...\n"
        "  -j N, --jobs=N   threads to use (default: one per hardware thread)\n"
        "                   -9999 otherwise, --not-an-option\n"
        "  --help, --version\n");
    EXPECT_EQ(Joined(help.MbrLong), "--help --jobs --version");
    EXPECT_EQ(Joined(help.MbrShort), "-j");

    const TOptionNames page = ManPageOptions(
        ".SH OPTIONS\n.TP\n.BR \\-j \" \" \\fIN\\fR \", \" \\-\\-jobs= \\fIN\\fR\nthreads\n"
        ".TP\n\\fB\\-jN\\fR, \\fB\\-\\-width=\\fIN\\fR\ncolumns; \\-\\-other in the text\n"
        ".TP\n.BR \\-h \", \" \\-\\-help\n.SH FILES\n.TP\n.B \\-\\-elsewhere\n");
    EXPECT_EQ(Joined(page.MbrLong), "--help --jobs --width");
    EXPECT_EQ(Joined(page.MbrShort), "-h -j");
}

TEST(KorvelManPage, HasTheSectionsOfACommandsPage) {
    const std::string page = ReadText(kPagePath);
    ASSERT_FALSE(page.empty()) << kPagePath;
    std::vector<std::string> titles;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 4, ".SH ") == 0) titles.push_back(RoffText(line.substr(4)));
    std::string order;
    for (std::string title : titles) {
        title = std::regex_replace(title, std::regex("^\\s+|\\s+$"), "");
        order += (order.empty() ? "" : ", ") + title;
    }
    EXPECT_EQ(order, "NAME, SYNOPSIS, DESCRIPTION, OPTIONS, FILES, EXIT STATUS, EXAMPLES, SEE ALSO");
    // The NAME line is the one that whatis and apropos read.
    EXPECT_EQ(Section(page, "NAME").front().compare(0, 10, "korvel \\- "), 0) << Section(page, "NAME").front();
}

}  // namespace
