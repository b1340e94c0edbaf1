#ifndef KORVEL_TESTS_TESTSUPPORT_H
#define KORVEL_TESTS_TESTSUPPORT_H

// Small helpers shared by the tests: scratch folders, whole-file reads and
// writes, running the korvel binary, catching the library's message
// exceptions, and building axes and maps from literal coordinates and cells.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "grid/TAxis.h"
#include "grid/TMap.h"
#include "grid/TPoint.h"

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it at the end.
class TScratchDir {
public:
    TScratchDir() {
        char pattern[] = "/tmp/korvel-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        MbrStrPath = made ? made : "";
    }
    ~TScratchDir() {
        if (!MbrStrPath.empty()) std::system(("rm -rf '" + MbrStrPath + "'").c_str());
    }
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    const std::string& Path() const { return MbrStrPath; }
    std::string operator/(const std::string& name) const { return MbrStrPath + "/" + name; }

private:
    std::string MbrStrPath;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names in a folder, sorted.
inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    FILE* pipe = ::popen(("ls -A '" + dir + "'").c_str(), "r");
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    ::pclose(pipe);
    return names;
}

// Names in a folder that start with prefix, sorted.
inline std::vector<std::string> ListDir(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const std::string& name : ListDir(dir))
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    return names;
}

inline std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Empty when the program that a shell command starts with is installed;
// otherwise what to install, for the test to fail with: tests that run gzip,
// zcat or pigz fail rather than skip when one is missing, so that a machine
// without them never passes for one that tried them.
inline std::string MissingTool(const std::string& command) {
    const std::string tool = command.substr(0, command.find(' '));
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0) return std::string();
    const std::string package = tool == "zcat" ? "gzip" : tool;
    return "this test runs " + tool + ", which is not installed: apt-get install " + package;
}

// Another program, as it were, that cuts each file of `files` (a name and
// the text it holds) to a third and writes the rest of its text back, one
// file after another, over and over, until it goes.
class TCutter {
public:
    explicit TCutter(std::vector<std::pair<std::string, std::string>> files) : MbrVecFiles(std::move(files)) {
        MbrThread = std::thread([this] {
            for (size_t i = 0; !MbrBolStop; i = (i + 1) % MbrVecFiles.size()) {
                const std::string& name = MbrVecFiles[i].first;
                const std::string& text = MbrVecFiles[i].second;
                const off_t third = static_cast<off_t>(text.size() / 3);
                if (::truncate(name.c_str(), third) != 0) return;
                const int fd = ::open(name.c_str(), O_WRONLY);
                if (fd < 0) return;
                const ssize_t written =
                    ::pwrite(fd, text.data() + third, text.size() - static_cast<size_t>(third), third);
                ::close(fd);
                if (written < 0) return;
            }
        });
    }
    ~TCutter() {
        MbrBolStop = true;
        MbrThread.join();
    }
    TCutter(const TCutter&) = delete;
    TCutter& operator=(const TCutter&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> MbrVecFiles;
    std::atomic<bool> MbrBolStop{false};
    std::thread MbrThread;
};

struct TRunResult {
    int MbrIntStatus = -1;
    std::string MbrStrOut;
    std::string MbrStrErr;
};

// How long one run of the binary may take before it counts as hung: far
// beyond any run of the tests, sanitizers included, yet short enough that a
// hang fails its test instead of the whole test run.
const int kRunTimeLimit = 300;

// Runs the built korvel in `dir` with `args`; captures standard output,
// standard error and the exit status. `setup` is shell text run first in the
// same shell (a ulimit, say), and `runner` a command that korvel runs
// under (setpriv, say). A run that outlives kRunTimeLimit is killed
// and fails the test.
inline TRunResult RunKorvel(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& setup = "", const std::string& runner = "") {
    std::string command = "cd " + Quote(dir) + " && " + (setup.empty() ? "" : setup + " && ") +
                          "exec timeout -s KILL " + std::to_string(kRunTimeLimit) + " " +
                          (runner.empty() ? "" : runner + " ") + Quote(KORVEL_BIN);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    command += " >" + Quote(outPath) + " 2>" + Quote(errPath) + " </dev/null";
    TRunResult result;
    const int raw = std::system(command.c_str());
    result.MbrIntStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    if (result.MbrIntStatus == 128 + SIGKILL)
        ADD_FAILURE() << "korvel did not end within " << kRunTimeLimit << " s (a hang?): " << command;
    result.MbrStrOut = ReadText(outPath);
    result.MbrStrErr = ReadText(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

// The message a call throws as `const char*` or std::string; empty when it
// throws nothing. Anything else thrown fails the test by escaping.
inline std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const char* message) {
        return message;
    } catch (const std::string& message) {
        return message;
    }
    return std::string();
}

// The message a call throws as `const char*`, the way the library reports
// errors; `ifNothing` when it throws nothing. Stricter than MessageOf: a
// std::string, like anything else thrown, escapes and fails the test.
template <typename F>
std::string ThrownMessage(F call, const char* ifNothing = "") {
    try {
        call();
    } catch (const char* message) {
        return message;
    }
    return ifNothing;
}

// ThrownMessage that says "(nothing thrown)" when the call returns, so that
// a missing exception never reads as an empty message.
template <typename F>
std::string WhatIsThrown(F call) {
    return ThrownMessage(call, "(nothing thrown)");
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What TAxis::GetIndex throws for an ordinate in no segment, and every lookup
// by coordinates that goes through it.
const char* const kOutOfRange = "Ordinate is out of range in TAxis::GetIndex";

// (x, y) pairs: the points of an axis in order.
using TCoords = std::vector<std::pair<double, double>>;

// An axis grown with AddPoint from (x, y) pairs.
inline std::unique_ptr<TAxis> MakeAxis(double resolution, const TCoords& coords) {
    std::unique_ptr<TAxis> axis(new TAxis(resolution));
    for (const auto& coord : coords) axis->AddPoint(new TPoint(coord.first, coord.second));
    return axis;
}

inline TCoords CoordsOf(const TAxis& axis) {
    TCoords result;
    for (long i = 0; i < axis.GetSize(); ++i) result.emplace_back(axis.GetPoint(i)->GetX(), axis.GetPoint(i)->GetY());
    return result;
}

inline TCoords CoordsOf(const TAxis* axis) { return CoordsOf(*axis); }

// Cell values, row 0 on top.
using Rows = std::vector<std::vector<double>>;

// A map as the grid reader builds it: lower-left corner (xll, yll), square
// cells, row 0 on top; unless told otherwise, cells of 10 from the origin.
inline std::unique_ptr<TMap> MakeMap(const Rows& rows, double cell = 10, double xll = 0, double yll = 0,
                                     double nodata = -9999.0) {
    const long ny = static_cast<long>(rows.size());
    const long nx = ny ? static_cast<long>(rows[0].size()) : 0;
    std::unique_ptr<TMap> map(new TMap(cell, nx, ny));
    map->SetNoDataValue(nodata);
    for (long y = 0; y < ny; ++y)
        for (long x = 0; x < nx; ++x) map->SetPoint(x, y, rows[y][x]);
    TAxis xi(cell), yi(cell);
    for (long i = 0; i <= nx; ++i) xi.AddPoint(new TPoint(xll + cell * i, yll));
    for (long i = 0; i <= ny; ++i) yi.AddPoint(new TPoint(xll, yll + cell * (ny - i)));
    map->SetXAxisInterval(&xi);
    map->SetYAxisInterval(&yi);
    return map;
}

// The cell values of a map, row by row.
inline Rows Cells(const TMap& map) {
    Rows rows(static_cast<size_t>(map.GetYDim()));
    for (long y = 0; y < map.GetYDim(); ++y) rows[y] = map.GetRow(y);
    return rows;
}

// Starts korvel in `dir`; once its output holds `after`, waits `delay` and
// sends `signal` (none when 0); returns the wait status and the output, and
// in *tookMs the time from `after` to the end of the output.
inline std::pair<int, std::string> Interrupt(const std::string& dir, const std::vector<std::string>& args,
                                      const std::string& after, int delayMs, int signal, long* tookMs = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {-1, ""};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(KORVEL_BIN)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(KORVEL_BIN, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    bool sent = false;
    std::chrono::steady_clock::time_point seen;
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        out.append(buffer, static_cast<size_t>(got));
        if (!sent && out.find(after) != std::string::npos) {
            seen = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (signal != 0) ::kill(pid, signal);
            sent = true;
        }
    }
    if (tookMs)
        *tookMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - seen).count());
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {status, out};
}

}  // namespace testsupport

#endif
