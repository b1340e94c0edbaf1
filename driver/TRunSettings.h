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
// Maps are counted from 0 (the map of start_num) to Maps() - 1, windows from
// 0 to Windows() - 1 in the order of their outputs.
//
// - Plain runs: window k takes maps k .. k + window_size - 1 and its output
//   carries the number of map k + OutputOffset().
// - With --edges every map k has a window and an output numbered k: the
//   window_size maps from k - OutputOffset(), of which only those inside the
//   series are taken (the window is clipped).
// - With --circular the series is a cycle: window k takes the window_size
//   maps from k - OutputOffset() on, each modulo Maps(), in that order (the
//   last maps of the series, then the first, for a window across the end).
//
// A run computes the windows [FirstWindow(), EndWindow()): every window, or
// with --shard=K/N the K-th of N consecutive shares of them in output order,
// so that shards 1 .. N together compute every window once.
//
// The pipeline reads maps in reads 0 .. Reads() - 1, read r being map
// MapOfRead(r), and computes the run's windows in turns 0 .. Turns() - 1,
// turn t being window WindowOfTurn(t); turn t takes reads FirstReadOf(t) ..
// LastReadOf(t), in window order, and both ends grow with t, so that a ring
// of the last reads serves every turn. Reads follow one another through the
// series (across its end and on from its start, for a circular run), so
// that each map is read once, but for a circular run whose windows take more
// maps than the series has: a whole circular run reads the first
// window_size - 1 maps a second time after the last, and starts with the
// window whose maps come first in the series. A window of 1 or less makes no
// window: the run refuses it once the series is read (RefusesWindow).
class TRunSettings {
public:
    enum class TAlign { Middle, First, Last };
    // What --edges asks for a window that runs past an end of the series:
    // nothing (no such window), a map without data, or the statistic of the
    // maps inside the series.
    enum class TEdges { None, NoData, Partial };

    // The most threads a run may be given: far more than any machine has
    // cores, yet each costs a few maps of memory.
    static const int kMaxJobs = 1024;

    // The maps of the series; 0 when end_num comes before start_num.
    long long Maps() const { return MbrNumbering.Count(); }
    // The windows of the series, one an output: none when the window is below
    // 2; with --edges or --circular one for every map, else one for every
    // full window (none when the window is longer than the series).
    long long Windows() const;
    // The maps a window takes (a clipped window takes fewer).
    long long WindowSize() const { return MbrIntWindow; }
    // Whether every map has an output (--edges, --circular).
    bool EveryMap() const { return MbrEdges != TEdges::None || MbrBolCircular; }

    // Whether the run is one shard of several runs (--shard=K/N).
    bool Sharded() const { return MbrLngShards > 0; }
    // The windows this run computes, [FirstWindow(), EndWindow()): every
    // window, or shard K of N's share, windows floor((K - 1) W / N) to
    // floor(K W / N) - 1 of the W of the series (none for some shards when
    // N > W).
    long long FirstWindow() const;
    long long EndWindow() const;
    // The windows this run computes, one a turn.
    long long Turns() const { return EndWindow() - FirstWindow(); }

    // The reads of a run, and the map read r reads. A series without any
    // window is read whole by every shard, as a run without --shard reads
    // it, so that each refuses the window or notes the empty run alike.
    long long Reads() const;
    long long MapOfRead(long long read) const;
    // The reads as places in the series, [FirstMap(), EndMap()): read r is
    // at FirstMap() + r, which for a circular run may lie beyond either end
    // (MapOfRead takes it modulo the series).
    long long FirstMap() const;
    long long EndMap() const { return FirstMap() + Reads(); }
    // The window computed in turn t, and the turn of window k (one of the
    // run's).
    long long WindowOfTurn(long long turn) const;
    long long TurnOfWindow(long long window) const;
    // The first and the last read that turn t takes.
    long long FirstReadOf(long long turn) const;
    long long LastReadOf(long long turn) const;
    // The first and the last turn that take read r (first > last when none
    // does).
    long long FirstTurnOf(long long read) const;
    long long LastTurnOf(long long read) const;
    // The read of the map whose number the output of turn t carries.
    long long OutputReadOf(long long turn) const { return Start(turn) + OutputOffset() - FirstMap(); }
    // Whether the window of turn t runs past an end of the series, and so
    // takes fewer than window_size maps (--edges only).
    bool Clipped(long long turn) const { return LastReadOf(turn) - FirstReadOf(turn) + 1 < WindowSize(); }
    // How many maps of the window of turn t lie before the start of the
    // series and are left out (--edges only): the place in the window of
    // the first map it takes.
    long long ClippedBefore(long long turn) const { return Inside(Start(turn)) - Start(turn); }
    // Whether the run refuses its window once `maps` maps are read: a window
    // of 1 or less, once there is a window's worth of maps or the window is
    // empty.
    bool RefusesWindow(long long maps) const { return MbrIntWindow < 2 && maps - MbrIntWindow >= 0; }

    // (window_size - 1) / 2, truncated toward zero.
    long long CentreOffset() const { return (static_cast<long long>(MbrIntWindow) - 1) / 2; }
    // The place within a window of the map whose number its output carries.
    long long OutputOffset() const;
    // The map whose number the output of window k carries.
    long long OutputStep(long long window) const { return EveryMap() ? window : OutputOffset() + window; }
    // The minimum number of maps holding data that a cell needs: in a full
    // window, and in a window of `count` maps (--min-valid, else all of them).
    int MinValid() const { return MbrIntMinValid > 0 ? MbrIntMinValid : MbrIntWindow; }
    long long MinValid(long long count) const { return MbrIntMinValid > 0 ? MbrIntMinValid : count; }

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
    TEdges MbrEdges = TEdges::None;
    bool MbrBolCircular = false;
    int MbrIntStep = 1;  // the series takes every MbrIntStep-th number or date
    TProgressLine::TMode MbrProgress = TProgressLine::TMode::Auto;
    std::string MbrStrProjection;  // --projection: the file, empty when not given
    // The no-data value the outputs declare and write in cells without data.
    double MbrDblNoData = -9999.0;
    std::string MbrStrNoData;  // as given with --nodata; empty: -9999
    std::string MbrStrShard;     // --shard as given; empty: none
    long long MbrLngShard = 0;   // K of --shard=K/N, from 1
    long long MbrLngShards = 0;  // N; 0: the run is not a shard
    unsigned long long MbrLngMemory = 0;  // --memory in bytes; 0: half of what the process may use
    std::string MbrStrMemory;             // --memory as given
    TSeriesNumbering MbrNumbering;

private:
    // How far before its own map a window starts (--edges, --circular).
    long long Shift() const { return EveryMap() ? OutputOffset() : 0; }
    // The window of turn 0.
    long long Base() const;
    // The place in the series of the first map of the window of turn t,
    // before clipping.
    long long Start(long long turn) const { return Base() + turn - Shift(); }
    // A place clipped to the series where windows are clipped (--edges).
    long long Inside(long long place) const;
};

#endif
