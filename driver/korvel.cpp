// korvel: moving averages over a numbered series of ESRI ASCII grid files.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "driver/TAverageRun.h"
#include "driver/TCommandLine.h"
#include "driver/TMemoryBudget.h"
#include "driver/TSignalGuard.h"
#include "files/TFileError.h"
#include "korvel/Version.h"

namespace {

// Ends whatever line the run had begun with the message.
int Report(const char* message) {
    errno = 0;
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    TAverageRun::Flush(stdout);
    return 1;
}

// A file error is the message on standard output, as every error, and the
// system's reason on standard error.
int Report(const TFileError& error) {
    const int status = Report(error.c_str());
    const std::string reason = error.Reason();
    if (!reason.empty()) {
        std::fprintf(stderr, "korvel: %s: %s\n", error.FileName().c_str(), reason.c_str());
        std::fflush(stderr);
    }
    if (!error.Hint().empty()) {
        std::fprintf(stderr, "%s\n", error.Hint().c_str());
        std::fflush(stderr);
    }
    return status;
}

int Main(int argc, char** argv) {
    try {
        const TCommandLine commandLine(argc, argv);
        switch (commandLine.Action()) {
        case TCommandLine::TAction::Help:
            std::printf("%s\n", TCommandLine::Help());
            TAverageRun::Flush(stdout);
            return 0;
        case TCommandLine::TAction::Version:
            std::printf("korvel %s\n", KORVEL_VERSION);
            TAverageRun::Flush(stdout);
            return 0;
        case TCommandLine::TAction::UsageError:
            std::printf("%s\n", commandLine.Error().empty() ? TCommandLine::Usage() : commandLine.Error().c_str());
            TAverageRun::Flush(stdout);
            return 2;
        case TCommandLine::TAction::Run:
            break;
        }
        for (const std::string& note : commandLine.Notes()) std::fprintf(stderr, "%s\n", note.c_str());
        std::fflush(stderr);
        // An interrupted run removes its temporary files and ends by the
        // signal; a completed or failed one never leaves any.
        // A file-size limit makes a write fail with EFBIG, which the run
        // reports and cleans up after as any other failed write, instead of
        // killing the process and leaving its temporaries behind.
        std::signal(SIGXFSZ, SIG_IGN);
        const TSignalGuard guard;
        TAverageRun run(commandLine.Settings(), stdout);
        run.Run();
        return 0;
    } catch (const TMemoryBudget::TRefusal& refusal) {
        std::printf("%s\n", refusal.MbrStrLine.c_str());
        TAverageRun::Flush(stdout);
        return 2;
    } catch (const char* message) {
        return Report(message);
    } catch (const TFileError& error) {
        return Report(error);
    } catch (const std::string& message) {
        return Report(message.c_str());
    } catch (const std::bad_alloc&) {
        return Report("Out of memory");
    } catch (const std::exception& error) {
        return Report(error.what());
    } catch (...) {
        return Report("Unexpected error");
    }
}

}  // namespace

// Standard output that could not be written (a full disk, a closed pipe) is
// a failure of the run, told on standard error once the outputs are
// committed, as GNU tools do.
int main(int argc, char** argv) {
    const int status = Main(argc, argv);
    if (const int error = TAverageRun::OutputError()) {
        std::fprintf(stderr, "korvel: write error on standard output: %s\n", std::strerror(error));
        std::fflush(stderr);
        return status == 0 ? 1 : status;
    }
    return status;
}
