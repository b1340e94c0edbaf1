#ifndef KORVEL_DRIVER_TWINDOWCHECK_H
#define KORVEL_DRIVER_TWINDOWCHECK_H

#include <string>

#include "grid/TMap.h"

// Whether two maps of one window can be taken together cell by cell: the
// same dimensions, as the series operations demand, and the same grid, so
// that a result written with the first map's georeference is true of every
// map in it.
//
// Two maps lie on one grid when their cell sizes differ by at most 1e-9 of
// the first's cell size and their lower-left corners by at most 1e-6 of it:
// the same grid written by different programs (twelve decimals, fifteen
// significant digits) stays one grid, while a grid shifted by any real part
// of a cell does not.
class TWindowCheck {
public:
    // What the check needs of a map: its size, lower-left corner and cell.
    struct TGrid {
        long MbrLngXDim, MbrLngYDim;
        double MbrDblXll, MbrDblYll, MbrDblCell;
    };
    static TGrid Of(const TMap* map);

    // Null when the map of `grid` can join a window that starts with the
    // map of `first`; else the message that refuses it, naming the files for
    // a grid mismatch.
    static const char* Compare(const TGrid& first, const std::string& firstName, const TGrid& grid,
                               const std::string& name);
    static const char* Compare(const TMap* first, const std::string& firstName, const TMap* map,
                               const std::string& name) {
        return Compare(Of(first), firstName, Of(map), name);
    }
};

#endif
