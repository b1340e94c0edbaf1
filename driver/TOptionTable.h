#ifndef KORVEL_DRIVER_TOPTIONTABLE_H
#define KORVEL_DRIVER_TOPTIONTABLE_H

#include <string>
#include <vector>

#include "driver/TRunSettings.h"

// Every option of the tool, defined once: its names, the value it takes and
// the values allowed, its line in --help, its paragraph in the man page and
// how the bash completion offers its values. The command line (TCommandLine)
// parses by it; --help is made from it at run time, and the man page's
// OPTIONS entries and the completion's option list are generated from it by
// korvel_docs (a test holds the committed files to what it generates, and the
// README's option table to the names here).
//
// Adding an option: see "Adding an option" in docs/options.md.
class TOptionTable {
public:
    enum class TKind {
        Help,     // prints the help text and stops
        Version,  // prints the version and stops
        Flag,     // no value
        Integer,  // an int from MbrIntMin to MbrIntMax ("must be from 1 to 17")
        Count,    // the same, refused as "must be at least 1" or "must be at most 1024"
        Choice,   // one of the words of MbrPtrChoices
        Text      // any text but an empty one (MbrPtrEmpty refuses that)
    };
    enum class TCompletion {
        None,   // nothing is offered for the value
        Words,  // the words of MbrPtrWords (the choices, for a choice)
        File,       // file names
        Projection  // projection files (.prj, .PRJ) and folders
    };

    struct TOption {
        const char* MbrPtrLong;  // "--stat"
        char MbrChrShort;        // 'j' for -j N and -jN; 0 for none
        TKind MbrKind;
        // The value's name in --help and the man page ("NAME"); for an
        // option that takes a single word, that word ("nodata").
        const char* MbrPtrForm;
        int MbrIntMin, MbrIntMax;   // an integer's range
        const char* MbrPtrChoices;  // a choice's words, blank-separated
        const char* MbrPtrEmpty;    // a text's refusal of an empty value
        const char* MbrPtrExample;  // a short option's value in "as in -j 4"
        const char* MbrPtrHelp;     // the description in --help, lines split by \n
        const char* MbrPtrMan;      // the man page paragraph (roff)
        TCompletion MbrCompletion;
        const char* MbrPtrWords;  // the values offered (Words); null: the choices
        // Stores the value taken (`number` for an integer) in the settings.
        void (*MbrPtrApply)(TRunSettings& settings, const std::string& value, int number);
        // Null, or what a value must be besides the kind's own rule: for a
        // choice, whether a value other than its words is taken too (false
        // with `reason` empty: the choice's refusal); for a text, whether the
        // value is taken. `reason` says what is wrong with a value refused.
        bool (*MbrPtrCheck)(const std::string& value, std::string& reason);
    };

    static const std::vector<TOption>& Options();
    // The option of a long name ("--stat"), or of a short letter; null when
    // there is none.
    static const TOption* Find(const std::string& longName);
    static const TOption* Find(char shortName);

    // The usage line, a line on each option, and what files are, where the
    // output goes and the exit statuses, as --help prints it.
    static std::string Help();
    // The tag line of an option in the man page (".BI \-\-stat= NAME").
    static std::string ManTag(const TOption& option);
    // The man page's entries of the options, from the first .TP on.
    static std::string ManOptions();
    // The bash completion's option functions.
    static std::string Completion();
    // The lines that enclose the generated text in docs/korvel.1 and in
    // docs/korvel.bash-completion.
    static const char* const kManBegin;
    static const char* const kManEnd;
    static const char* const kCompletionBegin;
    static const char* const kCompletionEnd;
    // Puts `generated` between the line `begin` and the line `end` of `text`
    // in place of what stood there; false when either line is missing.
    static bool Splice(std::string& text, const std::string& begin, const std::string& end,
                       const std::string& generated);

    // The option's label in --help: "-j N, --jobs=N", "--stat=NAME".
    static std::string Label(const TOption& option);
    // The values a choice takes, as a refusal lists them: "a, b or c".
    static std::string ChoiceList(const TOption& option);
    // The words offered after "--name=".
    static std::string Words(const TOption& option);
};

#endif
