#include "driver/TCommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

const char* TCommandLine::Usage() {
    return "Usage: korvel file_prefix start_num end_num file_suffix window_size output_prefix output_suffix [round Y|N]";
}

const char* TCommandLine::Help() {
    static const std::string text = TOptionTable::Help();
    return text.c_str();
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

// A finite number in decimal or exponent notation, blanks around it allowed.
bool TCommandLine::TakeNoData(const std::string& text) {
    const char* start = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*start))) ++start;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    const bool number = end != start && *end == '\0' && (std::isdigit(static_cast<unsigned char>(*start)) ||
                                                          *start == '-' || *start == '+' || *start == '.');
    if (!number || !std::isfinite(value) || (std::isnan(value)))
        return Fail("Invalid --nodata \"" + text + "\": must be a finite number");
    MbrSettings.MbrDblNoData = value;
    return true;
}

bool TCommandLine::Fail(const std::string& message) {
    MbrStrError = message;
    MbrAction = TAction::UsageError;
    return false;
}

// Takes one option; false when the run goes no further (help, version or a
// usage error).
bool TCommandLine::TakeOption(const std::string& arg) {
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const TOptionTable::TOption* option = TOptionTable::Find(arg.size() == 2 ? arg : name);
    if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') option = TOptionTable::Find(arg[1]);
    // A flag takes no value: "--lenient=yes" is no option of the tool.
    if (!option || (!option->MbrPtrForm && arg != option->MbrPtrLong && arg.size() != 2))
        return Fail("Unknown option \"" + arg + "\"");
    if (option->MbrKind == TOptionTable::TKind::Help) {
        MbrAction = TAction::Help;
        return false;
    }
    if (option->MbrKind == TOptionTable::TKind::Version) {
        MbrAction = TAction::Version;
        return false;
    }
    const std::string longName = option->MbrPtrLong;
    if (option->MbrPtrForm && equals == std::string::npos)
        return Fail("Option " + longName + " needs a value, as in " + longName + "=...");
    for (const TOptionTable::TOption* given : MbrVecGiven)
        if (given == option) return Fail("Option " + longName + " is given more than once");
    MbrVecGiven.push_back(option);
    return TakeValue(*option, option->MbrPtrForm ? arg.substr(equals + 1) : std::string());
}

// Checks the value of an option by its kind, and stores it.
bool TCommandLine::TakeValue(const TOptionTable::TOption& option, const std::string& value) {
    const std::string quoted = std::string("Invalid ") + option.MbrPtrLong + " \"" + value + "\": ";
    int number = 0;
    switch (option.MbrKind) {
    case TOptionTable::TKind::Count:
        if (!TakeInteger(option.MbrPtrLong, value.c_str(), number)) return false;
        if (number < option.MbrIntMin) return Fail(quoted + "must be at least " + std::to_string(option.MbrIntMin));
        if (number > option.MbrIntMax) return Fail(quoted + "must be at most " + std::to_string(option.MbrIntMax));
        break;
    case TOptionTable::TKind::Integer:
        if (!TakeInteger(option.MbrPtrLong, value.c_str(), number)) return false;
        if (number < option.MbrIntMin || number > option.MbrIntMax)
            return Fail(quoted + "must be from " + std::to_string(option.MbrIntMin) + " to " +
                        std::to_string(option.MbrIntMax));
        break;
    case TOptionTable::TKind::Choice: {
        bool known = false;
        std::istringstream words(option.MbrPtrChoices);
        for (std::string word; words >> word;) known = known || word == value;
        std::string reason;
        if (!known && (!option.MbrPtrCheck || !option.MbrPtrCheck(value, reason)))
            return Fail(quoted + (reason.empty() ? "must be " + TOptionTable::ChoiceList(option) : reason));
        break;
    }
    case TOptionTable::TKind::Text: {
        // Stored first: what else a text must hold is checked with the
        // positional arguments.
        option.MbrPtrApply(MbrSettings, value, 0);
        if (value.empty()) return Fail(quoted + option.MbrPtrEmpty);
        std::string reason;
        if (option.MbrPtrCheck && !option.MbrPtrCheck(value, reason)) return Fail(quoted + reason);
        return true;
    }
    default:
        break;
    }
    option.MbrPtrApply(MbrSettings, value, number);
    return true;
}

// Checks --weights against the statistic and the window once both are known,
// and makes the triangular weights; false after a usage error.
bool TCommandLine::TakeWeights() {
    const std::string& given = MbrSettings.MbrStrWeights;
    std::vector<double>& weights = MbrSettings.MbrStatisticOptions.MbrVecWeights;
    if (given.empty()) return true;
    if (MbrSettings.MbrStatistic != TStatistic::Mean && MbrSettings.MbrStatistic != TStatistic::Sum)
        return Fail("Option --weights applies to --stat=mean and --stat=sum only");
    // A window of 1 or less is refused by the run itself, after the series is
    // read, as for --min-valid.
    if (MbrSettings.MbrIntWindow < 2) {
        weights.clear();
        return true;
    }
    const size_t window = static_cast<size_t>(MbrSettings.MbrIntWindow);
    if (given == "triangular") {
        weights = TStatisticOptions::Triangular(window);
        return true;
    }
    if (weights.size() != window)
        return Fail("Invalid --weights \"" + given + "\": must hold window_size " + std::to_string(window) +
                    " numbers, not " + std::to_string(weights.size()));
    return true;
}

namespace {

// A whole number of decimal digits alone, no sign or blank; values beyond
// 2^40 are taken as 2^40, which every range check refuses.
bool TakeDigits(const std::string& text, long long& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = std::min(value * 10 + (c - '0'), 1LL << 40);
    }
    return true;
}

// Whether two names are one existing file (another path to it, a link).
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

// --shard=K/N: two whole numbers with 1 <= K <= N, N within int.
bool TCommandLine::TakeShard() {
    const std::string& text = MbrSettings.MbrStrShard;
    const std::string quoted = "Invalid --shard \"" + text + "\": ";
    const size_t slash = text.find('/');
    long long k = 0, n = 0;
    if (slash == std::string::npos || !TakeDigits(text.substr(0, slash), k) || !TakeDigits(text.substr(slash + 1), n))
        return Fail(quoted + "must be K/N, two whole numbers with 1 <= K <= N, as in 3/8");
    if (n < 1) return Fail(quoted + "N must be at least 1");
    if (n > INT_MAX) return Fail(quoted + "N must be at most " + std::to_string(INT_MAX));
    if (k < 1 || k > n) return Fail(quoted + "K must be from 1 to " + std::to_string(n));
    MbrSettings.MbrLngShard = k;
    MbrSettings.MbrLngShards = n;
    return true;
}

// Shards read maps that their neighbours write outputs over when the outputs
// replace the inputs, and would take some of those outputs for inputs: a
// shard of several may not write over an input of the series.
bool TCommandLine::CheckShardOutputs() {
    if (MbrSettings.MbrLngShards < 2 || MbrSettings.FirstWindow() == MbrSettings.EndWindow()) return true;
    // Outputs and inputs of one number share their names but for the
    // prefixes and suffixes, so that when one output reaches the input of
    // its number, every output does: the first and the last window tell.
    for (long long k : {MbrSettings.FirstWindow(), MbrSettings.EndWindow() - 1}) {
        const std::string output = MbrSettings.OutputName(k);
        const std::string input = MbrSettings.InputName(MbrSettings.OutputStep(k));
        if (output == input || SameFile(output, input))
            return Fail("Option --shard cannot be used when the outputs replace the inputs: " + output +
                        " is an input file of the series, which other shards read");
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
        // A short option with a value takes the next word ("-j 4") or the
        // rest of its own ("-j4").
        const TOptionTable::TOption* brief = arg[1] != '-' ? TOptionTable::Find(arg[1]) : nullptr;
        if (brief && brief->MbrPtrForm) {
            std::string value;
            if (arg.size() > 2) {
                value = arg.substr(2);
            } else if (i + 1 == argc) {
                Fail(std::string("Option ") + arg + " needs a value, as in " + arg + " " + brief->MbrPtrExample);
                return;
            } else {
                value = argv[++i];
            }
            if (!TakeOption(std::string(brief->MbrPtrLong) + "=" + value)) return;
            continue;
        }
        if (!TakeOption(arg)) return;
    }
    if (!MbrSettings.MbrStrShard.empty() && !TakeShard()) return;
    if (args.size() < 7) {
        MbrAction = TAction::UsageError;
        return;
    }
    if (!MbrSettings.MbrStrNoData.empty() && !TakeNoData(MbrSettings.MbrStrNoData)) return;
    MbrSettings.MbrStrFilePrefix = args[0];
    if (!MbrSettings.MbrStrDates.empty()) {
        if (MbrSettings.MbrIntWidth > 0) {
            Fail("Options --dates and --width cannot be used together");
            return;
        }
        std::string error;
        if (!TSeriesNumbering::Dates(MbrSettings.MbrStrDates, args[1], args[2], MbrSettings.MbrNumbering, error,
                                     MbrSettings.MbrIntStep)) {
            Fail(error);
            return;
        }
    } else {
        if (!TakeInteger("start_num", args[1].c_str(), MbrSettings.MbrIntStart)) return;
        if (!TakeInteger("end_num", args[2].c_str(), MbrSettings.MbrIntEnd)) return;
        MbrSettings.MbrNumbering = TSeriesNumbering::Integers(MbrSettings.MbrIntStart, MbrSettings.MbrIntEnd,
                                                              MbrSettings.MbrIntWidth, MbrSettings.MbrIntStep);
    }
    MbrSettings.MbrStrFileSuffix = args[3];
    if (!TakeInteger("window_size", args[4].c_str(), MbrSettings.MbrIntWindow)) return;
    MbrSettings.MbrStrOutputPrefix = args[5];
    MbrSettings.MbrStrOutputSuffix = args[6];
    MbrSettings.MbrBolRound = args.size() == 8 && args[7][0] == 'Y';
    // A window of 1 or less is refused by the run itself, after the series is
    // read; --min-valid is only weighed against a window that can be run.
    if (MbrSettings.MbrIntMinValid > 0 && MbrSettings.MbrIntWindow >= 2 && MbrSettings.MbrIntMinValid > MbrSettings.MbrIntWindow) {
        Fail("Invalid --min-valid \"" + std::to_string(MbrSettings.MbrIntMinValid) + "\": must not exceed window_size " +
             std::to_string(MbrSettings.MbrIntWindow));
        return;
    }
    if (MbrSettings.MbrBolCircular && MbrSettings.MbrEdges != TRunSettings::TEdges::None) {
        Fail("Options --edges and --circular cannot be used together");
        return;
    }
    // A circular window takes each map once at most.
    if (MbrSettings.MbrBolCircular && MbrSettings.MbrIntWindow >= 2 && MbrSettings.MbrIntWindow > MbrSettings.Maps()) {
        const long long maps = MbrSettings.Maps();
        Fail("Invalid --circular: window_size " + std::to_string(MbrSettings.MbrIntWindow) + " exceeds the " +
             std::to_string(maps) + (maps == 1 ? " map" : " maps") + " of the series");
        return;
    }
    if (!TakeWeights()) return;
    if (args.size() == 8 && !MbrSettings.MbrBolRound && LooksLikeYes(args[7]))
        MbrVecNotes.push_back("korvel: not rounding: the round flag '" + args[7] +
                              "' does not start with a capital Y (write Y to round)");
    if (!CheckShardOutputs()) return;
    for (size_t i = 8; i < args.size(); ++i) MbrVecNotes.push_back("korvel: ignoring extra argument '" + args[i] + "'");
    if (args.size() > 8 && args[7][0] == 'Y')
        MbrVecNotes.push_back("korvel: not rounding: the round flag '" + args[7] +
                              "' counts only as the last of eight arguments");
}

