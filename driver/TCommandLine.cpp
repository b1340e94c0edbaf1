#include "driver/TCommandLine.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

const char* TCommandLine::Usage() {
    return "Usage: korvel file_prefix start_num end_num file_suffix window_size output_prefix output_suffix [round Y|N]";
}

const char* TCommandLine::Help() {
    return "Usage: korvel file_prefix start_num end_num file_suffix window_size output_prefix output_suffix [round Y|N]\n"
           "Options may stand anywhere among the arguments; \"--\" ends them, so that a\n"
           "prefix may start with a dash:\n"
           "  --stat=NAME      statistic of each window cell: mean (default), sum, min, max,\n"
           "                   range, count, median, var or std\n"
           "  --min-valid=K    compute a cell over the maps holding data there when at least\n"
           "                   K do, -9999 otherwise (1 to window_size; default window_size)\n"
           "  --align=WHERE    number each output after the middle (default), first or last\n"
           "                   map of its window\n"
           "  --digits=N       significant digits of the written values, 1 to 17 (default 6)\n"
           "  -j N, --jobs=N   threads to use, 1 to 1024 (default: one per hardware thread)\n"
           "  --width=N        zero-pad every number (file names, progress) to N digits, 1 to\n"
           "                   18: --width=3 reads rain_001.asc, rain_002.asc, ...\n"
           "  --dates=FORMAT   start_num and end_num are dates in FORMAT, which holds %Y and\n"
           "                   maybe %m, %d, %j (day of year) and %%; the series steps by a\n"
           "                   day (with %d or %j), a month (with %m) or a year:\n"
           "                   --dates=%Y%m%d pr_ 20231225 20240305 .asc ...\n"
           "  --missing=nodata an input file that does not exist is a map without data on\n"
           "                   the grid of the first input that exists (a line on\n"
           "                   standard error lists them)\n"
           "  --lenient        also read the grid variants other writers produce: keywords\n"
           "                   in any letter case and order, xllcenter/yllcenter, dx/dy, no\n"
           "                   NODATA_value (-9999), nan cells, decimal commas; the results\n"
           "                   are written in the strict format all the same\n"
           "  --projection=FILE  the text of FILE becomes the projection file of every\n"
           "                   output whose window has none (for series without .prj files)\n"
           "  --progress=WHEN  the live progress line on standard error: auto (default:\n"
           "                   when it is a terminal), always or never\n"
           "  -h, --help       print this text and exit\n"
           "  --version        print the version and exit\n"
           "\n"
           "An input whose content is gzip is decompressed whatever its name; an output\n"
           "whose name ends in .gz is written gzip-compressed. Each output gets the\n"
           "projection file (its name with .prj for its extension) of the first map of\n"
           "its window that has one, else the --projection file; maps of one window with\n"
           "different projections stop the run, maps that share no window get a note.\n"
           "\n"
           "Standard output holds the three progress lines and the message of an error\n"
           "that stops the run, nothing else; standard error holds notes and, on a\n"
           "terminal, the live progress line.\n"
           "\n"
           "Exit status: 0 the run completed (also --help and --version); 1 the run\n"
           "stopped at an error, or standard output could not be written; 2 the command\n"
           "line is wrong, and no file is read. SIGINT, SIGTERM and SIGHUP end the run\n"
           "by the same signal, leaving no temporary file.";
}

// Optional leading blanks, an optional sign and decimal digits, within int.
bool TCommandLine::TakeInteger(const char* name, const char* text, int& value) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* sign = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = std::isdigit(static_cast<unsigned char>(*p)) != 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (digits && *p == '\0') {
        errno = 0;
        const long long parsed = std::strtoll(sign, nullptr, 10);
        if (errno == 0 && parsed >= INT_MIN && parsed <= INT_MAX) {
            value = static_cast<int>(parsed);
            return true;
        }
        MbrStrError = std::string("Invalid ") + name + " \"" + text + "\": out of range";
    } else {
        MbrStrError = std::string("Invalid ") + name + " \"" + text + "\": not an integer";
    }
    MbrAction = TAction::UsageError;
    return false;
}

bool TCommandLine::Fail(const std::string& message) {
    MbrStrError = message;
    MbrAction = TAction::UsageError;
    return false;
}

// Takes one option; false when the run goes no further (help, version or a
// usage error).
bool TCommandLine::TakeOption(const std::string& arg) {
    if (arg == "--help" || arg == "-h") {
        MbrAction = TAction::Help;
        return false;
    }
    if (arg == "--version") {
        MbrAction = TAction::Version;
        return false;
    }
    if (arg == "--lenient") {
        if (MbrBolLenient) return Fail("Option --lenient is given more than once");
        MbrBolLenient = true;
        return true;
    }
    static const char* const kValued[] = {"--jobs",  "--stat",  "--min-valid", "--align",
                                          "--digits", "--width", "--dates",     "--missing",
                                          "--progress", "--projection"};
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    bool known = false;
    for (const char* option : kValued) known = known || name == option;
    if (!known) return Fail("Unknown option \"" + arg + "\"");
    if (equals == std::string::npos) return Fail("Option " + name + " needs a value, as in " + name + "=...");
    for (const std::string& given : MbrVecGiven)
        if (given == name) return Fail("Option " + name + " is given more than once");
    MbrVecGiven.push_back(name);
    const std::string value = arg.substr(equals + 1);
    const std::string quoted = " \"" + value + "\": ";
    if (name == "--jobs") {
        if (!TakeInteger("--jobs", value.c_str(), MbrIntJobs)) return false;
        if (MbrIntJobs < 1) return Fail("Invalid --jobs" + quoted + "must be at least 1");
        if (MbrIntJobs > kMaxJobs)
            return Fail("Invalid --jobs" + quoted + "must be at most " + std::to_string(kMaxJobs));
    } else if (name == "--stat") {
        if (!TWindowStatistics::FromName(value, MbrStatistic))
            return Fail("Invalid --stat" + quoted + "must be mean, sum, min, max, range, count, median, var or std");
    } else if (name == "--min-valid") {
        if (!TakeInteger("--min-valid", value.c_str(), MbrIntMinValid)) return false;
        if (MbrIntMinValid < 1) return Fail("Invalid --min-valid" + quoted + "must be at least 1");
    } else if (name == "--align") {
        if (value == "middle") MbrAlign = TAlign::Middle;
        else if (value == "first") MbrAlign = TAlign::First;
        else if (value == "last") MbrAlign = TAlign::Last;
        else return Fail("Invalid --align" + quoted + "must be middle, first or last");
    } else if (name == "--digits") {
        if (!TakeInteger("--digits", value.c_str(), MbrIntDigits)) return false;
        if (MbrIntDigits < 1 || MbrIntDigits > 17) return Fail("Invalid --digits" + quoted + "must be from 1 to 17");
    } else if (name == "--width") {
        if (!TakeInteger("--width", value.c_str(), MbrIntWidth)) return false;
        if (MbrIntWidth < 1 || MbrIntWidth > 18) return Fail("Invalid --width" + quoted + "must be from 1 to 18");
    } else if (name == "--dates") {
        MbrStrDates = value;
        if (value.empty()) return Fail("Invalid --dates" + quoted + "must hold %Y");
    } else if (name == "--progress") {
        if (value == "auto") MbrProgress = TProgressLine::TMode::Auto;
        else if (value == "always") MbrProgress = TProgressLine::TMode::Always;
        else if (value == "never") MbrProgress = TProgressLine::TMode::Never;
        else return Fail("Invalid --progress" + quoted + "must be auto, always or never");
    } else if (name == "--projection") {
        if (value.empty()) return Fail("Invalid --projection" + quoted + "must name a file");
        MbrStrProjection = value;
    } else {
        if (value != "nodata") return Fail("Invalid --missing" + quoted + "must be nodata");
        MbrBolMissingNoData = true;
    }
    return true;
}

namespace {

// Whether an argument is an option: "--name", "--name=value", "-h", "-j",
// "-jN". A lone "-" and a negative number ("-1") are positional, and so is
// everything after "--".
bool IsOption(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    return !std::isdigit(static_cast<unsigned char>(arg[1]));
}

// An eighth argument that reads as yes but does not start with a capital Y,
// which rounding needs.
bool LooksLikeYes(const std::string& arg) {
    std::string word;
    for (char c : arg) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (!word.empty() && word[0] == 'y') || word == "true" || word == "on" || word == "1";
}

}  // namespace

TCommandLine::TCommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (!options || !IsOption(arg)) {
            args.push_back(arg);
            continue;
        }
        if (arg == "-j") {
            if (i + 1 == argc) {
                Fail("Option -j needs a value, as in -j 4");
                return;
            }
            if (!TakeOption("--jobs=" + std::string(argv[++i]))) return;
            continue;
        }
        if (arg.compare(0, 2, "-j") == 0) {
            if (!TakeOption("--jobs=" + arg.substr(2))) return;
            continue;
        }
        if (!TakeOption(arg)) return;
    }
    if (args.size() < 7) {
        MbrAction = TAction::UsageError;
        return;
    }
    MbrStrFilePrefix = args[0];
    if (!MbrStrDates.empty()) {
        if (MbrIntWidth > 0) {
            Fail("Options --dates and --width cannot be used together");
            return;
        }
        std::string error;
        if (!TSeriesNumbering::Dates(MbrStrDates, args[1], args[2], MbrNumbering, error)) {
            Fail(error);
            return;
        }
    } else {
        if (!TakeInteger("start_num", args[1].c_str(), MbrIntStart)) return;
        if (!TakeInteger("end_num", args[2].c_str(), MbrIntEnd)) return;
        MbrNumbering = TSeriesNumbering::Integers(MbrIntStart, MbrIntEnd, MbrIntWidth);
    }
    MbrStrFileSuffix = args[3];
    if (!TakeInteger("window_size", args[4].c_str(), MbrIntWindow)) return;
    MbrStrOutputPrefix = args[5];
    MbrStrOutputSuffix = args[6];
    MbrBolRound = args.size() == 8 && args[7][0] == 'Y';
    // A window of 1 or less is refused by the run itself, after the series is
    // read; --min-valid is only weighed against a window that can be run.
    if (MbrIntMinValid > 0 && MbrIntWindow >= 2 && MbrIntMinValid > MbrIntWindow) {
        Fail("Invalid --min-valid \"" + std::to_string(MbrIntMinValid) + "\": must not exceed window_size " +
             std::to_string(MbrIntWindow));
        return;
    }
    if (args.size() == 8 && !MbrBolRound && LooksLikeYes(args[7]))
        MbrVecNotes.push_back("korvel: not rounding: the round flag '" + args[7] +
                              "' does not start with a capital Y (write Y to round)");
    for (size_t i = 8; i < args.size(); ++i) MbrVecNotes.push_back("korvel: ignoring extra argument '" + args[i] + "'");
    if (args.size() > 8 && args[7][0] == 'Y')
        MbrVecNotes.push_back("korvel: not rounding: the round flag '" + args[7] +
                              "' counts only as the last of eight arguments");
}

long long TCommandLine::OutputOffset() const {
    switch (MbrAlign) {
    case TAlign::First:
        return 0;
    case TAlign::Last:
        return static_cast<long long>(MbrIntWindow) - 1;
    case TAlign::Middle:
        break;
    }
    return CentreOffset();
}

std::string TCommandLine::InputName(long long step) const {
    return MbrStrFilePrefix + StepText(step) + MbrStrFileSuffix;
}

std::string TCommandLine::OutputName(long long step) const {
    return MbrStrOutputPrefix + StepText(step) + MbrStrOutputSuffix;
}
