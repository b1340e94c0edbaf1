#include "driver/TRunSettings.h"

#include <algorithm>

long long TRunSettings::Windows() const {
    const long long n = Maps(), w = WindowSize();
    return w >= 2 && n >= w ? n - w + 1 : 0;
}

long long TRunSettings::FirstWindowOf(long long map) const { return std::max(0LL, map - WindowSize() + 1); }

long long TRunSettings::LastWindowOf(long long map) const { return std::min(map, Windows() - 1); }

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
