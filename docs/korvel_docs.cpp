// korvel_docs: writes the option entries of the man page and the option
// functions of the bash completion from the option table.
//   korvel_docs MAN_PAGE COMPLETION_SCRIPT
// Each file is rewritten in place between its two marker lines.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/TOptionTable.h"

namespace {

bool Update(const char* name, const char* begin, const char* end, const std::string& generated) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    if (!in || !TOptionTable::Splice(content, begin, end, generated)) {
        std::fprintf(stderr, "korvel_docs: %s: cannot read it, or the marker lines are missing\n", name);
        return false;
    }
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
        std::fprintf(stderr, "korvel_docs: %s: cannot write it\n", name);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: korvel_docs MAN_PAGE COMPLETION_SCRIPT\n");
        return 2;
    }
    const bool man = Update(argv[1], TOptionTable::kManBegin, TOptionTable::kManEnd, TOptionTable::ManOptions());
    const bool completion =
        Update(argv[2], TOptionTable::kCompletionBegin, TOptionTable::kCompletionEnd, TOptionTable::Completion());
    return man && completion ? 0 : 1;
}
