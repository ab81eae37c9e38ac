/*
 * Compares two FPValues by kind first, then by the one field that kind stores, so leftover values
 * in other fields never affect the result.
 */
#include "platform/host/fpvalue.h"

bool FPValue::operator==(const FPValue& o) const {
    if (type != o.type) return false;
    switch (type) {
    case TYPE_INT: case TYPE_BOOL: return i == o.i;
    case TYPE_FLOAT: return f == o.f;
    case TYPE_DOUBLE: return d == o.d;
    case TYPE_POINT2: case TYPE_POINT3: case TYPE_POINT4: case TYPE_COLOR: case TYPE_ACOLOR: return v == o.v;
    case TYPE_TSTR: return s == o.s;
    case TYPE_TEXMAP: return map == o.map;
    case TYPE_FPVALUE_TAB:
        // Two null tables are equal, and a null table never equals a present one; otherwise the
        // elements are compared in order, recursively.
        if (!tab || !o.tab) return tab == o.tab;
        if (tab->Count() != o.tab->Count()) return false;
        for (int k = 0; k < tab->Count(); ++k)
            if (!((*tab)[k] == (*o.tab)[k])) return false;
        return true;
    // Kinds with no payload, such as undefined or void, are equal whenever their kinds match.
    default: return true;
    }
}
