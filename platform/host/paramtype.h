#pragma once
// Parameter and value type codes shared by parameter blocks and function
// publishing, with the parameter, block and control flags.

enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,      // RGB colour (Color)
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_ANGLE = 5,
    TYPE_PCNT_FRAC = 6,
    TYPE_WORLD = 7,
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_TEXMAP = 11,
    TYPE_BITMAP = 12,
    TYPE_MTL = 14,
    TYPE_REFTARG = 15,
    TYPE_POINT4 = 17,
    TYPE_FRGBA = 18,    // colour with alpha (AColor)
    TYPE_POINT2 = 19,
    TYPE_DOUBLE = 20,
    TYPE_TIMEVALUE = 21,

    // Value kinds that only function publishing uses.
    TYPE_VOID = 100,
    TYPE_FPVALUE = 101,
    TYPE_VALUE = 102,          // a script value; here only `undefined`
    TYPE_TSTR = 103,           // a string held by value
    TYPE_COLOR = 104,
    TYPE_ACOLOR = 105,
    TYPE_FPVALUE_TAB = 106,    // an array of values
    TYPE_INTERFACE = 107,

    // A table of the base type: TYPE_FLOAT_TAB and so on.
    TYPE_TAB = 0x800,
    TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
    TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
    TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB,
    TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB,
    TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB,
    TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB,
    TYPE_FILENAME_TAB = TYPE_FILENAME | TYPE_TAB,
    TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB,
    TYPE_BITMAP_TAB = TYPE_BITMAP | TYPE_TAB,
    TYPE_POINT4_TAB = TYPE_POINT4 | TYPE_TAB,
    TYPE_FRGBA_TAB = TYPE_FRGBA | TYPE_TAB,
};

inline constexpr bool is_tab(int type) { return (type & TYPE_TAB) != 0; }
inline constexpr ParamType2 base_type(int type) { return ParamType2(type & ~TYPE_TAB); }
// Parameters of these types hold references to other host objects.
inline constexpr bool is_ref_type(int type) {
    const int b = base_type(type);
    return b == TYPE_TEXMAP || b == TYPE_MTL || b == TYPE_REFTARG;
}

// Parameter flags.
enum : int {
    P_ANIMATABLE = 0x0001,   // values may carry keys over time
    P_TRANSIENT = 0x0002,    // never saved with the scene
    P_INVISIBLE = 0x0004,    // not shown in the track view or scripts' listings
    P_RESET_DEFAULT = 0x0008,
    P_VARIABLE_SIZE = 0x0010,
};

// Block flags.
enum : int {
    P_AUTO_CONSTRUCT = 0x0002,  // the class descriptor creates the block as reference ref_no
    P_AUTO_UI = 0x0004,         // the class descriptor builds the block's parameter maps
    P_MULTIMAP = 0x0020,        // the block is shown in several parameter maps
};

// Kinds of controls a parameter is shown with; kept as data for the user interface.
enum ControlType2 : int {
    TYPE_NOCONTROL = 0,
    TYPE_SPINNER,
    TYPE_RADIO,
    TYPE_SINGLECHEKBOX,
    TYPE_MULTICHEKBOX,
    TYPE_COLORSWATCH,
    TYPE_COLORSWATCH_FRGBA,
    TYPE_EDITBOX,
    TYPE_TEXMAPBUTTON,
    TYPE_MTLBUTTON,
    TYPE_BITMAPBUTTON,
    TYPE_FILEOPENBUTTON,
    TYPE_FILESAVEBUTTON,
    TYPE_INT_COMBOBOX,
};

enum EditSpinnerType : int {
    EDITTYPE_NONE = 0,
    EDITTYPE_FLOAT,
    EDITTYPE_INT,
    EDITTYPE_UNIVERSE,
    EDITTYPE_POS_FLOAT,
    EDITTYPE_POS_INT,
};
