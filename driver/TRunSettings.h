#ifndef KORVEL_DRIVER_TRUNSETTINGS_H
#define KORVEL_DRIVER_TRUNSETTINGS_H

#include <string>

#include "driver/TProgressLine.h"
#include "driver/TSeriesNumbering.h"
#include "ops/TWindowStatistics.h"

// The settings of one run, as the command line gave them (TCommandLine), and
// the rules that follow from them: how many maps and windows the run has,
// which maps each window takes, the number each output carries and the
// names of the files. The reader, the pipeline, the window writer and the
// committer ask these methods instead of working them out themselves.
//
// Maps are counted from 0 (the map of start_num) to Maps() - 1; window k
// takes maps k .. k + window_size - 1 and its output carries the number of
// map k + OutputOffset(). A window of 1 or less makes no window: the run
// refuses it once the series is read (RefusesWindow).
//
// A run computes the windows [FirstWindow(), EndWindow()) and reads the maps
// [FirstMap(), EndMap()) they take: the whole series, or with --shard=K/N
// the K-th of N consecutive shares of the windows, so that shards 1 .. N
// together compute every window once.
class TRunSettings {
public:
    enum class TAlign { Middle, First, Last };

    // The most threads a run may be given: far more than any machine has
    // cores, yet each costs a few maps of memory.
    static const int kMaxJobs = 1024;

    // The maps of the series; 0 when end_num comes before start_num.
    long long Maps() const { return MbrNumbering.Count(); }
    // The windows of the series: none when the window is below 2 or longer
    // than the series.
    long long Windows() const;
    // The maps a window takes.
    long long WindowSize() const { return MbrIntWindow; }
    // The first and the last map of window k.
    long long FirstMapOf(long long window) const { return window; }
    long long LastMapOf(long long window) const { return window + WindowSize() - 1; }
    // The first and the last window of this run that take map i (first >
    // last when none does).
    long long FirstWindowOf(long long map) const;
    long long LastWindowOf(long long map) const;

    // Whether the run is one shard of several runs (--shard=K/N).
    bool Sharded() const { return MbrLngShards > 0; }
    // The windows this run computes, [FirstWindow(), EndWindow()): every
    // window, or shard K of N's share, windows floor((K - 1) W / N) to
    // floor(K W / N) - 1 of the W of the series (none for some shards when
    // N > W).
    long long FirstWindow() const;
    long long EndWindow() const;
    // The maps this run reads, [FirstMap(), EndMap()): those its windows
    // take. A series without any window is read whole by every shard, as a
    // run without --shard reads it, so that each refuses the window or notes
    // the empty run alike.
    long long FirstMap() const;
    long long EndMap() const;
    // Whether the run refuses its window once `maps` maps are read: a window
    // of 1 or less, once there is a window's worth of maps or the window is
    // empty.
    bool RefusesWindow(long long maps) const { return MbrIntWindow < 2 && maps - MbrIntWindow >= 0; }

    // (window_size - 1) / 2, truncated toward zero.
    long long CentreOffset() const { return (static_cast<long long>(MbrIntWindow) - 1) / 2; }
    // The place within a window of the map whose number its output carries.
    long long OutputOffset() const;
    // The map whose number the output of window k carries.
    long long OutputStep(long long window) const { return OutputOffset() + window; }
    // The minimum number of maps holding data that a cell needs.
    int MinValid() const { return MbrIntMinValid > 0 ? MbrIntMinValid : MbrIntWindow; }

    // The number text of map i, in names and progress lines.
    std::string StepText(long long step) const { return MbrNumbering.Text(step); }
    // The input file of map i, and the output file of window k.
    std::string InputName(long long step) const;
    std::string OutputName(long long window) const;

    std::string MbrStrFilePrefix, MbrStrFileSuffix, MbrStrOutputPrefix, MbrStrOutputSuffix;
    int MbrIntStart = 0;
    int MbrIntEnd = 0;
    int MbrIntWindow = 0;
    bool MbrBolRound = false;
    int MbrIntJobs = 0;  // 0: one per hardware thread
    TStatistic MbrStatistic = TStatistic::Mean;
    // The percentile of --stat=pP, and the weights of --weights once the
    // window is known (empty without the option, or for a window below 2).
    TStatisticOptions MbrStatisticOptions;
    std::string MbrStrWeights;  // the value of --weights; empty: not given
    int MbrIntMinValid = 0;  // 0: the window size
    TAlign MbrAlign = TAlign::Middle;
    int MbrIntDigits = 6;
    bool MbrBolLenient = false;
    int MbrIntWidth = 0;      // 0: numbers at their natural width
    std::string MbrStrDates;  // empty: plain numbers
    bool MbrBolMissingNoData = false;
    TProgressLine::TMode MbrProgress = TProgressLine::TMode::Auto;
    std::string MbrStrProjection;  // --projection: the file, empty when not given
    // The no-data value the outputs declare and write in cells without data.
    double MbrDblNoData = -9999.0;
    std::string MbrStrNoData;  // as given with --nodata; empty: -9999
    std::string MbrStrShard;     // --shard as given; empty: none
    long long MbrLngShard = 0;   // K of --shard=K/N, from 1
    long long MbrLngShards = 0;  // N; 0: the run is not a shard
    TSeriesNumbering MbrNumbering;
};

#endif
