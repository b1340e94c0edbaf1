#ifndef KORVEL_DRIVER_TCOMMANDLINE_H
#define KORVEL_DRIVER_TCOMMANDLINE_H

#include <string>
#include <vector>

#include "driver/TOptionTable.h"
#include "driver/TRunSettings.h"

// Takes the command line of one run:
//   [options] file_prefix start_num end_num file_suffix window_size
//             output_prefix output_suffix [round Y|N]
// Options may stand anywhere among the positional arguments, as GNU tools
// take them; "--" ends them. A lone "-" and a negative number are positional.
// The options and the values they take are those of TOptionTable: a long
// option's value follows "=" ("--stat=sum"), a short one's is the next word
// or the rest of the word ("-j 4", "-j4").
class TCommandLine {
public:
    enum class TAction { Run, Help, Version, UsageError };


    static const char* Usage();
    // The usage line and a line on each option.
    static const char* Help();

    // Takes argv; on a usage error, Action() is UsageError and Error() says
    // what was wrong (empty when the usage line alone is the message).
    TCommandLine(int argc, char** argv);

    TAction Action() const { return MbrAction; }
    const std::string& Error() const { return MbrStrError; }
    // Lines for standard error about arguments that were taken but may not
    // mean what the user meant (extra arguments, a round flag that reads as
    // yes but leaves rounding off); they do not change the run.
    const std::vector<std::string>& Notes() const { return MbrVecNotes; }
    // The validated settings of the run (when Action() is Run).
    const TRunSettings& Settings() const { return MbrSettings; }

private:
    bool TakeInteger(const char* name, const char* text, int& value);
    bool TakeOption(const std::string& arg);
    bool TakeValue(const TOptionTable::TOption& option, const std::string& value);
    bool TakeWeights();
    bool Fail(const std::string& message);
    bool TakeNoData(const std::string& text);
    bool TakeShard();
    bool CheckShardOutputs();

    TRunSettings MbrSettings;
    TAction MbrAction = TAction::Run;
    std::string MbrStrError;
    std::vector<const TOptionTable::TOption*> MbrVecGiven;  // the options seen so far
    std::vector<std::string> MbrVecNotes;
};

#endif
