#ifndef KORVEL_FILES_TPROJECTIONFILE_H
#define KORVEL_FILES_TPROJECTIONFILE_H

#include <string>

#include "files/TAtomicFile.h"

// The projection file beside a grid file: the text (usually WKT) that names
// the grid's coordinate system, in the file that GDAL and QGIS look for. Its
// name is the grid file's name without a final ".gz", with its last
// extension replaced by ".prj" (in_1.asc -> in_1.prj, in_1.asc.gz ->
// in_1.prj, dir.v2/in_1 -> dir.v2/in_1.prj): an extension is a dot and what
// follows it in the last path component, a leading dot excepted.
class TProjectionFile {
public:
    // The name of the projection file of the grid file `grid`.
    static std::string ProjectionName(const std::string& grid);

    // The projection text beside the grid file `grid`, read from its ".prj"
    // file or, when there is none, from the same name with ".PRJ" (as GDAL
    // looks for it); empty when neither exists. A projection file that
    // exists but cannot be read throws a TFileError (a std::string with the
    // system's reason) "Unable to open file <name>" (a folder, no permission)
    // or "Unable to read file <name>" (an I/O error, or more than kMostSize
    // bytes: no projection text is that long).
    static std::string LoadProjection(const std::string& grid);

    // The text of the projection file `name` itself, checked as LoadProjection
    // checks the file beside a grid; a file that does not exist is an error
    // here, "Unable to open file <name>" (a TFileError).
    static std::string LoadProjectionFile(const std::string& name);

    // A new projection file beside the grid file `grid`, holding `text`,
    // written and not yet committed: the caller commits it with its grid
    // file (the projection first, so that the grid is never seen without
    // it) and deletes it. Throws as TAtomicFile does.
    static TAtomicFile* WriteProjection(const std::string& grid, const std::string& text);

    // Whether two projection texts name the same projection: equal once
    // white space and line ends are set aside (a WKT written on one line and
    // the same WKT pretty-printed, or with CR LF line ends, are one
    // projection). Blanks inside double quotes, part of a name ("WGS 84"),
    // count as one blank however many there are.
    static bool Same(const std::string& a, const std::string& b);

    // The projection file beside `grid` that LoadProjection reads: the
    // ".prj" file, or the ".PRJ" one when only that exists.
    static std::string ExistingName(const std::string& grid);

    static const long kMostSize = 1L << 20;
};

#endif
