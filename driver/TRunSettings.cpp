#include "driver/TRunSettings.h"

#include <algorithm>

long long TRunSettings::Windows() const {
    const long long n = Maps(), w = WindowSize();
    return w >= 2 && n >= w ? n - w + 1 : 0;
}

long long TRunSettings::FirstWindowOf(long long map) const { return std::max(FirstWindow(), map - WindowSize() + 1); }

long long TRunSettings::LastWindowOf(long long map) const { return std::min(map, EndWindow() - 1); }

namespace {

// floor(k w / n) for 0 <= k <= n, exact for any n below 2^31 and any
// window count an int numbering gives, where k w itself may not fit.
long long Share(long long k, long long w, long long n) { return k * (w / n) + k * (w % n) / n; }

}  // namespace

long long TRunSettings::FirstWindow() const { return Sharded() ? Share(MbrLngShard - 1, Windows(), MbrLngShards) : 0; }

long long TRunSettings::EndWindow() const {
    return Sharded() ? Share(MbrLngShard, Windows(), MbrLngShards) : Windows();
}

long long TRunSettings::FirstMap() const { return Windows() == 0 ? 0 : FirstMapOf(FirstWindow()); }

long long TRunSettings::EndMap() const {
    if (Windows() == 0) return Maps();
    const long long first = FirstWindow(), end = EndWindow();
    return end > first ? LastMapOf(end - 1) + 1 : FirstMapOf(first);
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
