#ifndef KORVEL_DRIVER_TPROGRESSLINE_H
#define KORVEL_DRIVER_TPROGRESSLINE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The live progress line of a run on a terminal: one line on standard error,
// redrawn a few times a second and cleared at the end,
//
//   korvel: 1200/3000 maps read, 1150/2994 outputs written, 39%, 412 maps/s, 0:07 left
//
// Every write of the run to standard output and every note on standard
// error goes through it, so that the line never mixes with them. When
// standard output is the same terminal and its current line is not ended
// (the run prints "Loading map files 1 2 3 " a number at a time), the
// progress line stands on the row below the cursor, and the cursor is put
// back where the next character of standard output belongs; otherwise it
// stands on the cursor's row. The bytes written to standard output are
// exactly those written without it.
//
// When it is not shown, Print and Note write as they would without it.
class TProgressLine {
public:
    enum class TMode { Auto, Always, Never };

    // Whether a run in `mode` shows the line on `err`: always, never, or
    // (auto) when `err` is a terminal that can move its cursor (TERM is not
    // "dumb").
    static bool Wanted(TMode mode, std::FILE* err);

    // A line over `maps` maps read and `outputs` outputs written, shown when
    // `shown`; `written` tells how many outputs are written so far (it is
    // asked from the drawing thread). `flushOut` flushes standard output
    // (std::fflush when null), with errno cleared before each write.
    TProgressLine(std::FILE* out, std::FILE* err, bool shown, long long maps, long long outputs,
                  std::function<long long()> written, void (*flushOut)(std::FILE*) = nullptr);
    ~TProgressLine();

    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // Starts drawing (nothing when not shown).
    void Start();
    // Counts one more map read.
    void MapRead() { MbrLngRead.fetch_add(1, std::memory_order_relaxed); }
    // Writes `text` to standard output and flushes it.
    void Print(const std::string& text);
    // Writes `line` and a line end to standard error.
    void Note(const std::string& line);
    // Stops drawing and clears the line; afterwards Print and Note write
    // plainly. Also done when it goes.
    void Finish();

    // Clears the line of the run, if one is drawn, for a run that ends by a
    // signal (from TSignalGuard's thread, not from a signal handler), and
    // draws it no more. Gives up after a fifth of a second rather than wait
    // for ever for a line that is being written.
    static void ClearOnSignal();

    // The text of the line after `seconds` with `read` maps read and
    // `written` outputs written, for a terminal `width` columns wide.
    static std::string Text(long long read, long long maps, long long written, long long outputs, double seconds,
                            int width);

private:
    void Draw();
    void Erase();
    void Write(std::FILE* file, const std::string& text);
    void WriteOut(const std::string& text);
    void Track(const std::string& text);
    int Width() const;

    std::FILE* MbrPtrOut;
    std::FILE* MbrPtrErr;
    bool MbrBolShown;
    bool MbrBolShared = false;  // standard output is the same terminal
    const long long MbrLngMaps, MbrLngOutputs;
    std::function<long long()> MbrFncWritten;
    void (*MbrFncFlushOut)(std::FILE*);
    std::atomic<long long> MbrLngRead{0};
    std::chrono::steady_clock::time_point MbrStart;

    std::mutex MbrMutex;
    std::condition_variable MbrWake;
    bool MbrBolStop = false;
    std::thread MbrThread;
    // The terminal's cursor: its column on the current row of text, counted
    // from the last line end (it may exceed the width: the row has wrapped),
    // and whether the line is drawn, and where.
    long long MbrLngColumn = 0;
    enum class TDrawn { None, Here, Below } MbrDrawn = TDrawn::None;
    long long MbrLngBelowColumn = 0;  // where the cursor was put back, with the line below
    std::string MbrStrLast;           // the text last drawn
};

#endif
