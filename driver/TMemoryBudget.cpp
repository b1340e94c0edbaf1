/*
 * Works out the byte budget of a run and how the run spends it. Parse turns a --memory text into
 * bytes. Default takes the physical memory from sysconf, lowers it to the smallest cgroup memory
 * limit that CgroupLimit finds (each file read through ReadLimit), and halves it. The constructor
 * keeps either the given bytes or that default. Need and NeedWhole add up a run's cost, and
 * BandRows takes Need at zero rows as the fixed part to find how many rows of every slot fit in
 * what is left. Refusal phrases the message for a budget too small for even one row.
 */
#include "driver/TMemoryBudget.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/TARCGISFileTools.h"

namespace {

// A number of bytes read from a cgroup file; 0 for "max", for what is no
// number, and for limits so high that they mean none.
unsigned long long ReadLimit(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    // Only a text that starts with a digit counts here, so v2's "max", an empty file and a file
    // that cannot be opened all give 0, and strtoull never sees a sign or a leading blank.
    if (!(in >> text) || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // A value too large for unsigned long long sets errno to ERANGE, and trailing characters leave
    // end short of the terminator; both are taken as no usable limit.
    if (errno != 0 || *end != '\0') return 0;
    // cgroup v1 writes its "no limit" as a page-rounded 2^63 - 1.
    if (value >= (1ull << 60)) return 0;
    return value;
}

}  // namespace

bool TMemoryBudget::Parse(const std::string& text, unsigned long long& bytes, std::string& reason) {
    // The general reason is set first, so every early false below carries it; only the zero case
    // and the too-large case replace it.
    reason = "must be a number of bytes with an optional K, M, G or T suffix (powers of 1024), as in 512M";
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // At most 19 digits are allowed, because any 19-digit number stays below 10^19 and so fits in
    // 64 bits; strtoull then returns the true number for the range check below.
    if (digits == 0 || digits > 19) return false;
    int shift = 0;
    // Exactly one character may follow the digits, and it must be an upper-case suffix: "512M"
    // passes, while "512m", "512MB" and "512 M" fail.
    if (digits + 1 == text.size()) {
        switch (text[digits]) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        case 'T': shift = 40; break;
        default: return false;
        }
    } else if (digits != text.size()) {
        return false;
    }
    const unsigned long long number = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    if (number == 0) {
        reason = "must be at least 1 byte";
        return false;
    }
    // The shifted value must stay below 2^63. With G the shift is 30 and the bound is 2^33, so
    // 8589934592G is refused and 8589934591G gives just under 2^63 bytes.
    if (number >= (1ull << (63 - shift))) {
        reason = "must be below 8 EiB";
        return false;
    }
    bytes = number << shift;
    return true;
}

unsigned long long TMemoryBudget::CgroupLimit() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    // least stays 0 until a positive limit turns up, and take keeps the smallest, so a process
    // under several memory limits gets the tightest one.
    unsigned long long least = 0;
    const auto take = [&least](unsigned long long limit) {
        if (limit > 0 && (least == 0 || limit < least)) least = limit;
    };
    while (std::getline(in, line)) {
        // hierarchy-ID:controllers:path; v2 is "0::/path".
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        // Lines without two colons are skipped.
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // An empty controller field marks the v2 unified hierarchy, whose file sits under the path
        // in /sys/fs/cgroup; otherwise, only a v1 line whose comma list names memory is read,
        // under the memory mount.
        if (controllers.empty()) {
            take(ReadLimit("/sys/fs/cgroup" + path + "/memory.max"));
        } else {
            std::istringstream list(controllers);
            std::string name;
            while (std::getline(list, name, ','))
                if (name == "memory") take(ReadLimit("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
        }
    }
    return least;
}

unsigned long long TMemoryBudget::Default() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, so a zero or negative figure leaves memory at 0 instead of
    // producing a wrapped product.
    unsigned long long memory = pages > 0 && size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) : 0;
    const unsigned long long limit = CgroupLimit();
    // The cgroup limit replaces the physical figure only when it is lower, or when there is no
    // physical figure. For example, 16 GiB of RAM and a 4 GiB limit give a 2 GiB budget.
    if (limit > 0 && (memory == 0 || limit < memory)) memory = limit;
    // Without any figure, no budget to keep to.
    if (memory == 0) return 1ull << 62;
    return memory / 2;
}

// Only a positive MbrLngMemory counts as given, since Parse never yields 0; the given text is kept
// just for Refusal's message.
TMemoryBudget::TMemoryBudget(const TRunSettings& settings)
    : MbrLngBytes(settings.MbrLngMemory > 0 ? settings.MbrLngMemory : Default()),
      MbrBolGiven(settings.MbrLngMemory > 0), MbrStrGiven(settings.MbrStrMemory) {}

unsigned long long TMemoryBudget::Need(const TRunSettings& settings, long long slots, long long threads, long cols,
                                       long rows) {
    const unsigned long long c = static_cast<unsigned long long>(cols);
    // Each cell takes 8 bytes: 10 slots of a grid of 1000 rows and 2000 columns hold 10 x 1000 x
    // 2000 x 8 = 160,000,000 bytes.
    const unsigned long long maps = static_cast<unsigned long long>(slots) * static_cast<unsigned long long>(rows) * c * 8;
    const unsigned long long perThread = kThread + c * 320;
    const unsigned long long kept = static_cast<unsigned long long>(settings.Reads()) * kPerMap +
                                    static_cast<unsigned long long>(settings.Turns()) * kPerWindow;
    return maps + static_cast<unsigned long long>(threads + 1) * perThread + kept + kFixed;
}

unsigned long long TMemoryBudget::NeedWhole(const TRunSettings& settings, long long slots, long long threads,
                                            long cols, long rows) {
    return Need(settings, slots, threads, cols, rows) +
           static_cast<unsigned long long>(threads + 1) * TARCGISFileTools::kMapWindow;
}

long TMemoryBudget::BandRows(const TRunSettings& settings, long long slots, long long threads, long cols,
                             long rows, unsigned long long held) const {
    // Need at zero rows is everything except the map rows, so what remains of the budget after it
    // and held is the room left for bands.
    const unsigned long long base = Need(settings, slots, threads, cols, 0) + held;
    if (base >= MbrLngBytes) return 0;
    const unsigned long long row = static_cast<unsigned long long>(slots) * static_cast<unsigned long long>(cols) * 8;
    // A row of every slot costs slots x cols x 8 bytes. With 1 GiB left and 10 slots of 2000
    // columns (160,000 bytes a row), 6710 rows fit. A zero row cost, from no slots or no columns,
    // lets every row fit.
    const unsigned long long fit = row == 0 ? static_cast<unsigned long long>(rows) : (MbrLngBytes - base) / row;
    // The result is capped at rows, so a budget larger than the whole grid needs returns rows
    // itself.
    return fit >= static_cast<unsigned long long>(rows) ? rows : static_cast<long>(fit);
}

std::string TMemoryBudget::Refusal(unsigned long long least) const {
    const std::string need = "the run needs at least --memory=" + std::to_string(least) +
                             " (one row of every map it holds at once, and room to work)";
    // A --memory the user gave is named as the invalid value; a default budget is reported with
    // its byte figure instead.
    if (MbrBolGiven) return "Invalid --memory \"" + MbrStrGiven + "\": " + need;
    return "Not enough memory: half of what the process may use is " + std::to_string(MbrLngBytes) + " bytes, and " +
           need;
}
