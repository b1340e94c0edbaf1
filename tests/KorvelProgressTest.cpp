// The live progress line: run through a pseudo-terminal, with one input a
// FIFO that holds the run in the middle until the line has been drawn; the
// terminal's bytes are played on a small screen model, which must end up
// showing exactly what standard output alone shows, and standard output
// itself must be byte for byte what it is without the line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/TProgressLine.h"
#include "tests/TestSupport.h"

using testsupport::ListDir;
using testsupport::ReadText;
using testsupport::RunKorvel;
using testsupport::TRunResult;
using testsupport::TScratchDir;
using testsupport::WriteText;

namespace {

const int kColumns = 40;

std::string Map(int n) {
    return "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" + std::to_string(n) + " 1\n";
}

// A terminal `width` columns wide with as many rows as it needs (so nothing
// scrolls away), playing the bytes a program writes: text with the wrap a
// terminal defers until the next character, CR, LF, and the sequences
// ESC[K (clear to the end of the row), ESC[A (up) and ESC[nC (right). Any
// other sequence fails the test.
class TScreen {
public:
    explicit TScreen(int width) : MbrIntWidth(width), MbrVecRows(1) {}

    void Play(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                MbrIntColumn = 0;
                MbrBolWrap = false;
            } else if (c == '\n') {
                Down();
            } else if (c == '\033') {
                size_t j = i + 1;
                ASSERT_TRUE(j < bytes.size() && bytes[j] == '[') << "an escape that is not CSI";
                int n = 0;
                bool number = false;
                while (++j < bytes.size() && bytes[j] >= '0' && bytes[j] <= '9') {
                    n = n * 10 + (bytes[j] - '0');
                    number = true;
                }
                ASSERT_LT(j, bytes.size()) << "a cut escape sequence";
                const char op = bytes[j];
                if (op == 'K') {
                    std::string& row = MbrVecRows[MbrIntRow];
                    if (row.size() > static_cast<size_t>(MbrIntColumn)) row.resize(static_cast<size_t>(MbrIntColumn));
                } else if (op == 'A') {
                    MbrIntRow = std::max(0, MbrIntRow - (number ? n : 1));
                    MbrBolWrap = false;
                } else if (op == 'C') {
                    MbrIntColumn = std::min(MbrIntWidth - 1, MbrIntColumn + (number ? n : 1));
                    MbrBolWrap = false;
                } else {
                    FAIL() << "unexpected sequence ESC[" << op;
                }
                i = j;
            } else {
                if (MbrBolWrap) {
                    Down();
                    MbrIntColumn = 0;
                }
                std::string& row = MbrVecRows[MbrIntRow];
                if (row.size() <= static_cast<size_t>(MbrIntColumn)) row.resize(static_cast<size_t>(MbrIntColumn) + 1, ' ');
                row[static_cast<size_t>(MbrIntColumn)] = c;
                if (MbrIntColumn == MbrIntWidth - 1)
                    MbrBolWrap = true;
                else
                    ++MbrIntColumn;
            }
        }
    }

    // The rows without trailing blanks, up to the last that holds anything.
    std::string Text() const {
        std::vector<std::string> rows;
        for (std::string row : MbrVecRows) {
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        std::string text;
        for (const std::string& row : rows) text += row + "\n";
        return text;
    }

    // What `text` written alone shows.
    static std::string Shown(const std::string& text, int width) {
        TScreen screen(width);
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        screen.Play(crlf);
        return screen.Text();
    }

private:
    void Down() {
        ++MbrIntRow;
        MbrBolWrap = false;
        if (MbrVecRows.size() <= static_cast<size_t>(MbrIntRow)) MbrVecRows.resize(static_cast<size_t>(MbrIntRow) + 1);
    }

    int MbrIntWidth;
    std::vector<std::string> MbrVecRows;
    int MbrIntRow = 0, MbrIntColumn = 0;
    bool MbrBolWrap = false;
};

struct TPtyRun {
    int MbrIntStatus = -1;
    std::string MbrStrTerminal;  // everything the terminal received
};

// Runs korvel in `dir` on a pseudo-terminal `kColumns` wide, as standard
// error and, unless `out` names a file, as standard output too. `poke` is
// given the terminal's bytes so far, and korvel's process, whenever more
// arrive. The run is killed, and the test fails, after 60 seconds.
TPtyRun RunOnPty(const std::string& dir, const std::vector<std::string>& args, const std::string& out,
                 const std::function<void(const std::string&, pid_t)>& poke) {
    TPtyRun run;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = kColumns;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        if (!out.empty()) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(126);
            ::close(fd);
        }
        ::setenv("TERM", "xterm", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(KORVEL_BIN));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(KORVEL_BIN, argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "korvel did not end within 60 s; the terminal shows:\n" << run.MbrStrTerminal;
            break;
        }
        struct pollfd wait = {master, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        char block[4096];
        const ssize_t got = ::read(master, block, sizeof block);
        if (got <= 0) break;  // EIO: the terminal's last user is gone
        run.MbrStrTerminal.append(block, static_cast<size_t>(got));
        poke(run.MbrStrTerminal, pid);
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.MbrIntStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Writes `text` into the FIFO `path` once korvel has opened it for reading;
// false when it has not within 30 seconds.
bool Feed(const std::string& path, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int fd;
    while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(10000);
    }
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

class KorvelProgress : public ::testing::Test {
protected:
    // Maps 1 to 30, of which map 20 is a FIFO.
    void SetUp() override {
        for (int n = 1; n <= 30; ++n)
            if (n != 20) WriteText(MbrDir / ("in_" + std::to_string(n) + ".asc"), Map(n));
        ASSERT_EQ(::mkfifo((MbrDir / "in_20.asc").c_str(), 0644), 0);
    }
    // Runs on the terminal and feeds map 20 once the line shows the 19 maps
    // before it (on one thread, which reads the maps in order, the run
    // waits for map 20 with exactly those read).
    TPtyRun Run(const std::vector<std::string>& args, const std::string& out) {
        bool fed = false;
        TPtyRun run = RunOnPty(MbrDir.Path(), args, out, [&](const std::string& terminal, pid_t) {
            if (!fed && terminal.find("19/30 maps read") != std::string::npos) {
                fed = true;
                EXPECT_TRUE(Feed(MbrDir / "in_20.asc", Map(20)));
            }
        });
        EXPECT_TRUE(fed) << "the line never showed 19/30 maps read:\n" << run.MbrStrTerminal;
        return run;
    }
    // What standard output holds for this series, and what it writes.
    std::string Expected() const {
        std::string loading = "Loading map files ", saving = "Saving results ";
        for (int n = 1; n <= 30; ++n) loading += std::to_string(n) + " ";
        for (int n = 2; n <= 29; ++n) saving += std::to_string(n) + " ";
        return loading + "\nCalculating moving averages\n" + saving + "\n";
    }
    TScratchDir MbrDir;
};

TEST_F(KorvelProgress, ALineOnTheTerminalAboveStandardOutputElsewhere) {
    const TPtyRun run = Run({"-j1", "in_", "1", "30", ".asc", "3", "out_", ".asc"}, MbrDir / "stdout.txt");
    EXPECT_EQ(run.MbrIntStatus, 0);
    EXPECT_EQ(ReadText(MbrDir / "stdout.txt"), Expected()) << "standard output is that of a run without the line";
    EXPECT_EQ(ListDir(MbrDir.Path(), "out_").size(), 28u);
    // Every drawing is one whole line that ends clearing the rest of its
    // row, and the run ends by clearing it.
    const std::string& terminal = run.MbrStrTerminal;
    EXPECT_NE(terminal.find("\r19/30 maps read, "), std::string::npos) << terminal;
    EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\033[K") << terminal;
    TScreen screen(kColumns);
    screen.Play(terminal);
    EXPECT_EQ(screen.Text(), "") << "nothing stays on the terminal";
}

TEST_F(KorvelProgress, StandardOutputOnTheSameTerminalShowsAsWithoutTheLine) {
    const TPtyRun run = Run({"-j1", "in_", "1", "30", ".asc", "3", "out_", ".asc"}, "");
    EXPECT_EQ(run.MbrIntStatus, 0);
    EXPECT_NE(run.MbrStrTerminal.find("maps read"), std::string::npos);
    // The line stood below the unfinished "Loading map files ..." line,
    // which wraps at 40 columns, and left no trace.
    TScreen screen(kColumns);
    screen.Play(run.MbrStrTerminal);
    EXPECT_EQ(screen.Text(), TScreen::Shown(Expected(), kColumns)) << run.MbrStrTerminal;
}

TEST_F(KorvelProgress, NeverOnATerminalAndAlwaysIntoAFile) {
    // Never: the terminal gets standard output alone.
    std::remove((MbrDir / "in_20.asc").c_str());
    WriteText(MbrDir / "in_20.asc", Map(20));
    const TPtyRun never = RunOnPty(MbrDir.Path(), {"--progress=never", "in_", "1", "30", ".asc", "3", "out_", ".asc"},
                                   "", [](const std::string&, pid_t) {});
    EXPECT_EQ(never.MbrIntStatus, 0);
    std::string crlf;
    for (char c : Expected()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(never.MbrStrTerminal, crlf);

    // Always: the line goes to standard error even when it is a file, and
    // auto leaves such a file empty; standard output is the same each time.
    std::remove((MbrDir / "in_20.asc").c_str());
    ASSERT_EQ(::mkfifo((MbrDir / "in_20.asc").c_str(), 0644), 0);
    // Map 20 is fed once standard error (the file .stderr) shows the line,
    // or, with auto, after a second's pause.
    WriteText(MbrDir / "feed.asc", Map(20));
    const std::string shown = "timeout 30 sh -c 'until grep -q \"19/30 maps read\" .stderr 2>/dev/null; do sleep 0.05; done'";
    for (const char* mode : {"--progress=always", "--progress=auto"}) {
        SCOPED_TRACE(mode);
        const bool always = std::string(mode) == "--progress=always";
        const std::string feed =
            "{ (" + (always ? shown : std::string("sleep 1")) + "; timeout 30 cat feed.asc > in_20.asc) & }";
        const TRunResult run =
            RunKorvel(MbrDir.Path(), {"-j1", mode, "in_", "1", "30", ".asc", "3", "out_", ".asc"}, feed);
        EXPECT_EQ(run.MbrIntStatus, 0);
        EXPECT_EQ(run.MbrStrOut, Expected());
        if (!always) {
            EXPECT_EQ(run.MbrStrErr, "");
            continue;
        }
        EXPECT_NE(run.MbrStrErr.find("\r19/30 maps read, "), std::string::npos) << run.MbrStrErr;
        EXPECT_EQ(run.MbrStrErr.substr(run.MbrStrErr.size() - 4), "\r\033[K");
    }
}

TEST_F(KorvelProgress, NotesOnStandardErrorStandClearOfTheLine) {
    // Map 25 is missing: --missing=nodata reads it as a map without data and
    // says so in a note, written while the line is drawn.
    std::remove((MbrDir / "in_25.asc").c_str());
    const TPtyRun run = Run({"-j1", "--missing=nodata", "in_", "1", "30", ".asc", "3", "out_", ".asc"}, "");
    EXPECT_EQ(run.MbrIntStatus, 0);
    const std::string expected = Expected();
    const std::string note = "korvel: 1 missing input file taken as a map without data: 25\n";
    // The note comes where it comes without the line: after the loading
    // line's numbers.
    const size_t cut = expected.find("\nCalculating");
    TScreen screen(kColumns);
    screen.Play(run.MbrStrTerminal);
    EXPECT_EQ(screen.Text(), TScreen::Shown(expected.substr(0, cut) + note + expected.substr(cut), kColumns))
        << run.MbrStrTerminal;
}

TEST_F(KorvelProgress, AnInterruptedRunClearsTheLine) {
    // Interrupted (Ctrl-C) while it waits for map 20 with the line drawn.
    bool sent = false;
    const TPtyRun run = RunOnPty(MbrDir.Path(), {"-j1", "in_", "1", "30", ".asc", "3", "out_", ".asc"}, "",
                                 [&](const std::string& terminal, pid_t pid) {
                                     if (!sent && terminal.find("19/30 maps read") != std::string::npos) {
                                         sent = true;
                                         ::kill(pid, SIGINT);
                                     }
                                 });
    ASSERT_TRUE(sent) << run.MbrStrTerminal;
    EXPECT_EQ(run.MbrIntStatus, 128 + SIGINT);
    std::string loading = "Loading map files ";
    for (int n = 1; n <= 19; ++n) loading += std::to_string(n) + " ";
    TScreen screen(kColumns);
    screen.Play(run.MbrStrTerminal);
    EXPECT_EQ(screen.Text(), TScreen::Shown(loading, kColumns)) << run.MbrStrTerminal;
    EXPECT_TRUE(ListDir(MbrDir.Path(), ".out_").empty()) << "no temporary left";
    EXPECT_TRUE(ListDir(MbrDir.Path(), "out_").empty());
}

TEST(TProgressLine, SaysHowFarTheRunIsAndFitsTheTerminal) {
    struct Case {
        long long read, maps, written, outputs;
        double seconds;
        int width;
        std::string text;
    } cases[] = {
        {0, 3000, 0, 2994, 0.2, 200, "0/3000 maps read, 0/2994 outputs written, 0%, 0.0 maps/s, --:-- left"},
        {1200, 3000, 1150, 2994, 4.0, 200,
         "1200/3000 maps read, 1150/2994 outputs written, 39%, 300 maps/s, 0:06 left"},
        {3, 3000, 0, 2994, 2.0, 200, "3/3000 maps read, 0/2994 outputs written, 0%, 1.5 maps/s, 1:06:34 left"},
        {10, 10, 8, 8, 1.0, 200, "10/10 maps read, 8/8 outputs written, 100%, 10 maps/s, 0:00 left"},
        {0, 0, 0, 0, 0.0, 200, "0/0 maps read, 0/0 outputs written, 100%, 0.0 maps/s, 0:00 left"},
        {1200, 3000, 1150, 2994, 4.0, 40, "1200/3000 maps read, 1150/2994 outputs "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TProgressLine::Text(c.read, c.maps, c.written, c.outputs, c.seconds, c.width), c.text);
    }
}

}  // namespace
