#ifndef KORVEL_DRIVER_TRUNSETTINGS_H
#define KORVEL_DRIVER_TRUNSETTINGS_H

#include <string>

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
// The pipeline reads maps in reads 0 .. Reads() - 1, read r being map
// MapOfRead(r), and computes the windows in turns 0 .. Windows() - 1, turn t
// being window WindowOfTurn(t); turn t takes reads FirstReadOf(t) ..
// LastReadOf(t), in window order, and both ends grow with t, so that a ring
// of the last reads serves every turn. A plain or edge run reads each map
// once and computes the windows in their order; a circular one reads the
// first window_size - 1 maps a second time after the last, and starts with
// the window whose maps come first in the series. A window of 1 or less
// makes no window: the run refuses it once the series is read
// (RefusesWindow).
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

    // The reads of a run, and the map read r reads.
    long long Reads() const;
    long long MapOfRead(long long read) const { return read < Maps() ? read : read - Maps(); }
    // The window computed in turn t, and the turn of window k.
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
    long long OutputReadOf(long long turn) const { return turn - Shift() + OutputOffset(); }
    // Whether the window of turn t runs past an end of the series, and so
    // takes fewer than window_size maps (--edges only).
    bool Clipped(long long turn) const { return LastReadOf(turn) - FirstReadOf(turn) + 1 < WindowSize(); }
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
    // The no-data value the outputs declare and write in cells without data.
    double MbrDblNoData = -9999.0;
    std::string MbrStrNoData;  // as given with --nodata; empty: -9999
    TSeriesNumbering MbrNumbering;

private:
    // How far before its own map a window starts, where windows are clipped
    // rather than left out (--edges).
    long long Shift() const { return MbrEdges != TEdges::None ? OutputOffset() : 0; }
};

#endif
