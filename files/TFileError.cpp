#include "files/TFileError.h"

#include <cstring>

TFileError::TFileError(const char* what, const std::string& name, int error)
    : std::string(what + name), MbrStrName(name), MbrIntError(error) {}

std::string TFileError::Reason() const {
    if (MbrIntError == 0) return std::string();
    char text[256];
    // The GNU strerror_r returns its text, which may not be in `text`.
    return ::strerror_r(MbrIntError, text, sizeof text);
}
