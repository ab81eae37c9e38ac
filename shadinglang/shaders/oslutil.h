// Utilities for shaders beside the standard library: the wireframe of the
// face being shaded, and text drawn from a built-in bitmap font, for
// labelling test images and debugging patterns.
// Include it with #include "oslutil.h".

#ifndef ZEPHRA_OSLUTIL_H
#define ZEPHRA_OSLUTIL_H

// Coverage (0 or 1) of the text `str` at texture coordinates (s, t), one unit
// per font pixel. Characters are 8 units wide on lines 28 units apart; a copy
// of the text is 14 units wider than its characters. With wrap_s or wrap_t
// set the text repeats along s or t; otherwise only the copy starting at the
// origin is drawn. With jitter set each repeated copy moves by its own random
// amount within the space around it, so that repeats do not line up.
float draw_string (string str, float s, float t, int wrap_s, int wrap_t, int jitter)
{
    // Printable ASCII from ' ' to '~': three words per glyph, each holding
    // four rows of the glyph's cell (rows 1 to 12, top first) as bytes, most
    // significant first; within a byte, bit 7 - c lights column c.
    int font[285] = {
        0, 0, 0, 134744072, 134744064, 134742016, 303174144, 0, 0, 1184319, 303185682, 301989888,  // space ! " #
        136194088, 470420028, 134217728, 3224068, 135276102, 0, 1582116, 405349924, 436207616, 134744064, 0, 0,  // $ % & '
        67637264, 269488144, 134479872, 268960772, 67372036, 135266304, 2090, 472516608, 0, 8, 138283016, 0,  // ( ) * +
        0, 0, 202114056, 0, 4128768, 0, 0, 0, 202113024, 16843268, 67637264, 538968064,  // , - . /
        1974563, 623456545, 555614208, 265236, 604242948, 67371008, 1974561, 33818640, 540999680, 1974529, 17694977, 555614208,  // 0 1 2 3
        132618, 304234242, 33685504, 4136992, 1040253185, 555614208, 1974304, 1042358561, 555614208, 4129026, 33817608, 134742016,  // 4 5 6 7
        1974561, 555622689, 555614208, 1974561, 555680001, 18743296, 12, 201326592, 202113024, 12, 201326592, 202114056,  // 8 9 : ;
        516, 135268356, 33554432, 0, 1056980736, 0, 4104, 67240968, 268435456, 1974529, 33818632, 524288,  // < = > ?
        1974567, 690562848, 538902528, 791073, 555826977, 555810816, 4071713, 557719841, 557711360, 1974560, 538976288, 555614208,  // @ A B C
        3940897, 555819297, 574357504, 4136992, 540942368, 540999680, 4136992, 540942368, 538968064, 1974560, 539435297, 555614208,  // D E F G
        2171169, 557785377, 555810816, 1837064, 134744072, 136052736, 459266, 33686018, 572260352, 2171428, 674244644, 572588032,  // H I J K
        2105376, 538976288, 540999680, 2175789, 757145889, 555810816, 2175281, 690562339, 589365248, 1974561, 555819297, 555614208,  // L M N O
        4071713, 557719584, 538968064, 1974561, 555819301, 572325888, 4071713, 557720610, 555810816, 1974560, 538837249, 555614208,  // P Q R S
        8325128, 134744072, 134742016, 2171169, 555819297, 555614208, 2171169, 303174156, 202113024, 4276553, 1229542690, 572653568,  // T U V W
        2171154, 202116114, 555810816, 4268564, 134744072, 134742016, 4129026, 67637280, 540999680, 470814736, 269488144, 270270464,  // X Y Z [
        538972168, 134480386, 16842752, 470025220, 67372036, 68943872, 135537152, 0, 0, 0, 0, 127,  // \ ] ^ _
        268959744, 0, 0, 30, 18817313, 589103104, 538976318, 555819297, 825098240, 30, 555753504, 555614208,  // ` a b c
        16843039, 555819297, 589103104, 30, 555826976, 538902528, 101255176, 1040713736, 134742016, 31, 555819299, 486613278,  // d e f g
        538976302, 824254753, 555810816, 524312, 134744072, 134676480, 131078, 33686018, 33694236, 538976290, 606613544, 606208000,  // h i j k
        403179528, 134744072, 134676480, 54, 690563369, 690552832, 46, 824254753, 555810816, 30, 555819297, 555614208,  // l m n o
        46, 824254753, 825106464, 29, 589373729, 589103361, 46, 824188960, 538968064, 31, 538975745, 20840448,  // p q r s
        526398, 134744072, 151388160, 33, 555819297, 589103104, 33, 554832402, 202113024, 65, 1229539669, 572653568,  // t u v w
        33, 302779404, 304152576, 33, 555819297, 589103390, 63, 33818640, 540999680, 101189640, 805832712, 134610944,  // x y z {
        134744072, 134744072, 134744064, 805832712, 101189640, 137363456, 0, 421920768, 0   // | } ~
    };
    int len = strlen(str);
    float width = 8 * len + 14;
    float height = 28;
    float cs = floor(s), ct = floor(t);
    float tile_s = floor(cs / width), tile_t = floor(ct / height);
    if ((!wrap_s && tile_s != 0) || (!wrap_t && tile_t != 0))
        return 0;
    cs -= tile_s * width;
    ct -= tile_t * height;
    if (jitter) {
        point cell = point(tile_s, tile_t, 0);
        cs -= floor(14 * (float) cellnoise(cell));
        ct -= floor(15 * (float) cellnoise(cell + vector(0, 0, 1)));
    }
    int col = (int) cs, row = (int) ct;
    if (col < 0 || col >= 8 * len || row < 1 || row > 12)
        return 0;
    int glyph = getchar(str, col / 8) - 32;
    if (glyph < 0 || glyph > 94)
        return 0;
    int word = font[3 * glyph + (row - 1) / 4];
    int bits = (word >> (8 * (3 - (row - 1) % 4))) & 255;
    return (float) ((bits >> (7 - col % 8)) & 1);
}

// Coverage (0 or 1) of the edges of the face being shaded: 1 where P lies
// within line_width / 2 of an edge. With edge_type "triangle" the corners
// come from the renderer's attribute "geom:trianglevertices"; otherwise
// ("polygon", "patch") from "geom:polygonvertices", of which
// "geom:numpolygonvertices" are used. With raster set the width is in
// pixels, measured after projecting everything to raster space; otherwise it
// is in scene units. Without the attributes there is no wire (0).
float wireframe (string edge_type, float line_width, int raster)
{
    point corners[64];
    int n = 0;
    if (edge_type == "triangle") {
        point tri[3];
        if (!getattribute("geom:trianglevertices", tri))
            return 0;
        for (int i = 0; i < 3; ++i)
            corners[i] = tri[i];
        n = 3;
    } else {
        if (!getattribute("geom:numpolygonvertices", n) || n < 2 || n > 64)
            return 0;
        if (!getattribute("geom:polygonvertices", corners))
            return 0;
    }
    point at = P;
    if (raster) {
        at = transform("raster", P);
        at[2] = 0;
        for (int i = 0; i < n; ++i) {
            corners[i] = transform("raster", corners[i]);
            corners[i][2] = 0;
        }
    }
    float half_width = 0.5 * line_width;
    for (int i = 0; i < n; ++i)
        if (distance(corners[i], corners[(i + 1) % n], at) <= half_width)
            return 1;
    return 0;
}
float wireframe (string edge_type, float line_width) { return wireframe(edge_type, line_width, 1); }
float wireframe (string edge_type) { return wireframe(edge_type, 1.0, 1); }
float wireframe () { return wireframe("polygon", 1.0, 1); }

#endif  // ZEPHRA_OSLUTIL_H
