/*
 * Holds the one table of command-line options and derives every text that describes them: the
 * --help text, the man page entries and the shell completion functions. Splice puts generated text
 * between two marker lines of an existing file. Each entry carries its names, kind, value form and
 * bounds, choices, help and man text, completion words, an apply function that writes the value
 * into TRunSettings, and an optional check that validates the text with a reason. Find looks
 * entries up by long or short name. The table order is the order of every listing built here.
 */
#include "driver/TOptionTable.h"

#include <climits>
#include <sstream>

#include "driver/TMemoryBudget.h"

namespace {

using TKind = TOptionTable::TKind;
using TCompletion = TOptionTable::TCompletion;

// --stat: a percentile, pP, besides the named statistics.
bool CheckStatistic(const std::string& value, std::string& reason) {
    double percentile = 0.0;
    // True only for a text that ParsePercentile accepts; a named statistic such as mean returns
    // false here.
    if (TStatisticOptions::ParsePercentile(value, percentile)) return true;
    // The reason is set only for a text that starts with p and has more after it, as in "p101" or
    // "pabc"; other failures leave the caller's reason untouched.
    if (value.size() > 1 && value[0] == 'p') reason = "a percentile is p and a number from 0 to 100, as in p90 or p2.5";
    return false;
}

// --weights: triangular, or a list of numbers, none negative and not all 0;
// its length is weighed against the window with the positional arguments.
bool CheckWeights(const std::string& value, std::string& reason) {
    // triangular needs no list and is accepted before any parsing.
    if (value == "triangular") return true;
    std::vector<double> weights;
    // ParseWeights supplies its own reason for a malformed list.
    if (!TStatisticOptions::ParseWeights(value, weights, reason)) return false;
    // One positive weight is enough: "0,0,0" fails and "0,1,0" passes. The list's length is not
    // weighed here.
    for (double weight : weights)
        if (weight > 0.0) return true;
    reason = "the weights must not all be 0";
    return false;
}

// The options in the order --help, the man page and the completion list
// them. See docs/options.md for what each field is and how to add one.
const std::vector<TOptionTable::TOption> kOptions = {
    {"--stat", 0, TKind::Choice, "NAME", 0, 0, "mean sum min max range count median var std", nullptr, nullptr,
     "statistic of each window cell: mean (default), sum, min, max,\n"
     "range, count, median, var, std, or pP, the P-th percentile\n"
     "(P from 0 to 100, as in p90 or p2.5): with the n values\n"
     "sorted, x[h] for h = (n - 1) * P / 100, interpolated\n"
     "between x[floor h] and x[floor h + 1] (numpy's default)",
     R"(The statistic of each window cell, over the values of the maps that hold
data there:
.B mean
(the default),
.BR sum ,
.BR min ,
.BR max ,
.B range
(max \- min),
.B count
(how many maps hold data),
.B median
(the mean of the two middle values for an even count),
.B var
(population variance),
.B std
(its square root), or
.BI p P\fR,
the
.IR P th
percentile, with
.I P
from 0 to 100 and decimals allowed
.RB ( p90 ,
.BR p2.5 ,
.BR p99.9 ).
With the
.I n
values sorted,
.IR x [0]
<= ... <=
.IR x [ n "\-1],"
and
.I h
= (\fIn\fR \- 1) \(mu \fIP\fR / 100, the percentile is
.IR x [ h ]
when
.I h
is whole, and otherwise the value a fraction
.I h
\- floor(\fIh\fR) of the way from
.IR x [floor( h )]
to
.IR x [floor( h ")+1]:"
the default definition of numpy's
.B percentile
and R's
.B quantile
(type 7).
.B p0
writes what
.B min
writes,
.B p50
what
.B median
and
.B p100
what
.BR max .)",
     TCompletion::Words, "mean sum min max range count median var std p10 p90",
     [](TRunSettings& settings, const std::string& value, int) {
         // FromName fills both the statistic and the percentile field from the one text, so "p90"
         // sets both at once.
         TWindowStatistics::FromName(value, settings.MbrStatistic, settings.MbrStatisticOptions.MbrDblPercentile);
     },
     CheckStatistic},
    {"--weights", 0, TKind::Text, "LIST", 0, 0, nullptr, "a weight is empty", nullptr,
     "weigh the maps of each window for --stat=mean or sum: LIST is\n"
     "window_size numbers >= 0, not all 0, the first for the first\n"
     "map (or triangular: 1,2,..,2,1); mean = sum(w*v) / sum(w)\n"
     "over the maps holding data, sum = sum(w*v)",
     R"(Weigh the maps of each window, for
.B \-\-stat=mean
(the default) and
.BR \-\-stat=sum .
.I LIST
is
.I window_size
comma\-separated numbers, none negative and not all 0, the first for the
first map of the window;
.B triangular
is 1, 2, ..., 2, 1, rising by one to the middle (1,2,3,2,1 for a window of
5, 1,2,2,1 for 4).
Over the maps that hold data in a cell, the weighted sum is the sum of
.IR w_i " \(mu " v_i ,
each product rounded and added in series order, and the weighted mean is
that sum divided by the sum of their
.IR w_i ,
also added in series order; a mean whose maps holding data all weigh 0 is
a cell without data.
.B \-\-min\-valid
still counts maps, whatever their weights.
The weights follow the maps of the window in window order: a window across
the end of a
.B \-\-circular
series takes them as its maps, and a window that
.B \-\-edges=partial
clips weighs the maps it keeps with their own weights and leaves out those
of the maps outside the series.
Weights with any other statistic, or a list of another length, are refused.)",
     TCompletion::Words, "triangular",
     [](TRunSettings& settings, const std::string& value, int) {
         // The raw text is kept; the parsed list is cleared and stays empty for triangular, so
         // only MbrStrWeights tells triangular apart from a list.
         settings.MbrStrWeights = value;
         std::string reason;
         settings.MbrStatisticOptions.MbrVecWeights.clear();
         if (value != "triangular")
             TStatisticOptions::ParseWeights(value, settings.MbrStatisticOptions.MbrVecWeights, reason);
     },
     CheckWeights},
    {"--min-valid", 0, TKind::Count, "K", 1, INT_MAX, nullptr, nullptr, nullptr,
     "compute a cell over the maps holding data there when at least\n"
     "K do, -9999 otherwise (1 to window_size; default window_size)",
     R"(Compute a cell over the maps that hold data there when at least
.I K
of them do, and write \-9999 otherwise.
.I K
is from 1 to
.IR window_size ;
the default is
.IR window_size .
.B \-\-min\-valid=1
takes whatever the window has.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int number) { settings.MbrIntMinValid = number; }, nullptr},
    {"--align", 0, TKind::Choice, "WHERE", 0, 0, "middle first last", nullptr, nullptr,
     "number each output after the middle (default), first or last\n"
     "map of its window",
     R"(Number each output after the
.B middle
map of its window (the default), the
.B first
or the
.B last
one.)",
     TCompletion::Words, nullptr,
     [](TRunSettings& settings, const std::string& value, int) {
         // Anything but first or last becomes Middle, the default the help text names.
         settings.MbrAlign = value == "first"  ? TRunSettings::TAlign::First
                             : value == "last" ? TRunSettings::TAlign::Last
                                               : TRunSettings::TAlign::Middle;
     }, nullptr},
    {"--edges", 0, TKind::Choice, "MODE", 0, 0, "nodata partial", nullptr, nullptr,
     "give every map an output, numbered after it; a window that\n"
     "runs past an end of the series is no data (nodata) or the\n"
     "statistic of its maps inside the series (partial):\n"
     "--edges=partial pr_ 1 365 .asc 31 sm_ .asc keeps the edges",
     R"(Give every map of the series an output, numbered after it
.RB ( \-\-width
and
.B \-\-dates
as ever): its window is the
.I window_size
maps that
.B \-\-align
places around it.
A window inside the series gives what it always gives.
A window that runs past either end gives, with
.BR nodata ,
a map without data on the grid of its map, and with
.BR partial ,
the statistic of the maps of the window that lie inside the series; a cell
then needs data in all of them, or in
.I K
with
.BI \-\-min\-valid= K\fR.
.I window_size
may be longer than the series.
.B \-\-edges=partial pr_ 1 365 .asc 31 sm_ .asc
smooths a year of daily maps over 31 days into 365 outputs.
Not with
.BR \-\-circular .)",
     TCompletion::Words, nullptr,
     [](TRunSettings& settings, const std::string& value, int) {
         // With only two choices, anything but nodata becomes Partial.
         settings.MbrEdges = value == "nodata" ? TRunSettings::TEdges::NoData : TRunSettings::TEdges::Partial;
     }, nullptr},
    {"--circular", 0, TKind::Flag, nullptr, 0, 0, nullptr, nullptr, nullptr,
     "the series is a cycle (after end_num comes start_num) and\n"
     "every map gets an output; windows across the end take the\n"
     "last maps, then the first: --circular --dates=%Y-%j clim_\n"
     "2000-001 2000-366 .asc 31 sm_ .asc smooths December into\n"
     "January",
     R"(The series is a cycle: the map after
.I end_num
is
.IR start_num .
Every map gets an output, numbered after it as
.B \-\-align
places it in its window, and a window that runs across the end of the series
takes its last maps, then its first, in that order.
.I window_size
may not exceed the number of maps.
.B \-\-circular \-\-dates=%Y\-%j clim_ 2000\-001 2000\-366 .asc 31 sm_ .asc
smooths a day\-of\-year climatology over 31 days across the year end.
The first
.I window_size
\- 1 maps are read a second time, after the last.
Not with
.BR \-\-edges .)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int) { settings.MbrBolCircular = true; }, nullptr},
    {"--digits", 0, TKind::Integer, "N", 1, 17, nullptr, nullptr, nullptr,
     "significant digits of the written values, 1 to 17 (default 6)",
     R"(Write the cell values with
.I N
significant digits, as printf
.BI %. N g
does, from 1 to 17; the default is 6.
.B \-\-digits=17
writes every value so that it reads back exactly.
No\-data cells are written \-9999 at any precision.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int number) { settings.MbrIntDigits = number; }, nullptr},
    {"--memory", 0, TKind::Text, "SIZE", 0, 0, nullptr, "must be a number of bytes, as in 512M", nullptr,
     "the memory the run may take, in bytes with an optional K, M,\n"
     "G or T suffix (powers of 1024); maps too large for it are\n"
     "read and computed in bands of rows (default: half of the\n"
     "memory, or of the cgroup's limit where one is set)",
     R"(The memory the run may take:
.I SIZE
bytes, with an optional
.BR K ", " M ", " G " or " T
suffix (powers of 1024).
When the maps of the windows being computed do not fit in it, the grid is
read and computed in bands of rows, each band reading the next rows of every
input where the last band stopped, and the outputs' rows kept in a hidden
file beside the outputs until the last band; the outputs are the same.
The default is half of the physical memory, or of the limit of the
process's cgroup (as in a Slurm job) where that is lower.
A budget that cannot hold one row of every map a window needs is refused
with the smallest that can.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string& value, int) {
         // The text is kept for Refusal's message, and the parsed bytes go to MbrLngMemory. The
         // check below runs the same Parse for its reason, so the reason here is discarded.
         settings.MbrStrMemory = value;
         std::string reason;
         TMemoryBudget::Parse(value, settings.MbrLngMemory, reason);
     },
     [](const std::string& value, std::string& reason) {
         // Parses into a local count so that checking a value leaves the settings untouched.
         unsigned long long bytes = 0;
         return TMemoryBudget::Parse(value, bytes, reason);
     }},
    {"--jobs", 'j', TKind::Count, "N", 1, TRunSettings::kMaxJobs, nullptr, nullptr, "4",
     "threads to use, 1 to 1024 (default: one per hardware thread)",
     R"(Use
.I N
threads, from 1 to 1024; the default is one per hardware thread.
.BI \-j N
is the same.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int number) { settings.MbrIntJobs = number; }, nullptr},
    {"--width", 0, TKind::Integer, "N", 1, 18, nullptr, nullptr, nullptr,
     "zero-pad every number (file names, progress) to N digits, 1 to\n"
     "18: --width=3 reads rain_001.asc, rain_002.asc, ...",
     R"(Zero\-pad every number, in the input names, the output names and the
progress lines alike, to at least
.I N
digits (1 to 18), as printf
.BI %0 N d
writes it:
.B \-\-width=3 rain_ 1 30 .asc 7 avg_ .asc
reads
.BR rain_001.asc " .. " rain_030.asc
and writes
.BR avg_004.asc " .. " avg_027.asc .)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int number) { settings.MbrIntWidth = number; }, nullptr},
    {"--dates", 0, TKind::Text, "FORMAT", 0, 0, nullptr, "must hold %Y", nullptr,
     "start_num and end_num are dates in FORMAT, which holds %Y and\n"
     "maybe %m, %d, %j (day of year) and %%; the series steps by a\n"
     "day (with %d or %j), a month (with %m) or a year:\n"
     "--dates=%Y%m%d pr_ 20231225 20240305 .asc ...",
     R"(.I start_num
and
.I end_num
are dates written in
.IR FORMAT ,
and the series steps through the calendar (proleptic Gregorian, with leap
years).
.I FORMAT
holds
.B %Y
(four\-digit year, required) and maybe
.B %m
(two\-digit month),
.B %d
(two\-digit day, with
.BR %m ),
.B %j
(three\-digit day of the year, without
.B %m
or
.BR %d )
and
.BR %% ;
any other character stands for itself.
The step is a day when
.I FORMAT
has
.B %d
or
.BR %j ,
else a month when it has
.BR %m ,
else a year.
Every number, in names and progress lines, is the date in
.IR FORMAT ;
an output carries the date of the map its number would be.
A text that is no valid date in
.I FORMAT
(20230229), an end before the start, or a
.I FORMAT
without
.B %Y
is refused with status 2.
Not with
.BR \-\-width .)",
     TCompletion::Words, "%Y%m%d %Y-%m-%d %Y%m %Y %Y%j",
     [](TRunSettings& settings, const std::string& value, int) { settings.MbrStrDates = value; }, nullptr},
    {"--step", 0, TKind::Count, "N", 1, INT_MAX, nullptr, nullptr, nullptr,
     "the series takes every N-th number from start_num (N days,\n"
     "months or years with --dates); with %j each year restarts at\n"
     "day 1: --step=16 --dates=%Y%j MOD13_ 2020001 2021353 .asc ...",
     R"(The series is
.IR start_num ,
.I start_num
+
.IR N ,
\&... up to the last of them not after
.IR end_num ;
the files in between are never read.
With
.BR \-\-dates ,
.I N
days, months or years, as
.I FORMAT
steps; with
.B %j
the days of each year are 1, 1 +
.IR N ,
1 + 2\fIN\fR, ... and the next year starts again at day 1, as 8\- and
16\-day composites are numbered (and
.I start_num
must be one of those days):
.B \-\-step=16 \-\-dates=%Y%j MOD13_ 2020001 2021353 .asc 3 s_ .asc
reads MOD13_2020001.asc, MOD13_2020017.asc, ..., MOD13_2020353.asc,
then MOD13_2021001.asc and on.
Outputs carry the number or date of the map that
.B \-\-align
names.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int number) { settings.MbrIntStep = number; }, nullptr},
    {"--nodata", 0, TKind::Text, "VALUE", 0, 0, nullptr, "must be a finite number", nullptr,
     "the no-data value the outputs declare and write in cells\n"
     "without data (default -9999)",
     R"(The no\-data value that the outputs declare and write in the cells
without data, a finite number; the default is \-9999.
A computed value that equals it, or is written as the same text, reads
back as no data: the run counts such cells and names the first output
that has one in a line on standard error.
.B \-\-nodata=\-3.4e38
keeps a statistic of \-9999 as data.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string& value, int) { settings.MbrStrNoData = value; }, nullptr},
    {"--missing", 0, TKind::Choice, "nodata", 0, 0, "nodata", nullptr, nullptr,
     "an input file that does not exist is a map without data on\n"
     "the grid of the first input that exists (a line on\n"
     "standard error lists them)",
     R"(An input file that does not exist is taken as a map that holds no data in
any cell, on the grid of the first input that exists; its number is printed
as any other's, and one line on standard error lists the missing numbers.
Any other failure to open a file is still an error, and so is a series of
which no file exists.)",
     TCompletion::Words, nullptr,
     [](TRunSettings& settings, const std::string&, int) { settings.MbrBolMissingNoData = true; }, nullptr},
    {"--lenient", 0, TKind::Flag, nullptr, 0, 0, nullptr, nullptr, nullptr,
     "also read the grid variants other writers produce: keywords\n"
     "in any letter case and order, xllcenter/yllcenter, dx/dy, no\n"
     "NODATA_value (-9999), nan cells, decimal commas; the results\n"
     "are written in the strict format all the same",
     R"(Also read the grid variants that other writers produce (see
.BR FILES );
the outputs are written in the strict format all the same.)",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string&, int) { settings.MbrBolLenient = true; }, nullptr},
    {"--shard", 0, TKind::Text, "K/N", 0, 0, nullptr, "must be K/N, two whole numbers with 1 <= K <= N, as in 3/8",
     nullptr,
     "compute only shard K of N (1 <= K <= N), the K-th of N\n"
     "near-equal runs of consecutive windows, reading only the maps\n"
     "they take; shards 1 to N together write what one run writes",
     R"(Compute only shard
.I K
of
.I N
(1 \(<=
.I K
\(<=
.IR N ):
of the
.I W
windows of the series (its outputs, one a map with
.B \-\-edges
or
.BR \-\-circular ),
counted from 0 in output order, the windows
floor((\fIK\fR\-1)\fIW\fR/\fIN\fR) to floor(\fIKW\fR/\fIN\fR)\-1.
The shard reads only the maps that these windows take (across the end of a
.B \-\-circular
series too), so that the other
input files need not exist, and writes only their outputs; shards 1 to
.I N
together write exactly the files of one run without
.BR \-\-shard ,
each file in one shard.
A shard without a window (when
.I N
exceeds
.IR W )
writes nothing and says so on standard error; a series without any window
is read whole by every shard, as without the option.
Refused when
.I N
is above 1 and the outputs would replace input files, which other shards
read.
Slurm job arrays and GNU parallel run the shards: see
.BR "Running on a cluster" " in the README.")",
     TCompletion::None, nullptr,
     [](TRunSettings& settings, const std::string& value, int) { settings.MbrStrShard = value; }, nullptr},
    {"--projection", 0, TKind::Text, "FILE", 0, 0, nullptr, "must name a file", nullptr,
     "the text of FILE becomes the projection file of every output\n"
     "whose window has none (for series without .prj files)",
     R"(The text of
.I FILE
becomes the projection file of every output whose window has none, for a
series shipped without projection files (see
.BR FILES ).
.I FILE
is read before any input; one that does not exist, cannot be read or is
larger than 1 MiB stops the run with status 1.)",
     TCompletion::Projection, nullptr,
     [](TRunSettings& settings, const std::string& value, int) { settings.MbrStrProjection = value; }, nullptr},
    {"--progress", 0, TKind::Choice, "WHEN", 0, 0, "auto always never", nullptr, nullptr,
     "the live progress line on standard error: auto (default:\n"
     "when it is a terminal), always or never",
     R"(The live progress line on standard error:
.B auto
(the default) shows it when standard error is a terminal (and
.B TERM
is not
.BR dumb ),
.B always
writes it even to a file or pipe, and
.B never
leaves it out.
Standard output is the same in every case.)",
     TCompletion::Words, nullptr,
     [](TRunSettings& settings, const std::string& value, int) {
         // Anything but always or never becomes Auto, the default.
         settings.MbrProgress = value == "always" ? TProgressLine::TMode::Always
                                : value == "never" ? TProgressLine::TMode::Never
                                                   : TProgressLine::TMode::Auto;
     },
     nullptr},
    {"--help", 'h', TKind::Help, nullptr, 0, 0, nullptr, nullptr, nullptr, "print this text and exit",
     "Print the usage line and a line on each option, and exit with status 0.", TCompletion::None, nullptr,
     nullptr, nullptr},
    {"--version", 0, TKind::Version, nullptr, 0, 0, nullptr, nullptr, nullptr, "print the version and exit",
     "Print the version and exit with status 0.", TCompletion::None, nullptr, nullptr, nullptr},
};

// Whether an option's value is one literal word ("--missing=nodata") rather
// than a named value ("--stat=NAME").
bool LiteralForm(const TOptionTable::TOption& option) {
    // True when the form and the only choice are the same word, as for --missing. The man tag then
    // prints that word in bold instead of as an italic placeholder.
    return option.MbrPtrForm && option.MbrPtrChoices && std::string(option.MbrPtrForm) == option.MbrPtrChoices;
}

// A name as roff writes it: every "-" as "\-".
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

std::vector<std::string> WordsOf(const char* text) {
    std::vector<std::string> words;
    // A null text gives no words, as for an option without choices.
    std::istringstream in(text ? text : "");
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// What --help says after the options: how files are told apart, where the
// output goes and the exit statuses.
const char kHelpEnd[] =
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

}  // namespace

const std::vector<TOptionTable::TOption>& TOptionTable::Options() { return kOptions; }

const TOptionTable::TOption* TOptionTable::Find(const std::string& longName) {
    // A linear search of the table; the first entry whose long name matches is returned.
    for (const TOption& option : kOptions)
        if (longName == option.MbrPtrLong) return &option;
    return nullptr;
}

const TOptionTable::TOption* TOptionTable::Find(char shortName) {
    for (const TOption& option : kOptions)
        if (shortName != 0 && option.MbrChrShort == shortName) return &option;
    return nullptr;
}

std::string TOptionTable::Label(const TOption& option) {
    // An option takes a value exactly when it has a form. --jobs gives "-j N, --jobs=N", --stat
    // gives "--stat=NAME" and --circular gives just "--circular".
    const bool valued = option.MbrPtrForm != nullptr;
    std::string label;
    if (option.MbrChrShort) {
        label += std::string("-") + option.MbrChrShort;
        if (valued) label += std::string(" ") + option.MbrPtrForm;
        label += ", ";
    }
    label += option.MbrPtrLong;
    if (valued) label += std::string("=") + option.MbrPtrForm;
    return label;
}

std::string TOptionTable::ChoiceList(const TOption& option) {
    const std::vector<std::string> words = WordsOf(option.MbrPtrChoices);
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
        // Words are joined with commas and a final "or": "auto always never" becomes "auto, always
        // or never", and one word stands alone.
        if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
        list += words[i];
    }
    return list;
}

std::string TOptionTable::Words(const TOption& option) {
    // Only Words completion has words. These are the separate completion list when one is given,
    // else the choices, as "middle first last" for --align.
    if (option.MbrCompletion != TCompletion::Words) return std::string();
    return option.MbrPtrWords ? option.MbrPtrWords : option.MbrPtrChoices;
}

std::string TOptionTable::Help() {
    // The labels stand in a column of 17 characters after two blanks; a
    // description's further lines line up under its first. A label that
    // fills the column stands on a line of its own, above its description.
    const size_t column = 17;
    // The usage line comes first, then one entry for each option in table order.
    std::string text =
        "Usage: korvel file_prefix start_num end_num file_suffix window_size output_prefix output_suffix [round Y|N]\n"
        "Options may stand anywhere among the arguments; \"--\" ends them, so that a\n"
        "prefix may start with a dash:";
    for (const TOption& option : kOptions) {
        const std::string label = Label(option);
        // With a column of 17, "--stat=NAME" (11 characters) gets 6 blanks of padding and "-j N,
        // --jobs=N" (14) gets 3. "--projection=FILE" fills the column, so its description starts
        // on the next line after 19 blanks.
        text += "\n  " + label +
                (label.size() < column ? std::string(column - label.size(), ' ') : "\n" + std::string(2 + column, ' '));
        // Each newline in the help text is followed by the same 19 blanks (two plus the column),
        // so further lines start under the first.
        for (const char* c = option.MbrPtrHelp; *c; ++c)
            text += *c == '\n' ? "\n" + std::string(2 + column, ' ') : std::string(1, *c);
    }
    // A blank line separates the options from kHelpEnd, and no newline follows it.
    return text + "\n\n" + kHelpEnd;
}

std::string TOptionTable::ManTag(const TOption& option) {
    // Roff turns every dash into an escaped minus, so "--jobs" becomes "\-\-jobs".
    const std::string name = Roff(option.MbrPtrLong);
    if (option.MbrChrShort) {
        const std::string letter = Roff(std::string("-") + option.MbrChrShort);
        // .BR alternates bold and roman. --help becomes .BR \-h ", " \-\-help, with the names in
        // bold and the quoted comma in roman.
        if (!option.MbrPtrForm) return ".BR " + letter + " \", \" " + name;
        const std::string form = std::string("\\fI") + option.MbrPtrForm + "\\fR";
        // For --jobs this gives .BR \-j " \fIN\fR, " \-\-jobs= \fIN\fR, where the quoted parts are
        // roman with N switched to italic, and the names are bold.
        return ".BR " + letter + " \" " + form + ", \" " + name + "= " + form;
    }
    // A flag without a short name is wholly bold, as .B \-\-circular.
    if (!option.MbrPtrForm) return ".B " + name;
    // --missing gives .B \-\-missing=nodata, all in bold.
    if (LiteralForm(option)) return ".B " + name + "=" + option.MbrPtrForm;
    // .BI alternates bold and italic without a space between them, so "--stat=" prints in bold
    // directly followed by NAME in italic.
    return ".BI " + name + "= " + option.MbrPtrForm;
}

std::string TOptionTable::ManOptions() {
    std::string text;
    // Each entry opens with .TP, whose next line is the tag; the man text after it is the indented
    // body.
    for (const TOption& option : kOptions) text += ".TP\n" + ManTag(option) + "\n" + option.MbrPtrMan + "\n";
    return text;
}

std::string TOptionTable::Completion() {
    std::string list, values, files;
    for (const TOption& option : kOptions) {
        const bool valued = option.MbrPtrForm != nullptr;
        // A short option with a value is quoted with a placeholder, as '-j N', so that printf
        // prints it as one line. A long option with a value ends in "=" to show that a value
        // follows.
        if (option.MbrChrShort)
            list += std::string(" ") + (valued ? "'-" : "-") + option.MbrChrShort + (valued ? " N'" : "");
        list += std::string(" ") + option.MbrPtrLong + (valued ? "=" : "");
        // Only options with Words, File or Projection completion get an arm in _korvel_values; an
        // option with None gets none.
        if (option.MbrCompletion == TCompletion::Words)
            values += std::string("    ") + option.MbrPtrLong + ") compgen -W \"" + Words(option) + "\" -- \"$2\" ;;\n";
        else if (option.MbrCompletion == TCompletion::File)
            values += std::string("    ") + option.MbrPtrLong + ") compgen -f -- \"$2\" ;;\n";
        else if (option.MbrCompletion == TCompletion::Projection)
            values += std::string("    ") + option.MbrPtrLong + ") _korvel_projection_files \"$2\" ;;\n";
        // The long names whose values are file names are joined with " | " into one case pattern.
        // With none, _korvel_file_option has no arm and returns 1 for every option.
        if (option.MbrCompletion == TCompletion::File || option.MbrCompletion == TCompletion::Projection)
            files += std::string(files.empty() ? "" : " | ") + option.MbrPtrLong;
    }
    // The three shell functions come back as one text, with list as printf's arguments so that
    // each option prints on its own line.
    return "# The options, one a line: \"--stat=\" for an option whose value follows \"=\",\n"
           "# \"-j N\" for a short one whose value is the next word, the name alone for\n"
           "# the others.\n"
           "_korvel_options() {\n"
           "    printf '%s\\n'" + list + "\n"
           "}\n"
           "\n"
           "# The values offered for the option $1 that start with $2.\n"
           "_korvel_values() {\n"
           "    case $1 in\n" + values +
           "    esac\n"
           "}\n"
           "\n"
           "# Whether the values of the option $1 are file names.\n"
           "_korvel_file_option() {\n"
           "    case $1 in\n" +
           (files.empty() ? std::string() : "    " + files + ") return 0 ;;\n") +
           "    esac\n"
           "    return 1\n"
           "}\n";
}

// Splice matches these marker texts exactly, each followed by a newline, in the man page and the
// completion script.
const char* const TOptionTable::kManBegin =
    ".\\\" The entries below are made by korvel_docs from driver/TOptionTable.cpp: edit the table, build update_docs.";
const char* const TOptionTable::kManEnd = ".\\\" End of the generated option entries.";
const char* const TOptionTable::kCompletionBegin =
    "# The functions below are made by korvel_docs from driver/TOptionTable.cpp: edit the table, build update_docs.";
const char* const TOptionTable::kCompletionEnd = "# End of the generated option functions.";

bool TOptionTable::Splice(std::string& text, const std::string& begin, const std::string& end,
                          const std::string& generated) {
    // The begin marker must be followed by a newline; without it the text is left unchanged and
    // false is returned.
    const size_t from = text.find(begin + "\n");
    if (from == std::string::npos) return false;
    // start is just past the begin line, so the marker itself is kept.
    const size_t start = from + begin.size() + 1;
    const size_t stop = text.find(end + "\n", start);
    // The end marker must come after the begin line, start a line of its own and be followed by a
    // newline; otherwise nothing is replaced.
    if (stop == std::string::npos || (stop > 0 && text[stop - 1] != '\n')) return false;
    // Only the lines between the markers change: "B\nold\nE\n" with markers B and E and generated
    // "new\n" becomes "B\nnew\nE\n". The end marker stays on its own line only when generated ends
    // with a newline.
    text.replace(start, stop - start, generated);
    return true;
}
