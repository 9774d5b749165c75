// Makes the printed task cards from the module content: one card per article number with its
// number, title and a seeded pattern of shapes at several scales (many distinctive corners and
// blobs for the tracker, none repeated), printed 180 mm wide. Run from the repository root:
//   build/sk_make_cards
// writes the printouts (build/cards/<article>.png at 300 dpi, build/cards/taskcards.pdf with two
// cards on each A4 page), the app's reference library (assets/cards/<article>.png and
// widths.json) and the target files of the expansion file (assets/streaming/targets/taskcards.*),
// all drawn by the same code so that printout, library and Android profile agree. Running it
// again reproduces the committed files byte for byte.
#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPrintedWidth = 0.180;                   // metres
constexpr double kAspect = 1.41421356;                    // width / height, as the A series
constexpr double kUnitsWide = 1000.0;                     // drawing units across a card
constexpr double kUnitsHigh = kUnitsWide / kAspect;
constexpr int kLibraryWidth = 640;                        // pixels of the reference pictures
constexpr double kDpi = 300.0;

struct Card {
    std::string article;
    std::vector<std::string> titles;  // German titles of the pages that use the card
};

// splitmix64: the same pattern on every machine and library version.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ull << 53); }
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t s_;
};

std::uint64_t fnv1a(const void* data, size_t size, std::uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::vector<Card> readCards(const fs::path& pagesDir) {
    std::map<std::string, Card> byArticle;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(pagesDir))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f);
        auto doc = nlohmann::json::parse(in, nullptr, false, true);
        if (doc.is_discarded() || !doc.contains("article") || !doc.contains("title")) {
            std::cerr << "sk_make_cards: " << f.string() << ": no article or title, skipped\n";
            continue;
        }
        auto& card = byArticle[doc["article"].get<std::string>()];
        card.article = doc["article"].get<std::string>();
        std::string title = doc["title"].value("de", "");
        // The title starts with the article number, which the card prints large anyway.
        if (title.rfind(card.article, 0) == 0) title = title.substr(card.article.size());
        while (!title.empty() && title.front() == ' ') title.erase(title.begin());
        card.titles.push_back(title);
    }
    std::vector<Card> out;
    for (auto& [_, c] : byArticle) out.push_back(std::move(c));
    return out;
}

void setColour(cairo_t* cr, Rng& rng) {
    // Luminance spread over the whole range: the tracker sees grey levels.
    const double l = rng.uniform(0.0, 1.0);
    const double r = std::clamp(l + rng.uniform(-0.35, 0.35), 0.0, 1.0);
    const double g = std::clamp(l + rng.uniform(-0.35, 0.35), 0.0, 1.0);
    const double b = std::clamp(l + rng.uniform(-0.35, 0.35), 0.0, 1.0);
    cairo_set_source_rgb(cr, r, g, b);
}

void shape(cairo_t* cr, Rng& rng, double size) {
    const double x = rng.uniform(-size * 0.3, kUnitsWide + size * 0.3);
    const double y = rng.uniform(-size * 0.3, kUnitsHigh + size * 0.3);
    setColour(cr, rng);
    switch (rng.below(4)) {
        case 0: {  // irregular polygon
            const int n = 3 + rng.below(5);
            const double turn = rng.uniform(0, 2 * M_PI);
            for (int i = 0; i < n; ++i) {
                const double a = turn + 2 * M_PI * (i + rng.uniform(-0.3, 0.3)) / n;
                const double r = size * rng.uniform(0.25, 0.6);
                if (i == 0) cairo_move_to(cr, x + r * std::cos(a), y + r * std::sin(a));
                else cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
            }
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        }
        case 1:  // disc or ring
            cairo_arc(cr, x, y, size * rng.uniform(0.15, 0.5), 0, 2 * M_PI);
            if (rng.below(2) == 0) {
                cairo_fill(cr);
            } else {
                cairo_set_line_width(cr, size * rng.uniform(0.04, 0.12));
                cairo_stroke(cr);
            }
            break;
        case 2: {  // line art: a zig-zag stroke
            cairo_set_line_width(cr, size * rng.uniform(0.03, 0.1));
            cairo_move_to(cr, x, y);
            double px = x, py = y;
            for (int i = 0, n = 2 + rng.below(4); i < n; ++i) {
                px += rng.uniform(-size, size) * 0.6;
                py += rng.uniform(-size, size) * 0.6;
                cairo_line_to(cr, px, py);
            }
            cairo_stroke(cr);
            break;
        }
        default: {  // turned rectangle
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_rotate(cr, rng.uniform(0, M_PI));
            const double w = size * rng.uniform(0.2, 0.7), h = size * rng.uniform(0.1, 0.5);
            cairo_rectangle(cr, -w / 2, -h / 2, w, h);
            cairo_fill(cr);
            cairo_restore(cr);
            break;
        }
    }
}

// Draws a card into [0, kUnitsWide] x [0, kUnitsHigh] of the current user space.
void drawCard(cairo_t* cr, const Card& card) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, kUnitsWide, kUnitsHigh);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    Rng rng(fnv1a(card.article.data(), card.article.size()));
    // Large shapes first, small ones on top: structure at every distance from the camera.
    for (int i = 0; i < 45; ++i) shape(cr, rng, rng.uniform(150, 320));
    for (int i = 0; i < 220; ++i) shape(cr, rng, rng.uniform(40, 120));
    for (int i = 0; i < 500; ++i) shape(cr, rng, rng.uniform(10, 35));

    // Header: the article number large, the title beside it, on a white band.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.92);
    cairo_rectangle(cr, 30, 28, kUnitsWide - 60, 118);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.05, 0.2, 0.45);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 84);
    cairo_move_to(cr, 48, 118);
    cairo_show_text(cr, card.article.c_str());
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    const double lines = double(card.titles.size());
    const double size = lines > 1 ? 30 : 36;
    cairo_set_font_size(cr, size);
    for (size_t i = 0; i < card.titles.size(); ++i) {
        cairo_move_to(cr, 330, 87 - (lines - 1) * size * 0.55 + double(i) * size * 1.15 + 12);
        cairo_show_text(cr, card.titles[i].c_str());
    }
    // A dark frame gives the card a clear outline on light tables.
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_set_line_width(cr, 16);
    cairo_rectangle(cr, 8, 8, kUnitsWide - 16, kUnitsHigh - 16);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Renders a card at `width` pixels; RGB24 surfaces are written as opaque PNGs.
cairo_surface_t* renderCard(const Card& card, int width) {
    const int height = int(std::lround(width / kAspect));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, width / kUnitsWide, height / kUnitsHigh);
    drawCard(cr, card);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return out.good();
}

void put32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Cairo writes no resolution; a pHYs chunk after IHDR tells printing programs the card's size.
bool setPngDpi(const fs::path& file, double dpi) {
    auto png = readAll(file);
    constexpr size_t kAfterIhdr = 8 + 4 + 4 + 13 + 4;
    if (png.size() < kAfterIhdr) return false;
    const auto perMetre = std::uint32_t(std::lround(dpi / 0.0254));
    std::vector<std::uint8_t> chunk;
    chunk.reserve(21);
    put32be(chunk, 9);
    const std::uint8_t type[] = {'p', 'H', 'Y', 's'};
    chunk.insert(chunk.end(), type, type + 4);
    put32be(chunk, perMetre);
    put32be(chunk, perMetre);
    chunk.push_back(1);  // unit: metre
    put32be(chunk, std::uint32_t(crc32(0, chunk.data() + 4, 13)));
    png.insert(png.begin() + kAfterIhdr, chunk.begin(), chunk.end());
    return writeAll(file, png);
}

void put32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The expansion file's target database: "SKTD", version 2, count, then per card its article
// number (length and bytes), printed size in millimetres, the reference picture's size in pixels,
// a hash of its pixels and the PNG itself; the .xml lists the same cards for people and tools.
bool writeTargets(const fs::path& dir, const std::vector<Card>& cards, const fs::path& libraryDir) {
    std::vector<std::uint8_t> dat = {'S', 'K', 'T', 'D'};
    put32le(dat, 2);
    put32le(dat, std::uint32_t(cards.size()));
    const auto widthMm = std::uint32_t(std::lround(kPrintedWidth * 1000));
    const auto heightMm = std::uint32_t(std::lround(kPrintedWidth / kAspect * 1000));
    std::ofstream xml(dir / "taskcards.xml", std::ios::binary);
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TargetDatabase name=\"taskcards\" version=\"2\">\n";
    char size[64];
    std::snprintf(size, sizeof size, "%.3f %.3f", kPrintedWidth, kPrintedWidth / kAspect);
    for (const auto& c : cards) {
        cairo_surface_t* s = renderCard(c, kLibraryWidth);
        const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        const std::uint64_t hash = fnv1a(cairo_image_surface_get_data(s),
                                         size_t(cairo_image_surface_get_stride(s)) * size_t(h));
        cairo_surface_destroy(s);
        const auto png = readAll(libraryDir / (c.article + ".png"));
        put32le(dat, std::uint32_t(c.article.size()));
        dat.insert(dat.end(), c.article.begin(), c.article.end());
        put32le(dat, widthMm);
        put32le(dat, heightMm);
        put32le(dat, std::uint32_t(w));
        put32le(dat, std::uint32_t(h));
        put32le(dat, std::uint32_t(hash));
        put32le(dat, std::uint32_t(hash >> 32));
        put32le(dat, std::uint32_t(png.size()));
        dat.insert(dat.end(), png.begin(), png.end());
        std::string title;
        for (const auto& t : c.titles) title += (title.empty() ? "" : " / ") + t;
        xml << "  <ImageTarget name=\"" << c.article << "\" title=\"" << title << "\" size=\"" << size
            << "\" picture=\"" << c.article << ".png\" pixels=\"" << w << " " << h << "\" />\n";
    }
    xml << "</TargetDatabase>\n";
    std::ofstream txt(dir / "taskcards.txt", std::ios::binary);
    txt << "sensorkit task-card targets\n"
           "taskcards.dat  binary database of the printed task cards (one record per card, with its picture)\n"
           "taskcards.xml  the same cards by article number, title and printed size in metres\n"
           "Cards: ";
    for (size_t i = 0; i < cards.size(); ++i) txt << (i ? ", " : "") << cards[i].article;
    txt << "\n";
    return writeAll(dir / "taskcards.dat", dat) && xml.good() && txt.good();
}

bool writePdf(const fs::path& file, const std::vector<Card>& cards) {
    constexpr double kPt = 72.0 / 0.0254;  // points per metre
    constexpr double kA4w = 0.210 * kPt, kA4h = 0.297 * kPt;
    const double w = kPrintedWidth * kPt, h = kPrintedWidth / kAspect * kPt;
    const double gap = (kA4h - 2 * h) / 3;
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kA4w, kA4h);
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, "sensorkit task cards");
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
    cairo_t* cr = cairo_create(s);
    for (size_t i = 0; i < cards.size(); ++i) {
        const double top = gap + double(i % 2) * (h + gap);
        cairo_save(cr);
        cairo_translate(cr, (kA4w - w) / 2, top);
        cairo_scale(cr, w / kUnitsWide, h / kUnitsHigh);
        drawCard(cr, cards[i]);
        cairo_restore(cr);
        if (i % 2 == 1 || i + 1 == cards.size()) cairo_show_page(cr);
    }
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main() {
    const auto cards = readCards("assets/content/modules/pages");
    if (cards.empty()) {
        std::cerr << "sk_make_cards: run from the repository root; no module pages in assets/content/modules/pages\n";
        return 1;
    }
    const fs::path printDir = "build/cards", libraryDir = "assets/cards";
    std::error_code ec;
    fs::create_directories(printDir, ec);
    fs::create_directories(libraryDir, ec);
    bool ok = true;
    nlohmann::ordered_json widths = nlohmann::ordered_json::object();
    const int printWidth = int(std::lround(kPrintedWidth / 0.0254 * kDpi));
    for (const auto& c : cards) {
        cairo_surface_t* big = renderCard(c, printWidth);
        const fs::path printed = printDir / (c.article + ".png");
        ok = cairo_surface_write_to_png(big, printed.c_str()) == CAIRO_STATUS_SUCCESS && setPngDpi(printed, kDpi) && ok;
        cairo_surface_destroy(big);
        cairo_surface_t* small = renderCard(c, kLibraryWidth);
        ok = cairo_surface_write_to_png(small, (libraryDir / (c.article + ".png")).c_str()) == CAIRO_STATUS_SUCCESS && ok;
        cairo_surface_destroy(small);
        widths[c.article] = kPrintedWidth;
    }
    {
        std::ofstream out(libraryDir / "widths.json", std::ios::binary);
        out << "// Printed width of each task card in metres; the picture beside it has the card's name.\n"
            << widths.dump(2) << "\n";
        ok = out.good() && ok;
    }
    ok = writePdf(printDir / "taskcards.pdf", cards) && ok;
    ok = writeTargets("assets/streaming/targets", cards, libraryDir) && ok;
    if (!ok) {
        std::cerr << "sk_make_cards: could not write every file\n";
        return 1;
    }
    std::cout << "cards written: " << cards.size() << " (build/cards, assets/cards, assets/streaming/targets)\n";
    return 0;
}
