// Renders the built-in letter images from Debian's DejaVu fonts and writes
// display/font/font_data.cpp.  Run by hand (make fonts); the output is
// committed and the same inputs give the same bytes.
//
//   g++ -O2 -o gen_font_data tools/gen_font_data.cpp $(pkg-config --cflags --libs freetype2 zlib)
//   ./gen_font_data /usr/share/fonts/truetype/dejavu display/font/font_data.cpp tools
//
// The third argument is the folder of the UI texts (tools/ui_texts_*.txt):
// every letter of every language must be in the table, or nothing is
// written.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Every letter image is this many pixels high: large enough that menu and
// page sizes are made by shrinking, small enough to keep the data compact.
constexpr int letter_height = 48;

struct range {
    uint32_t first, last;
};

struct font_spec {
    const char *file; // nullptr: the blotch
    const char *family, *weight, *slant, *adstyl, *spacing;
    std::vector<range> ranges;
};

// Every face: Latin, Greek with its accents and Cyrillic as the UI
// languages and most pages need them, and the common punctuation.
const std::vector<range> text_ranges = {
    {32, 126},        {160, 383},       {0x192, 0x192},   {0x218, 0x21B},   {0x2C6, 0x2C7},
    {0x2D8, 0x2DD},   {0x384, 0x38A},   {0x38C, 0x38C},   {0x38E, 0x3A1},   {0x3A3, 0x3CE},
    {0x400, 0x45F},   {0x490, 0x491},   {0x2013, 0x2014}, {0x2018, 0x201E}, {0x2020, 0x2022},
    {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2039, 0x203A}, {0x20AC, 0x20AC}, {0x2116, 0x2116},
    {0x2122, 0x2122}, {0x2212, 0x2212}, {0xFB01, 0xFB02},
};

// The bold slanted and the slanted monospaced faces: Latin only; other
// letters of such text come from the faces next in line.
const std::vector<range> latin_ranges = {
    {32, 126},        {160, 383},       {0x218, 0x21B},   {0x2013, 0x2014}, {0x2018, 0x201E},
    {0x2020, 0x2022}, {0x2026, 0x2026}, {0x20AC, 0x20AC},
};

// The upright serif face also has the rest of the Latin, Greek and
// Cyrillic letters in use today; the other faces fall back to it.
std::vector<range> full_ranges() {
    std::vector<range> r = text_ranges;
    const std::vector<range> more = {
        {0x18F, 0x18F},   {0x1A0, 0x1A1},   {0x1AF, 0x1B0},   {0x1CD, 0x1DC},   {0x1E6, 0x1E7},
        {0x1EA, 0x1ED},   {0x1F4, 0x1F5},   {0x1F8, 0x1FF},   {0x237, 0x237},   {0x259, 0x259},
        {0x2BB, 0x2BC},   {0x370, 0x377},   {0x37A, 0x37F},   {0x3CF, 0x3FF},   {0x460, 0x48F},
        {0x492, 0x52F},   {0x1E00, 0x1EFF}, {0x1F00, 0x1FFF},
    };
    r.insert(r.end(), more.begin(), more.end());
    std::sort(r.begin(), r.end(), [](const range &a, const range &b) { return a.first < b.first; });
    return r;
}

const char *const century_family =
    "century_school-new_century_school-century_school_book-new_century_school_book-century";

std::vector<font_spec> fonts() {
    return {
        {nullptr, "", "", "", "", "", {}},
        {"DejaVuSerif-Bold.ttf", century_family, "bold", "roman", "serif", "vari", text_ranges},
        {"DejaVuSerif.ttf", nullptr, "medium", "roman", "serif", "vari", full_ranges()},
        {"DejaVuSansMono.ttf", "courier", "medium", "roman", "serif", "mono", text_ranges},
        {"DejaVuSans.ttf", "japanese-hebrew", "medium", "roman", "sans", "mono", {{0x5D0, 0x5EA}}},
        {"DejaVuSans.ttf",
         "symbol-dingbats-georgian-vorn-chancery",
         "medium",
         "roman",
         "sans",
         "vari",
         {{0x10D0, 0x10FA},
          {0x2190, 0x2199},
          {0x2200, 0x2211},
          {0x221A, 0x221E},
          {0x2227, 0x222B},
          {0x2248, 0x2248},
          {0x2260, 0x2265},
          {0x2500, 0x25FF},
          {0x2605, 0x2606},
          {0x263A, 0x263C},
          {0x2640, 0x2642},
          {0x2660, 0x266B},
          {0x2713, 0x2718}}},
        // The slanted faces come last, so that the upright ones keep their
        // places in the table.
        {"DejaVuSerif-BoldItalic.ttf", century_family, "bold", "italic", "serif", "vari", latin_ranges},
        {"DejaVuSerif-Italic.ttf", century_family, "medium", "italic", "serif", "vari", text_ranges},
        {"DejaVuSansMono-Oblique.ttf", "courier", "medium", "italic", "serif", "mono", latin_ranges},
    };
}

void put32(std::string &s, uint32_t v) {
    for (int i = 3; i >= 0; i--) s += char((v >> (8 * i)) & 0xff);
}

void chunk(std::string &png, const char *type, const std::string &data) {
    put32(png, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// An 8-bit grey PNG with a gamma of 1.0: the coverage values are linear.
std::string encode_png(const std::vector<unsigned char> &grey, int w, int h) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, uint32_t(w));
    put32(ihdr, uint32_t(h));
    ihdr += char(8);
    ihdr += char(0);
    ihdr += char(0);
    ihdr += char(0);
    ihdr += char(0);
    chunk(png, "IHDR", ihdr);
    std::string gama;
    put32(gama, 100000);
    chunk(png, "gAMA", gama);
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(1); // Sub filter: runs of equal grey become zeros
        for (int x = 0; x < w; x++) {
            int v = grey[size_t(y) * w + x];
            int left = x ? grey[size_t(y) * w + x - 1] : 0;
            raw.push_back(static_cast<unsigned char>((v - left) & 0xff));
        }
    }
    uLongf out_len = compressBound(uLong(raw.size()));
    std::vector<unsigned char> out(out_len);
    if (compress2(out.data(), &out_len, raw.data(), uLong(raw.size()), 9) != Z_OK) {
        fprintf(stderr, "compress failed\n");
        exit(1);
    }
    chunk(png, "IDAT", std::string(reinterpret_cast<char *>(out.data()), out_len));
    chunk(png, "IEND", "");
    return png;
}

struct letter {
    uint32_t code;
    int w, h;
    std::string png;
};

// The fallback letter: an empty box, as wide as a wide letter.
letter blotch() {
    int h = letter_height, w = letter_height * 123 / 135;
    std::vector<unsigned char> g(size_t(w) * h, 0);
    int x0 = w / 8, x1 = w - w / 8, y0 = h / 8, y1 = h - h / 8, t = h / 16;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (x < x0 + t || x >= x1 - t || y < y0 + t || y >= y1 - t) g[size_t(y) * w + x] = 255;
    return {0, w, h, encode_png(g, w, h)};
}

bool render(FT_Face face, uint32_t code, letter &out) {
    FT_UInt index = FT_Get_Char_Index(face, code);
    if (!index) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) return false;
    FT_GlyphSlot g = face->glyph;
    int h = letter_height;
    int w = int((g->advance.x + 32) >> 6);
    if (w < 1) w = 1;
    int baseline = int((face->size->metrics.ascender + 32) >> 6);
    std::vector<unsigned char> img(size_t(w) * h, 0);
    const FT_Bitmap &b = g->bitmap;
    for (unsigned r = 0; r < b.rows; r++) {
        int y = baseline - g->bitmap_top + int(r);
        if (y < 0 || y >= h) continue;
        for (unsigned c = 0; c < b.width; c++) {
            int x = g->bitmap_left + int(c);
            if (x < 0 || x >= w) continue;
            unsigned char v = b.buffer[r * b.pitch + c];
            unsigned char &d = img[size_t(y) * w + x];
            if (v > d) d = v;
        }
    }
    out = {code, w, h, encode_png(img, w, h)};
    return true;
}

// The code points of the UTF-8 text (a broken sequence ends the scan).
std::vector<uint32_t> code_points(const std::string &s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + static_cast<size_t>(n) >= s.size()) break;
        uint32_t v = n ? c & (0x3F >> n) : c;
        for (int k = 1; k <= n; k++) v = v << 6 | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(v);
        i += static_cast<size_t>(n) + 1;
    }
    return out;
}

// The letters of the UI texts that no face of the table has.
std::set<uint32_t> missing_ui_letters(const std::string &dir, const std::vector<letter> &letters) {
    std::set<uint32_t> have, missing;
    for (const letter &l : letters) have.insert(l.code);
    DIR *d = opendir(dir.c_str());
    if (!d) {
        fprintf(stderr, "cannot read %s\n", dir.c_str());
        exit(1);
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.rfind("ui_texts_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n);
    }
    closedir(d);
    if (names.empty()) {
        fprintf(stderr, "no UI texts in %s\n", dir.c_str());
        exit(1);
    }
    for (const std::string &n : names) {
        FILE *f = fopen((dir + "/" + n).c_str(), "rb");
        if (!f) continue;
        std::string text;
        char buf[65536];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        fclose(f);
        for (uint32_t c : code_points(text))
            if (c >= 0x20 && !have.count(c)) missing.insert(c);
    }
    return missing;
}

// A string literal of the bytes: printable ones as they are, the others
// as the shortest octal escape that the next character cannot extend.
void emit_text(FILE *f, const std::string &s) {
    fputc('"', f);
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool printable = c >= 32 && c < 127 && c != '"' && c != '\\' && c != '?';
        if (printable) {
            fputc(c, f);
            continue;
        }
        unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        bool next_is_digit = next >= '0' && next <= '7';
        if (next_is_digit)
            fprintf(f, "\\%03o", c);
        else
            fprintf(f, "\\%o", c);
    }
    fputc('"', f);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s FONT_DIR OUTPUT UI_TEXT_DIR\n", argv[0]);
        return 2;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return 1;
    std::vector<font_spec> specs = fonts();
    std::vector<letter> letters;
    std::vector<std::pair<int, int>> spans;
    for (const font_spec &s : specs) {
        int first = int(letters.size());
        if (!s.file) {
            letters.push_back(blotch());
        } else {
            std::string path = std::string(argv[1]) + "/" + s.file;
            FT_Face face;
            if (FT_New_Face(lib, path.c_str(), 0, &face)) {
                fprintf(stderr, "cannot open %s\n", path.c_str());
                return 1;
            }
            // The pixel size whose ascender plus descender fills the image.
            long em = face->units_per_EM, span = face->ascender - face->descender;
            FT_Set_Pixel_Sizes(face, 0, FT_UInt(letter_height * em / span));
            for (const range &r : s.ranges)
                for (uint32_t c = r.first; c <= r.last; c++) {
                    letter l;
                    if (render(face, c, l)) letters.push_back(l);
                }
            FT_Done_Face(face);
        }
        spans.push_back({first, int(letters.size()) - first});
    }
    FT_Done_FreeType(lib);
    std::set<uint32_t> missing = missing_ui_letters(argv[3], letters);
    if (!missing.empty()) {
        fprintf(stderr, "the UI texts use letters the fonts lack:");
        for (uint32_t c : missing) fprintf(stderr, " U+%04X", c);
        fprintf(stderr, "\n");
        return 1;
    }

    FILE *f = fopen(argv[2], "w");
    if (!f) return 1;
    fprintf(f, "// Generated by tools/gen_font_data.cpp from the DejaVu fonts; do not edit.\n");
    fprintf(f, "#include \"display/font/font_data.h\"\n\n");
    fprintf(f, "const unsigned char font_blob[] =\n");
    uint32_t offset = 0;
    for (const letter &l : letters) {
        emit_text(f, l.png);
        fputc('\n', f);
    }
    fprintf(f, ";\n\nconst uint32_t font_letter_table[%zu][7] = {\n", letters.size());
    for (const letter &l : letters) {
        fprintf(f, "    {%u, %zu, %u, %d, %d, 0, 0},\n", offset, l.png.size(), l.code, l.w, l.h);
        offset += uint32_t(l.png.size());
    }
    fprintf(f, "};\n\nconst font_entry font_table[%zu] = {\n", specs.size());
    for (size_t i = 0; i < specs.size(); i++) {
        const font_spec &s = specs[i];
        std::string family = s.family ? s.family : std::string(century_family) + "-hebrew";
        fprintf(f, "    {\"%s\", \"%s\", \"%s\", \"%s\", \"%s\", %d, %d},\n", family.c_str(), s.weight, s.slant,
                s.adstyl, s.spacing, spans[i].first, spans[i].second);
    }
    fprintf(f, "};\n\nconst int font_count = %zu;\nconst int font_letter_count = %zu;\n", specs.size(),
            letters.size());
    fprintf(f, "const uint32_t font_blob_size = %u;\n", offset);
    fclose(f);
    return 0;
}
