#include "driver/TRunSettings.h"

#include <algorithm>

long long TRunSettings::Windows() const {
    const long long n = Maps(), w = WindowSize();
    if (w < 2) return 0;
    // A circular window longer than the series is refused with the command
    // line.
    if (EveryMap()) return n;
    return n >= w ? n - w + 1 : 0;
}

namespace {

// floor(k w / n) for 0 <= k <= n, exact for any n below 2^31 and any
// window count an int numbering gives, where k w itself may not fit.
long long Share(long long k, long long w, long long n) { return k * (w / n) + k * (w % n) / n; }

}  // namespace

long long TRunSettings::FirstWindow() const { return Sharded() ? Share(MbrLngShard - 1, Windows(), MbrLngShards) : 0; }

long long TRunSettings::EndWindow() const {
    return Sharded() ? Share(MbrLngShard, Windows(), MbrLngShards) : Windows();
}

// A circular run of every window (a shard 1/1 too) starts with the window
// that starts with map 0, and ends with the windows that wrap around the
// start of the series, so that it reads only the first window_size - 1 maps
// twice; any other run starts with its first window.
long long TRunSettings::Base() const {
    if (MbrBolCircular && Windows() > 0 && Turns() == Windows()) return OutputOffset() % Maps();
    return FirstWindow();
}

long long TRunSettings::Inside(long long place) const {
    if (MbrEdges == TEdges::None) return place;
    return std::min(std::max(place, 0LL), Maps() - 1);
}

long long TRunSettings::Reads() const {
    if (Windows() == 0) return Maps();
    const long long turns = Turns();
    if (turns == 0) return 0;
    return Inside(Start(turns - 1) + WindowSize() - 1) - FirstMap() + 1;
}

long long TRunSettings::FirstMap() const { return Windows() == 0 ? 0 : Inside(Start(0)); }

long long TRunSettings::MapOfRead(long long read) const {
    const long long place = FirstMap() + read, maps = Maps();
    return place >= 0 && place < maps ? place : ((place % maps) + maps) % maps;
}

long long TRunSettings::WindowOfTurn(long long turn) const {
    return MbrBolCircular ? (Base() + turn) % Maps() : Base() + turn;
}

long long TRunSettings::TurnOfWindow(long long window) const {
    return MbrBolCircular ? ((window - Base()) % Maps() + Maps()) % Maps() : window - Base();
}

long long TRunSettings::FirstReadOf(long long turn) const { return Inside(Start(turn)) - FirstMap(); }

long long TRunSettings::LastReadOf(long long turn) const {
    return Inside(Start(turn) + WindowSize() - 1) - FirstMap();
}

long long TRunSettings::FirstTurnOf(long long read) const {
    return std::max(0LL, FirstMap() + read - Start(0) - WindowSize() + 1);
}

long long TRunSettings::LastTurnOf(long long read) const {
    return std::min(FirstMap() + read - Start(0), Turns() - 1);
}

long long TRunSettings::OutputOffset() const {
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

std::string TRunSettings::InputName(long long step) const {
    return MbrStrFilePrefix + StepText(step) + MbrStrFileSuffix;
}

std::string TRunSettings::OutputName(long long window) const {
    return MbrStrOutputPrefix + StepText(OutputStep(window)) + MbrStrOutputSuffix;
}
