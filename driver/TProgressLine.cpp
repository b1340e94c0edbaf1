#include "driver/TProgressLine.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// How often the line is redrawn.
const std::chrono::milliseconds kPeriod(250);

// Clears from the cursor to the end of its row.
const char kClearRow[] = "\033[K";

bool IsTerminal(std::FILE* file) { return file && ::isatty(::fileno(file)) == 1; }

// Moves the cursor from the start of its row to `column`.
std::string ToColumn(long long column) {
    return "\r" + (column > 0 ? "\033[" + std::to_string(column) + "C" : std::string());
}

// "0:07", "12:34", "1:02:03".
std::string Duration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// The line being drawn, for ClearOnSignal; its mutex keeps the line alive
// while it is cleared.
std::mutex gActiveMutex;
TProgressLine* gActive = nullptr;

}  // namespace

// Each lock is waited for a little (the drawing thread may hold it, or be
// preempted holding it), but not for ever: a write blocked on a stopped
// terminal must not keep the process from ending.
void TProgressLine::ClearOnSignal() {
    const auto take = [](std::unique_lock<std::mutex>& lock) {
        for (int tries = 0; tries < 200 && !lock.try_lock(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return lock.owns_lock();
    };
    std::unique_lock<std::mutex> active(gActiveMutex, std::defer_lock);
    if (!take(active) || !gActive) return;
    std::unique_lock<std::mutex> lock(gActive->MbrMutex, std::defer_lock);
    if (!take(lock)) return;
    gActive->Erase();
    // Nothing is drawn again before the process ends.
    gActive->MbrBolShown = false;
    gActive->MbrBolStop = true;
}

bool TProgressLine::Wanted(TMode mode, std::FILE* err) {
    switch (mode) {
    case TMode::Always:
        return true;
    case TMode::Never:
        return false;
    case TMode::Auto:
        break;
    }
    const char* term = std::getenv("TERM");
    return IsTerminal(err) && !(term && std::strcmp(term, "dumb") == 0);
}

TProgressLine::TProgressLine(std::FILE* out, std::FILE* err, bool shown, long long maps, long long outputs,
                             std::function<long long()> written, void (*flushOut)(std::FILE*))
    : MbrPtrOut(out), MbrPtrErr(err), MbrBolShown(shown), MbrLngMaps(maps), MbrLngOutputs(outputs),
      MbrFncWritten(std::move(written)), MbrFncFlushOut(flushOut), MbrStart(std::chrono::steady_clock::now()) {
    if (MbrBolShown && IsTerminal(out) && IsTerminal(err)) {
        struct stat a, b;
        MbrBolShared = ::fstat(::fileno(out), &a) == 0 && ::fstat(::fileno(err), &b) == 0 && a.st_rdev == b.st_rdev;
    }
}

TProgressLine::~TProgressLine() { Finish(); }

void TProgressLine::Start() {
    if (!MbrBolShown || MbrThread.joinable()) return;
    MbrStart = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(gActiveMutex);
        gActive = this;
    }
    try {
        MbrThread = std::thread([this] {
            std::unique_lock<std::mutex> lock(MbrMutex);
            while (!MbrWake.wait_for(lock, kPeriod, [this] { return MbrBolStop; })) Draw();
        });
    } catch (const std::system_error&) {
        // No thread to spare (a process limit): the run goes on without the
        // line.
        MbrBolShown = false;
    }
}

void TProgressLine::Finish() {
    {
        std::lock_guard<std::mutex> guard(gActiveMutex);
        if (gActive == this) gActive = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(MbrMutex);
        MbrBolStop = true;
    }
    MbrWake.notify_all();
    if (MbrThread.joinable()) MbrThread.join();
    std::lock_guard<std::mutex> guard(MbrMutex);
    if (MbrBolShown) Erase();
    MbrBolShown = false;
}

void TProgressLine::Print(const std::string& text) {
    std::unique_lock<std::mutex> lock(MbrMutex);
    // Standard output elsewhere than the line's terminal never meets it.
    if (!MbrBolShown || !MbrBolShared) {
        lock.unlock();
        WriteOut(text);
        return;
    }
    // Text that stays on the cursor's row leaves the line below intact.
    if (MbrDrawn == TDrawn::Below && text.find('\n') == std::string::npos &&
        MbrLngBelowColumn + static_cast<long long>(text.size()) < Width()) {
        WriteOut(text);
        MbrLngBelowColumn += static_cast<long long>(text.size());
        Track(text);
        return;
    }
    const bool drawn = MbrDrawn != TDrawn::None;
    Erase();
    WriteOut(text);
    Track(text);
    if (drawn) Draw();
}

void TProgressLine::Note(const std::string& line) {
    std::lock_guard<std::mutex> guard(MbrMutex);
    const bool drawn = MbrDrawn != TDrawn::None;
    if (MbrBolShown) Erase();
    Write(MbrPtrErr, line + "\n");
    MbrLngColumn = 0;
    if (MbrBolShown && drawn) Draw();
}

void TProgressLine::WriteOut(const std::string& text) {
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), MbrPtrOut);
    if (MbrFncFlushOut)
        MbrFncFlushOut(MbrPtrOut);
    else
        std::fflush(MbrPtrOut);
}

void TProgressLine::Write(std::FILE* file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

// The cursor's column after `text` is written from where it is.
void TProgressLine::Track(const std::string& text) {
    const size_t end = text.rfind('\n');
    if (end == std::string::npos)
        MbrLngColumn += static_cast<long long>(text.size());
    else
        MbrLngColumn = static_cast<long long>(text.size() - end - 1);
}

int TProgressLine::Width() const {
    struct winsize size;
    if (::ioctl(::fileno(MbrPtrErr), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
    return 80;
}

// Called with the mutex held.
void TProgressLine::Draw() {
    const int width = Width();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - MbrStart).count();
    MbrStrLast = Text(MbrLngRead.load(std::memory_order_relaxed), MbrLngMaps, MbrFncWritten ? MbrFncWritten() : 0,
                      MbrLngOutputs, seconds, width);
    std::string sequence;
    if (MbrDrawn == TDrawn::Here || (MbrDrawn == TDrawn::None && (!MbrBolShared || MbrLngColumn == 0))) {
        sequence = "\r" + MbrStrLast + kClearRow;
        MbrDrawn = TDrawn::Here;
    } else {
        if (MbrDrawn == TDrawn::None) {
            // A row filled to its last column leaves the cursor there until
            // the next character wraps: the next row is where standard
            // output goes on.
            MbrLngBelowColumn = MbrLngColumn % width;
            if (MbrLngBelowColumn == 0) sequence = "\n";
        }
        // Down a row (scrolling when the cursor is on the last one), the
        // line, and back.
        sequence += "\n\r" + MbrStrLast + kClearRow + "\033[A" + ToColumn(MbrLngBelowColumn);
        MbrDrawn = TDrawn::Below;
    }
    Write(MbrPtrErr, sequence);
}

// Called with the mutex held.
void TProgressLine::Erase() {
    if (MbrDrawn == TDrawn::Here) Write(MbrPtrErr, std::string("\r") + kClearRow);
    if (MbrDrawn == TDrawn::Below)
        Write(MbrPtrErr, std::string("\n") + kClearRow + "\033[A" + ToColumn(MbrLngBelowColumn));
    MbrDrawn = TDrawn::None;
}

std::string TProgressLine::Text(long long read, long long maps, long long written, long long outputs, double seconds,
                                int width) {
    const long long total = maps + outputs, done = read + written;
    const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
    const double rate = seconds > 0 ? static_cast<double>(read) / seconds : 0.0;
    std::string left = "--:--";
    if (done >= total)
        left = Duration(0);
    else if (done > 0 && seconds >= 0.5)
        left = Duration(seconds * static_cast<double>(total - done) / static_cast<double>(done));
    char text[256];
    std::snprintf(text, sizeof text, "%lld/%lld maps read, %lld/%lld outputs written, %d%%, %.*f maps/s, %s left", read,
                  maps, written, outputs, percent, rate < 10 ? 1 : 0, rate, left.c_str());
    std::string line = text;
    // The last column stays free, so that the line never wraps.
    if (width > 1 && line.size() > static_cast<size_t>(width - 1)) line.resize(static_cast<size_t>(width - 1));
    return line;
}
