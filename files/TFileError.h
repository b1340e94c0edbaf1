#ifndef KORVEL_FILES_TFILEERROR_H
#define KORVEL_FILES_TFILEERROR_H

#include <string>

// A file that cannot be opened, read or written. It is the message itself
// ("Unable to open file in_3.asc"), so that callers catching the library's
// file errors as std::string keep working, and it also carries the file's
// name and the system's reason (an errno value, 0 when there is none), which
// a tool can show beside the message.
class TFileError : public std::string {
public:
    // `what` is the start of the message, such as "Unable to open file ".
    TFileError(const char* what, const std::string& name, int error);

    const std::string& FileName() const { return MbrStrName; }
    int SystemError() const { return MbrIntError; }
    // The system's text for SystemError(), such as "No such file or
    // directory"; empty when there is no reason.
    std::string Reason() const;

    // A line for the user on what may have been meant (a name of the file
    // that does exist), added by whoever knows; empty unless set.
    const std::string& Hint() const { return MbrStrHint; }
    void SetHint(const std::string& hint) { MbrStrHint = hint; }

private:
    std::string MbrStrName;
    int MbrIntError;
    std::string MbrStrHint;
};

#endif
