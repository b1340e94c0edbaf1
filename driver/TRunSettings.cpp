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

long long TRunSettings::Reads() const {
    return MbrBolCircular && Windows() > 0 ? Maps() + WindowSize() - 1 : Maps();
}

// A circular run starts with the window that starts with map 0, and ends
// with the windows that wrap around the start of the series.
long long TRunSettings::WindowOfTurn(long long turn) const {
    if (!MbrBolCircular) return turn;
    return (turn + OutputOffset()) % Maps();
}

long long TRunSettings::TurnOfWindow(long long window) const {
    if (!MbrBolCircular) return window;
    return (window - OutputOffset() + Maps()) % Maps();
}

long long TRunSettings::FirstReadOf(long long turn) const { return std::max(0LL, turn - Shift()); }

long long TRunSettings::LastReadOf(long long turn) const {
    return std::min(Reads() - 1, turn - Shift() + WindowSize() - 1);
}

long long TRunSettings::FirstTurnOf(long long read) const {
    return std::max(0LL, read + Shift() - WindowSize() + 1);
}

long long TRunSettings::LastTurnOf(long long read) const { return std::min(read + Shift(), Windows() - 1); }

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
