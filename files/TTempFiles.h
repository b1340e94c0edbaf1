#ifndef KORVEL_FILES_TTEMPFILES_H
#define KORVEL_FILES_TTEMPFILES_H

#include <string>

// The temporary files that exist right now (TAtomicFile's, from their
// creation until they are renamed to their targets or removed), so that a
// process that is interrupted can remove every one of them before it ends.
// Creating, renaming and removing hold one lock with RemoveAll, so that it
// never sees a file half made or half renamed. Safe to use from any thread.
class TTempFiles {
public:
    // mkstemp on `pattern` (which it completes), listing the file it makes;
    // the descriptor, or -1 with errno set.
    static int Create(std::string& pattern);
    // Renames a listed file to `target` and takes it off the list: 0, or the
    // errno of the failed rename (the file then stays listed).
    static int Rename(const std::string& name, const std::string& target);
    // Unlinks a listed file and takes it off the list.
    static void Remove(const std::string& name);
    // Unlinks every listed file and empties the list.
    static void RemoveAll();
};

#endif
