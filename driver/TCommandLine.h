#ifndef KORVEL_DRIVER_TCOMMANDLINE_H
#define KORVEL_DRIVER_TCOMMANDLINE_H

#include <string>
#include <vector>

#include "driver/TProgressLine.h"
#include "driver/TSeriesNumbering.h"
#include "ops/TWindowStatistics.h"

// The settings of one run, taken from the command line:
//   [options] file_prefix start_num end_num file_suffix window_size
//             output_prefix output_suffix [round Y|N]
// Options may stand anywhere among the positional arguments, as GNU tools
// take them; "--" ends them. A lone "-" and a negative number are positional.
//   -h, --help, --version  print the help text or the version, and stop
//   -j N, -jN, --jobs=N  threads to use (default: one per hardware thread)
//   --stat=NAME          the statistic of each window cell (default mean)
//   --min-valid=K        maps holding data a cell needs (default window_size)
//   --align=WHERE        number outputs after the middle, first or last map
//   --digits=N           significant digits of the written values (default 6)
//   --lenient            read the input files in lenient mode
//   --width=N            zero-pad every number to N digits
//   --dates=FORMAT       start_num and end_num are dates; the series steps
//                        through the calendar (TSeriesNumbering)
//   --missing=nodata     a missing input is a map without data
//   --progress=WHEN      the live progress line on standard error: auto (when
//                        it is a terminal), always or never
//   --projection=FILE    the projection text of outputs whose window has none
class TCommandLine {
public:
    enum class TAction { Run, Help, Version, UsageError };
    enum class TAlign { Middle, First, Last };

    // The most threads a run may be given: far more than any machine has
    // cores, yet each costs a few maps of memory.
    static const int kMaxJobs = 1024;

    static const char* Usage();
    // The usage line and a line on each option.
    static const char* Help();

    // Takes argv; on a usage error, Action() is UsageError and Error() says
    // what was wrong (empty when the usage line alone is the message).
    TCommandLine(int argc, char** argv);

    TAction Action() const { return MbrAction; }
    const std::string& Error() const { return MbrStrError; }
    // Lines for standard error about arguments that were taken but may not
    // mean what the user meant (extra arguments, a round flag that reads as
    // yes but leaves rounding off); they do not change the run.
    const std::vector<std::string>& Notes() const { return MbrVecNotes; }

    // The maps of the series and their numbering: step 0 is start_num.
    long long Steps() const { return MbrNumbering.Count(); }
    std::string StepText(long long step) const { return MbrNumbering.Text(step); }
    // The input name and output name of the map at a step.
    std::string InputName(long long step) const;
    std::string OutputName(long long step) const;
    // (window_size - 1) / 2, truncated toward zero.
    long long CentreOffset() const { return (static_cast<long long>(MbrIntWindow) - 1) / 2; }
    // The place within a window of the map whose number its output carries.
    long long OutputOffset() const;
    // The minimum number of maps holding data that a cell needs.
    int MinValid() const { return MbrIntMinValid > 0 ? MbrIntMinValid : MbrIntWindow; }

    std::string MbrStrFilePrefix, MbrStrFileSuffix, MbrStrOutputPrefix, MbrStrOutputSuffix;
    int MbrIntStart = 0;
    int MbrIntEnd = 0;
    int MbrIntWindow = 0;
    bool MbrBolRound = false;
    int MbrIntJobs = 0;  // 0: one per hardware thread
    TStatistic MbrStatistic = TStatistic::Mean;
    int MbrIntMinValid = 0;  // 0: the window size
    TAlign MbrAlign = TAlign::Middle;
    int MbrIntDigits = 6;
    bool MbrBolLenient = false;
    int MbrIntWidth = 0;         // 0: numbers at their natural width
    std::string MbrStrDates;     // empty: plain numbers
    bool MbrBolMissingNoData = false;
    TProgressLine::TMode MbrProgress = TProgressLine::TMode::Auto;
    std::string MbrStrProjection;  // --projection: the file, empty when not given
    TSeriesNumbering MbrNumbering;

private:
    bool TakeInteger(const char* name, const char* text, int& value);
    bool TakeOption(const std::string& arg);
    bool Fail(const std::string& message);

    TAction MbrAction = TAction::Run;
    std::string MbrStrError;
    std::vector<std::string> MbrVecGiven;  // the valued options seen so far
    std::vector<std::string> MbrVecNotes;
};

#endif
