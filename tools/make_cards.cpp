// Makes the printed task cards from the module content: one card per article number with its
// number, German and English titles, a line drawing of the kit model, the table the task text
// asks the learners to fill in, a printed scale and a border whose colour and pattern tell the
// section (and whose sequence is the card's own, so that no two cards share their outline).
// Mostly white paper: a class prints them by the dozen. Run from the repository root:
//   build/sk_make_cards [--root DIR]
// writes the printouts (build/cards/<article>.png at 300 dpi, build/cards/taskcards.pdf with two
// cards on each A4 page, cut marks round each), the app's reference library (assets/cards/<article>.png
// and widths.json) and the target files of the expansion file (assets/streaming/targets/taskcards.*),
// all drawn by the same code so that printout, library and Android profile agree. Running it
// again reproduces every file byte for byte.
#include <cairo-pdf.h>
#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/media/model.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPrintedWidth = 0.180;                   // metres
constexpr double kAspect = 1.41421356;                    // width / height, as the A series
constexpr double kUnitsWide = 1000.0;                     // drawing units across a card
constexpr double kUnitsHigh = kUnitsWide / kAspect;
constexpr double kUnitsPerMm = kUnitsWide / (kPrintedWidth * 1000.0);
constexpr int kLibraryWidth = 640;                        // pixels of the reference pictures
constexpr double kDpi = 300.0;

constexpr double kBand = 18;     // the patterned border
constexpr double kMargin = 46;   // text and pictures keep this far from the card's edge
constexpr const char* kFont = "DejaVu Sans";

using Pair = std::array<std::string, 2>;  // German, English

struct Rgb {
    double r, g, b;
};

struct Section {
    std::string menu;  // the module page's section menu
    Pair name;
    Rgb colour;
    int pattern;  // 0 bars, 1 teeth, 2 dots and dashes
};

const std::vector<Section>& sections() {
    static const std::vector<Section> s = {
        {"Digitalsensorik", {"Digitalsensorik", "Digital sensors"}, {0.02, 0.22, 0.52}, 0},
        {"Analogsensorik", {"Analogsensorik", "Analog sensors"}, {0.50, 0.14, 0.0}, 1},
        {"IoLinksensorik", {"IO-Link-Sensorik", "IO-Link sensors"}, {0.0, 0.36, 0.18}, 2},
    };
    return s;
}

struct Table {
    Pair caption;
    std::vector<Pair> columns;
    std::vector<Pair> rows;
};

struct Card {
    std::string article;
    std::vector<Pair> titles;  // of the pages that use the card
    const Section* section = nullptr;
    Table table;
    int index = 0;  // place in the card sequence: chooses the view of the model
};

// A triangle of the model in world space, with which of its edges are drawn as lines.
struct Tri {
    std::array<glm::dvec3, 3> p;
    glm::dvec3 n;
    Rgb colour;
    std::array<bool, 3> edge{};  // edge i runs from p[i] to p[(i + 1) % 3]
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

nlohmann::json readJson(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return nlohmann::json::value_t::discarded;
    return nlohmann::json::parse(in, nullptr, false, true);
}

Pair pairOf(const nlohmann::json& j) {
    if (j.is_array() && j.size() == 2 && j[0].is_string() && j[1].is_string())
        return {j[0].get<std::string>(), j[1].get<std::string>()};
    return {"", ""};
}

std::string withoutArticle(std::string title, const std::string& article) {
    // The title starts with the article number, which the card prints large anyway.
    if (title.rfind(article, 0) == 0) title = title.substr(article.size());
    while (!title.empty() && title.front() == ' ') title.erase(title.begin());
    return title;
}

bool readTable(const nlohmann::json& j, Table& t) {
    if (!j.is_object() || !j.contains("columns") || !j.contains("rows")) return false;
    t.caption = pairOf(j.value("caption", nlohmann::json()));
    for (const auto& c : j["columns"]) t.columns.push_back(pairOf(c));
    for (const auto& r : j["rows"]) t.rows.push_back(pairOf(r));
    return t.columns.size() >= 2 && !t.rows.empty();
}

std::vector<Card> readCards(const fs::path& contentDir, bool& ok) {
    std::map<std::string, Card> byArticle;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(contentDir / "pages", ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    const auto tables = readJson(contentDir / "cards.json");
    if (tables.is_discarded()) {
        std::cerr << "sk_make_cards: " << (contentDir / "cards.json").string() << ": missing or not JSON\n";
        ok = false;
    }
    for (const auto& f : files) {
        const auto doc = readJson(f);
        if (doc.is_discarded() || !doc.contains("article") || !doc.contains("title")) {
            std::cerr << "sk_make_cards: " << f.string() << ": no article or title, skipped\n";
            continue;
        }
        const std::string article = doc["article"].get<std::string>();
        auto& card = byArticle[article];
        card.article = article;
        card.titles.push_back({withoutArticle(doc["title"].value("de", ""), article),
                               withoutArticle(doc["title"].value("en", ""), article)});
        const std::string menu = doc.value("menu", "");
        for (const auto& s : sections())
            if (s.menu == menu) card.section = &s;
        if (card.section == nullptr) {
            std::cerr << "sk_make_cards: " << f.string() << ": unknown section menu \"" << menu << "\"\n";
            ok = false;
            card.section = &sections().front();
        }
    }
    std::vector<Card> out;
    for (auto& [article, c] : byArticle) {
        if (!tables.is_discarded() && !readTable(tables.value(article, nlohmann::json()), c.table)) {
            std::cerr << "sk_make_cards: " << (contentDir / "cards.json").string() << ": no table for " << article
                      << " (\"columns\" and \"rows\")\n";
            ok = false;
        }
        c.index = int(out.size());
        out.push_back(std::move(c));
    }
    return out;
}

// ---- the kit model as line art

Rgb materialColour(const sk::media::Model& model, int material) {
    const glm::vec4 c = model.material(material).color;
    return {c.r, c.g, c.b};
}

void collect(const sk::media::Model& model, int node, const glm::dmat4& parent, std::vector<Tri>& out) {
    const auto& n = model.nodes[size_t(node)];
    const glm::dmat4 local = glm::translate(glm::dmat4(1.0), glm::dvec3(n.translation)) *
                             glm::mat4_cast(glm::dquat(n.rotation)) * glm::scale(glm::dmat4(1.0), glm::dvec3(n.scale));
    const glm::dmat4 world = parent * local;
    for (const auto& prim : n.primitives) {
        if (!prim.mesh) continue;
        const auto& m = *prim.mesh;
        std::vector<glm::dvec3> pos;
        pos.reserve(m.positions.size());
        glm::dvec3 centre(0);
        for (const auto& p : m.positions) {
            pos.push_back(glm::dvec3(world * glm::dvec4(glm::dvec3(p), 1.0)));
            centre += pos.back();
        }
        if (pos.empty()) continue;
        centre /= double(pos.size());
        const size_t first = out.size();
        double outward = 0;
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            if (m.indices[i] >= pos.size() || m.indices[i + 1] >= pos.size() || m.indices[i + 2] >= pos.size())
                continue;
            Tri t;
            t.p = {pos[m.indices[i]], pos[m.indices[i + 1]], pos[m.indices[i + 2]]};
            const glm::dvec3 c = glm::cross(t.p[1] - t.p[0], t.p[2] - t.p[0]);
            if (glm::length(c) < 1e-12) continue;
            t.n = glm::normalize(c);
            outward += glm::dot(c, (t.p[0] + t.p[1] + t.p[2]) / 3.0 - centre);
            t.colour = materialColour(model, prim.material);
            out.push_back(t);
        }
        // Whatever the winding after the loader's mirroring, normals point out of each solid.
        if (outward < 0)
            for (size_t i = first; i < out.size(); ++i) out[i].n = -out[i].n;
    }
    for (int child : n.children) collect(model, child, world, out);
}

std::vector<Tri> loadModel(const fs::path& file, bool& ok) {
    std::string error;
    auto model = sk::media::Model::load(file, error);
    if (!model) {
        std::cerr << "sk_make_cards: " << error << "\n";
        ok = false;
        return {};
    }
    std::vector<Tri> tris;
    for (int root : model->roots) collect(*model, root, glm::dmat4(1.0), tris);
    return tris;
}

struct View {
    glm::dvec3 right, up, forward;
};

View viewOf(const Card& card) {
    // Each card sees the model from its own side: its drawing is its own.
    const double az = glm::radians(28.0 + 36.0 * card.index), el = glm::radians(24.0 + 8.0 * (card.index % 3));
    View v;
    v.forward = -glm::dvec3(std::sin(az) * std::cos(el), std::sin(el), -std::cos(az) * std::cos(el));
    v.right = glm::normalize(glm::cross(glm::dvec3(0, 1, 0), v.forward));
    v.up = glm::cross(v.forward, v.right);
    return v;
}

using EdgeKey = std::pair<std::array<long long, 3>, std::array<long long, 3>>;

std::array<long long, 3> quantise(const glm::dvec3& p) {
    return {std::llround(p.x * 1e5), std::llround(p.y * 1e5), std::llround(p.z * 1e5)};
}

EdgeKey edgeKey(const glm::dvec3& a, const glm::dvec3& b) {
    auto qa = quantise(a), qb = quantise(b);
    return qa < qb ? EdgeKey{qa, qb} : EdgeKey{qb, qa};
}

// Marks the edges a draughtsman would draw: outlines, creases and, seen from `view`, silhouettes.
// Keeps the triangles that face the camera.
std::vector<Tri> visibleWithEdges(const std::vector<Tri>& tris, const View& view) {
    std::map<EdgeKey, std::vector<size_t>> faces;
    for (size_t i = 0; i < tris.size(); ++i)
        for (int e = 0; e < 3; ++e) faces[edgeKey(tris[i].p[size_t(e)], tris[i].p[size_t((e + 1) % 3)])].push_back(i);
    const double crease = std::cos(glm::radians(38.0));
    std::vector<Tri> out;
    for (size_t i = 0; i < tris.size(); ++i) {
        Tri t = tris[i];
        if (glm::dot(t.n, view.forward) >= 0) continue;
        for (int e = 0; e < 3; ++e) {
            const auto& others = faces[edgeKey(t.p[size_t(e)], t.p[size_t((e + 1) % 3)])];
            bool draw = others.size() < 2;
            for (size_t o : others) {
                if (o == i) continue;
                const auto& on = tris[o].n;
                if (glm::dot(on, t.n) < crease || glm::dot(on, view.forward) >= 0) draw = true;
            }
            t.edge[size_t(e)] = draw;
        }
        out.push_back(t);
    }
    return out;
}

// Splits large triangles so that back-to-front order by centre is right for a model of boxes
// and cylinders on a plate.
void subdivide(const Tri& t, double maxEdge, std::vector<Tri>& out) {
    int longest = 0;
    double best = 0;
    for (int e = 0; e < 3; ++e) {
        const double l = glm::length(t.p[size_t((e + 1) % 3)] - t.p[size_t(e)]);
        if (l > best) best = l, longest = e;
    }
    if (best <= maxEdge) {
        out.push_back(t);
        return;
    }
    const size_t a = size_t(longest), b = (a + 1) % 3, c = (a + 2) % 3;
    const glm::dvec3 m = (t.p[a] + t.p[b]) / 2.0;
    Tri t1 = t, t2 = t;
    t1.p = {t.p[a], m, t.p[c]};
    t1.edge = {t.edge[a], false, t.edge[c]};
    t2.p = {m, t.p[b], t.p[c]};
    t2.edge = {t.edge[a], t.edge[b], false};
    subdivide(t1, maxEdge, out);
    subdivide(t2, maxEdge, out);
}

// A depth picture of the model's front faces, to tell which parts of its lines are hidden.
class DepthMap {
public:
    DepthMap(int w, int h) : w_(w), h_(h), z_(size_t(w) * size_t(h), 1e30) {}
    void fill(const std::array<glm::dvec3, 3>& t) {  // x, y in pixels, z depth
        const int x0 = std::max(0, int(std::floor(std::min({t[0].x, t[1].x, t[2].x}))));
        const int x1 = std::min(w_ - 1, int(std::ceil(std::max({t[0].x, t[1].x, t[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({t[0].y, t[1].y, t[2].y}))));
        const int y1 = std::min(h_ - 1, int(std::ceil(std::max({t[0].y, t[1].y, t[2].y}))));
        const double area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
        if (std::abs(area) < 1e-12) return;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double b0 = ((t[1].x - px) * (t[2].y - py) - (t[2].x - px) * (t[1].y - py)) / area;
                const double b1 = ((t[2].x - px) * (t[0].y - py) - (t[0].x - px) * (t[2].y - py)) / area;
                const double b2 = 1 - b0 - b1;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                double& z = z_[size_t(y) * size_t(w_) + size_t(x)];
                z = std::min(z, b0 * t[0].z + b1 * t[1].z + b2 * t[2].z);
            }
    }
    // Nothing in front of depth `z` at (x, y), give or take `slack`.
    bool open(double x, double y, double z, double slack) const {
        const int ix = int(x), iy = int(y);
        if (ix < 0 || iy < 0 || ix >= w_ || iy >= h_) return true;
        return z <= z_[size_t(iy) * size_t(w_) + size_t(ix)] + slack;
    }

private:
    int w_, h_;
    std::vector<double> z_;
};

// Draws the model fitted into the box (x, y, w, h) of the current user space: light washes of
// its parts back to front, then the visible parts of its lines on top.
void drawModel(cairo_t* cr, const std::vector<Tri>& model, const Card& card, double x, double y, double w, double h) {
    if (model.empty()) return;
    const View view = viewOf(card);
    const std::vector<Tri> front = visibleWithEdges(model, view);
    auto project = [&](const glm::dvec3& p) { return glm::dvec2(glm::dot(p, view.right), -glm::dot(p, view.up)); };
    glm::dvec2 lo(1e30), hi(-1e30);
    double nearest = 1e30, farthest = -1e30;
    for (const auto& t : front)
        for (const auto& p : t.p) {
            lo = glm::min(lo, project(p));
            hi = glm::max(hi, project(p));
            nearest = std::min(nearest, glm::dot(p, view.forward));
            farthest = std::max(farthest, glm::dot(p, view.forward));
        }
    const double scale = std::min(w / std::max(1e-9, hi.x - lo.x), h / std::max(1e-9, hi.y - lo.y));
    const glm::dvec2 offset(x + (w - (hi.x - lo.x) * scale) / 2 - lo.x * scale,
                            y + (h - (hi.y - lo.y) * scale) / 2 - lo.y * scale);
    auto screen = [&](const glm::dvec3& p) { return project(p) * scale + offset; };

    // Depth at three samples per drawing unit, in the box's own pixels.
    constexpr double kSamples = 3;
    DepthMap depth(int(std::ceil(w * kSamples)) + 1, int(std::ceil(h * kSamples)) + 1);
    auto inMap = [&](const glm::dvec3& p) {
        const glm::dvec2 s = screen(p);
        return glm::dvec3((s.x - x) * kSamples, (s.y - y) * kSamples, glm::dot(p, view.forward));
    };
    for (const auto& t : front) depth.fill({inMap(t.p[0]), inMap(t.p[1]), inMap(t.p[2])});

    std::vector<Tri> tris;
    for (const auto& t : front) subdivide(t, 0.08, tris);
    auto centreDepth = [&](const Tri& t) { return glm::dot(t.p[0] + t.p[1] + t.p[2], view.forward); };
    std::stable_sort(tris.begin(), tris.end(),
                     [&](const Tri& a, const Tri& b) { return centreDepth(a) > centreDepth(b); });
    const glm::dvec3 light = glm::normalize(-view.forward + 0.6 * view.up - 0.5 * view.right);
    cairo_save(cr);
    for (const auto& t : tris) {
        // A light wash of the part's colour, lit from the upper left: the lines carry the drawing.
        const double shade = 0.6 + 0.4 * std::max(0.0, glm::dot(t.n, light));
        auto wash = [&](double c) { return 1.0 - (1.0 - c * shade) * 0.3; };
        cairo_set_source_rgb(cr, wash(t.colour.r), wash(t.colour.g), wash(t.colour.b));
        const std::array<glm::dvec2, 3> s = {screen(t.p[0]), screen(t.p[1]), screen(t.p[2])};
        cairo_move_to(cr, s[0].x, s[0].y);
        cairo_line_to(cr, s[1].x, s[1].y);
        cairo_line_to(cr, s[2].x, s[2].y);
        cairo_close_path(cr);
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, 0.8);  // closes the hairline seams between neighbours
        cairo_stroke(cr);
    }

    // Each line in short steps; the steps nothing stands in front of are drawn.
    const double slack = (farthest - nearest) * 0.012;
    std::map<EdgeKey, bool> done;
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const auto& t : front)
        for (size_t e = 0; e < 3; ++e) {
            if (!t.edge[e]) continue;
            const glm::dvec3 a = t.p[e], b = t.p[(e + 1) % 3];
            if (!done.emplace(edgeKey(a, b), true).second) continue;
            const glm::dvec3 ma = inMap(a), mb = inMap(b);
            const int steps = std::max(1, int(std::ceil(glm::length(glm::dvec2(mb - ma)) / 2.0)));
            bool drawing = false;
            for (int i = 0; i <= steps; ++i) {
                const double f = double(i) / steps;
                const glm::dvec3 m = ma + (mb - ma) * f;
                const bool seen = depth.open(m.x, m.y, m.z, slack);
                const glm::dvec2 s = screen(a + (b - a) * f);
                if (seen && !drawing) cairo_move_to(cr, s.x, s.y);
                else if (seen) cairo_line_to(cr, s.x, s.y);
                drawing = seen;
            }
        }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// ---- type

void font(cairo_t* cr, double size, bool bold, bool italic = false) {
    cairo_select_font_face(cr, kFont, italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double advance(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

// Lines of `text` no wider than `width` in the current font, broken at spaces only; a word that
// is wider on its own gets a line of its own (callers shrink the type until none is).
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double width, bool* fits = nullptr) {
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    if (fits) *fits = true;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (fits && advance(cr, word) > width) *fits = false;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (line.empty() || advance(cr, joined) <= width) {
            line = joined;
        } else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void text(cairo_t* cr, double x, double baseline, const std::string& s) {
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, s.c_str());
}

// ---- the card

void setRgb(cairo_t* cr, const Rgb& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

// One shape of the section's kind (turned blocks, triangles, discs and rings) at (x, y), in a
// tone of the section's colour between `pale` and `dark` (0 white, 1 the colour, beyond darker).
void confetti(cairo_t* cr, Rng& rng, const Section& section, double x, double y, double size, double pale,
              double dark) {
    const Rgb& hue = section.colour;
    const double tone = rng.uniform(pale, dark);
    auto mix = [&](double c) { return tone < 1 ? 1 - (1 - c) * tone : c * (1 - (tone - 1) * 0.6); };
    cairo_set_source_rgb(cr, mix(hue.r), mix(hue.g), mix(hue.b));
    const double turn = rng.uniform(0, 2 * M_PI);
    switch (section.pattern) {
        case 0: {  // turned blocks, some of them frames
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_rotate(cr, turn);
            const double w = size * rng.uniform(0.3, 1.0), h = size * rng.uniform(0.15, 0.6);
            cairo_rectangle(cr, -w / 2, -h / 2, w, h);
            cairo_restore(cr);
            break;
        }
        case 1: {  // triangles of any shape
            for (int i = 0; i < 3; ++i) {
                const double a = turn + 2 * M_PI * (i + rng.uniform(-0.3, 0.3)) / 3;
                const double r = size * rng.uniform(0.3, 0.65);
                if (i == 0) cairo_move_to(cr, x + r * std::cos(a), y + r * std::sin(a));
                else cairo_line_to(cr, x + r * std::cos(a), y + r * std::sin(a));
            }
            cairo_close_path(cr);
            break;
        }
        default:  // discs and rings
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, size * rng.uniform(0.15, 0.5), 0, 2 * M_PI);
            if (rng.below(3) == 0) {
                cairo_set_line_width(cr, size * rng.uniform(0.06, 0.14));
                cairo_stroke(cr);
                return;
            }
            break;
    }
    if (section.pattern == 0 && rng.below(4) == 0) {
        cairo_set_line_width(cr, size * 0.08);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

// The border: a band of overlapping shapes in tones of the section's colour and of its kind,
// placed by a sequence seeded with the card's number. Solid corners, the top-left one open,
// show the card's turn.
void drawBorder(cairo_t* cr, const Card& card) {
    Rng rng(fnv1a(card.article.data(), card.article.size()) ^ 0x5eed);
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, kUnitsWide, kUnitsHigh);
    cairo_rectangle(cr, kBand, kBand, kUnitsWide - 2 * kBand, kUnitsHigh - 2 * kBand);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const Rgb& hue = card.section->colour;
    const double perimeter = 2 * (kUnitsWide + kUnitsHigh);
    auto shape = [&](double size) {
        double x = 0, y = 0, d = rng.uniform(0, perimeter);
        const double across = rng.uniform(0, kBand);
        if (d < kUnitsWide) x = d, y = across;
        else if ((d -= kUnitsWide) < kUnitsHigh) x = kUnitsWide - across, y = d;
        else if ((d -= kUnitsHigh) < kUnitsWide) x = kUnitsWide - d, y = kUnitsHigh - across;
        else x = across, y = kUnitsHigh - (d - kUnitsWide);
        confetti(cr, rng, *card.section, x, y, size, 0.2, 1.0);
    };
    // Large shapes first, small ones on top: structure at every distance from the camera.
    for (int i = 0; i < 36; ++i) shape(rng.uniform(30, 60));
    for (int i = 0; i < 140; ++i) shape(rng.uniform(8, 24));
    cairo_restore(cr);
    setRgb(cr, hue);
    for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {kUnitsWide - kBand, 0.0}, {kUnitsWide - kBand, kUnitsHigh - kBand},
                                 {0.0, kUnitsHigh - kBand}})
        cairo_rectangle(cr, cx, cy, kBand, kBand);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, kBand * 0.3, kBand * 0.3, kBand * 0.4, kBand * 0.4);
    cairo_fill(cr);
    // A thin rule inside the band: the card's outline stays closed where the band is open.
    setRgb(cr, card.section->colour);
    cairo_set_line_width(cr, 1.6);
    cairo_rectangle(cr, kBand + 5, kBand + 5, kUnitsWide - 2 * kBand - 10, kUnitsHigh - 2 * kBand - 10);
    cairo_stroke(cr);
}

// A ribbon of the card's own shapes: points the tracker finds on this card alone, spread over
// the card so that a hand over the picture does not hide them all.
void drawStrip(cairo_t* cr, const Card& card, double x, double y, double w, double h, std::uint64_t salt) {
    Rng rng(fnv1a(card.article.data(), card.article.size()) ^ salt);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    const double shortSide = std::min(w, h);
    for (int i = 0, n = int(8 * std::max(w, h) / shortSide); i < n; ++i)
        confetti(cr, rng, *card.section, rng.uniform(x, x + w), rng.uniform(y, y + h),
                 rng.uniform(0.4, 1.6) * shortSide, 0.4, 1.7);
    cairo_restore(cr);
}

// Number and titles; returns where the header ends.
double drawHeader(cairo_t* cr, const Card& card) {
    const double top = kBand + 18;
    setRgb(cr, card.section->colour);
    font(cr, 17, true);
    const std::string sectionLine = card.section->name[0] + " · " + card.section->name[1];
    text(cr, kMargin, top + 15, sectionLine);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    font(cr, 17, false);
    const std::string kind = "Aufgabenkarte · Task card";
    text(cr, kUnitsWide - kMargin - advance(cr, kind), top + 15, kind);

    const double numberTop = top + 30;
    // In the section's colour: the number is shared in part by every card ("5360…"), and softer
    // than black it leaves more of the tracker's attention to what is the card's own.
    {
        const Rgb& c = card.section->colour;
        cairo_set_source_rgb(cr, 1 - (1 - c.r) * 0.8, 1 - (1 - c.g) * 0.8, 1 - (1 - c.b) * 0.8);
    }
    font(cr, 66, true);
    text(cr, kMargin, numberTop + 52, card.article);
    const double titleX = kMargin + advance(cr, card.article) + 30;
    // Several pages on one card (53601) stand side by side, each in its own column.
    const size_t n = card.titles.size();
    const double columnGap = 24;
    const double titleW = (kUnitsWide - kMargin - titleX - columnGap * double(n - 1)) / double(n);

    // Shrink the type until every word fits and each language keeps to two lines.
    double de = 31, en = 27;
    std::vector<std::vector<std::string>> deLines, enLines;
    for (;; de -= 1, en -= 1) {
        deLines.clear();
        enLines.clear();
        bool fits = true, f = true;
        for (const auto& t : card.titles) {
            font(cr, de, true);
            deLines.push_back(wrap(cr, t[0], titleW, &f));
            fits = fits && f && deLines.back().size() <= 2;
            font(cr, en, false, true);
            enLines.push_back(wrap(cr, t[1], titleW, &f));
            fits = fits && f && enLines.back().size() <= 2;
        }
        if (fits || de <= 20) break;
    }
    double y = numberTop;
    for (size_t i = 0; i < n; ++i) {
        const double x = titleX + double(i) * (titleW + columnGap);
        // The first line stands on the number's baseline, so that text tools read number and
        // title as one line.
        double ty = numberTop + 52 - de * 1.08;
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
        font(cr, de, true);
        for (const auto& l : deLines[i]) text(cr, x, ty += de * 1.08, l);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.32);
        font(cr, en, false, true);
        ty += 3;
        for (const auto& l : enLines[i]) text(cr, x, ty += en * 1.12, l);
        y = std::max(y, ty);
    }
    const double bottom = std::max(y + 12, numberTop + 70);
    // Under the titles a strip of the card's own shapes instead of a plain rule.
    constexpr double kStrip = 30;
    drawStrip(cr, card, kMargin, bottom, kUnitsWide - 2 * kMargin, kStrip, 0x57a1);
    return bottom + kStrip;
}

struct Cell {
    std::vector<std::string> de, en;
    bool oneLine = false;  // German and English side by side
};

// The table fitted into (x, y, w, h): caption, a header row and one row per entry, each text in
// German over English, the learners' cells empty.
void drawTable(cairo_t* cr, const Card& card, double x, double y, double w, double h) {
    const Table& t = card.table;
    if (t.columns.empty()) return;
    const size_t cols = t.columns.size();
    std::vector<double> colW(cols, w * (cols > 4 ? 0.74 : 0.66) / double(cols - 1));
    colW[0] = w * (cols > 4 ? 0.26 : 0.34);
    const double pad = 5;
    double size = 17;
    std::vector<Cell> header, first;
    double captionH = 0, headerH = 0, rowsH = 0;
    std::vector<double> rowH;
    Cell caption;
    for (;; size -= 0.5) {
        const double enSize = size * 0.92, lineDe = size * 1.15, lineEn = enSize * 1.15;
        bool fits = true;
        auto cellOf = [&](const Pair& p, double width, bool bold) {
            Cell c;
            bool f = true;
            font(cr, size, bold);
            if (!bold && p[0] != p[1]) {
                const double wDe = advance(cr, p[0] + "  ");
                font(cr, enSize, false, true);
                if (wDe + advance(cr, p[1]) <= width - 2 * pad) {
                    c = {{p[0]}, {p[1]}, true};
                    return c;
                }
                font(cr, size, bold);
            } else if (!bold) {
                c.de = wrap(cr, p[0], width - 2 * pad - 3, &f);
                fits = fits && f;
                return c;
            }
            c.de = wrap(cr, p[0], width - 2 * pad - 3, &f);
            fits = fits && f;
            font(cr, enSize, false, true);
            c.en = wrap(cr, p[1], width - 2 * pad - 3, &f);
            fits = fits && f;
            return c;
        };
        auto height = [&](const Cell& c) {
            if (c.oneLine) return lineDe + 2 * pad + 4;
            return double(c.de.size()) * lineDe + double(c.en.size()) * lineEn + 2 * pad + 2;
        };
        caption = cellOf(t.caption, w + 2 * pad, true);
        captionH = t.caption[0].empty() ? 0 : height(caption) - 2 * pad + 4;
        header.clear();
        first.clear();
        headerH = rowsH = 0;
        rowH.clear();
        for (size_t c = 0; c < cols; ++c) {
            header.push_back(cellOf(t.columns[c], colW[c], true));
            headerH = std::max(headerH, height(header.back()));
        }
        for (const auto& r : t.rows) {
            first.push_back(cellOf(r, colW[0], false));
            rowH.push_back(height(first.back()));
            rowsH += rowH.back();
        }
        if ((fits && captionH + headerH + rowsH <= h) || size <= 12) break;
    }
    // Rows tall enough to write in (46 units, 8 mm), as far as there is room.
    const double room = h - captionH - headerH;
    double wanted = 0;
    for (double r : rowH) wanted += std::max(0.0, 46.0 - r);
    const double share = wanted > 0 ? std::clamp((room - rowsH) / wanted, 0.0, 1.0) : 0.0;
    std::vector<double> rowTop = {y + captionH + headerH};
    for (double& r : rowH) {
        r += std::max(0.0, 46.0 - r) * share;
        rowTop.push_back(rowTop.back() + r);
    }
    const double enSize = size * 0.92, lineDe = size * 1.15, lineEn = enSize * 1.15;
    // A word too long for its column even at the smallest size is set narrower on its own line.
    auto fitted = [&](double cx, double baseline, const std::string& l, double width, double sz, bool b, bool it) {
        const double over = advance(cr, l) / std::max(1.0, width - 2 * pad - 2);
        if (over > 1) font(cr, sz / over, b, it);
        text(cr, cx + pad, baseline, l);
        if (over > 1) font(cr, sz, b, it);
    };
    auto drawCell = [&](const Cell& c, double cx, double cy, bool bold, double width) {
        double by = cy + pad;
        cairo_set_source_rgb(cr, 0.22, 0.22, 0.24);
        font(cr, size, bold);
        if (c.oneLine) {
            text(cr, cx + pad, by + lineDe, c.de[0]);
            const double after = advance(cr, c.de[0] + "  ");
            cairo_set_source_rgb(cr, 0.4, 0.4, 0.42);
            font(cr, enSize, false, true);
            text(cr, cx + pad + after, by + lineDe, c.en[0]);
            return;
        }
        for (const auto& l : c.de) fitted(cx, by += lineDe, l, width, size, bold, false);
        cairo_set_source_rgb(cr, 0.4, 0.4, 0.42);
        font(cr, enSize, false, true);
        for (const auto& l : c.en) fitted(cx, by += lineEn, l, width, enSize, false, true);
    };
    if (captionH > 0) drawCell(caption, x - pad, y - pad, true, w + 2 * pad);
    const double top = y + captionH;
    // The header row on pale shapes of the card's own: legible under the headings, and one more
    // place that is this card's alone.
    {
        Rng rng(fnv1a(card.article.data(), card.article.size()) ^ 0x4ead);
        cairo_save(cr);
        cairo_rectangle(cr, x, top, w, headerH);
        cairo_clip(cr);
        setRgb(cr, card.section->colour, 0.1);
        cairo_paint(cr);
        for (int i = 0, n = int(6 * w / headerH); i < n; ++i)
            confetti(cr, rng, *card.section, rng.uniform(x, x + w), rng.uniform(top, top + headerH),
                     rng.uniform(0.3, 1.0) * headerH, 0.1, 0.45);
        cairo_restore(cr);
    }
    double cx = x;
    for (size_t c = 0; c < cols; ++c) {
        drawCell(header[c], cx, top, true, colW[c]);
        cx += colW[c];
    }
    // The entries' column too: the learners write in the other columns, which stay white.
    {
        Rng rng(fnv1a(card.article.data(), card.article.size()) ^ 0xc01a);
        const double h = rowTop.back() - rowTop.front();
        cairo_save(cr);
        cairo_rectangle(cr, x, rowTop.front(), colW[0], h);
        cairo_clip(cr);
        for (int i = 0, n = int(10 * h / colW[0]); i < n; ++i)
            confetti(cr, rng, *card.section, rng.uniform(x, x + colW[0]), rng.uniform(rowTop.front(), rowTop.back()),
                     rng.uniform(0.1, 0.35) * colW[0], 0.1, 0.45);
        cairo_restore(cr);
    }
    for (size_t r = 0; r < t.rows.size(); ++r) drawCell(first[r], x, rowTop[r], false, colW[0]);
    const double bottom = rowTop.back();
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.52);
    cairo_set_line_width(cr, 1.3);
    for (size_t r = 0; r <= t.rows.size(); ++r) {
        const double ly = rowTop[r];
        cairo_move_to(cr, x, ly);
        cairo_line_to(cr, x + w, ly);
    }
    cx = x;
    for (size_t c = 0; c <= cols; ++c) {
        cairo_move_to(cr, cx, top);
        cairo_line_to(cr, cx, bottom);
        if (c < cols) cx += colW[c];
    }
    cairo_rectangle(cr, x, top, w, bottom - top);
    cairo_stroke(cr);
}

// A 100 mm bar in 10 mm steps and what the card's printed width must be.
void drawScale(cairo_t* cr, double y) {
    const double x = kMargin, mm = kUnitsPerMm;
    // Grey rather than black: the same on every card, it should not draw the tracker's eye.
    cairo_set_source_rgb(cr, 0.38, 0.38, 0.4);
    for (int i = 0; i < 10; i += 2) cairo_rectangle(cr, x + i * 10 * mm, y, 10 * mm, 7);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.3);
    cairo_rectangle(cr, x, y, 100 * mm, 7);
    for (int i = 0; i <= 10; ++i) {
        cairo_move_to(cr, x + i * 10 * mm, y);
        cairo_line_to(cr, x + i * 10 * mm, y - (i % 5 == 0 ? 12 : 6));
    }
    cairo_stroke(cr);
    font(cr, 15, false);
    text(cr, x - 4, y + 24, "0");
    text(cr, x + 50 * mm - advance(cr, "50") / 2, y + 24, "50");
    text(cr, x + 100 * mm - advance(cr, "100 mm") + 20, y + 24, "100 mm");
    const double tx = x + 100 * mm + 40;
    const std::string width = std::to_string(int(std::lround(kPrintedWidth * 1000)));
    const std::string widthLine = "Kartenbreite " + width + " mm · Card width " + width + " mm";
    font(cr, 14, true);
    font(cr, std::min(14.0, 14.0 * (kUnitsWide - kMargin - tx) / advance(cr, widthLine)), true);
    text(cr, tx, y - 24, widthLine);
    font(cr, 14, false);
    text(cr, tx, y - 5, "in Originalgröße (100 %) drucken");
    font(cr, 14, false, true);
    text(cr, tx, y + 14, "print at 100 %, not “fit to page”");
}

// The ground the model stands on: pale shapes of the section's kind, seeded by the card's
// number. Away from the card's edge, where the tracker looks at every scale, it gives each card
// points of its own that neither text nor table nor another card has.
void drawBackdrop(cairo_t* cr, const Card& card, double x, double y, double w, double h) {
    Rng rng(fnv1a(card.article.data(), card.article.size()) ^ 0xbacd);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    auto shape = [&](double size) {
        confetti(cr, rng, *card.section, rng.uniform(x - size / 3, x + w + size / 3),
                 rng.uniform(y - size / 3, y + h + size / 3), size, 0.4, 1.75);
    };
    for (int i = 0; i < 14; ++i) shape(rng.uniform(90, 160));
    for (int i = 0; i < 90; ++i) shape(rng.uniform(35, 80));
    for (int i = 0; i < 110; ++i) shape(rng.uniform(12, 30));
    cairo_restore(cr);
    setRgb(cr, card.section->colour);
    cairo_set_line_width(cr, 1.6);
    cairo_rectangle(cr, x, y, w, h);
    cairo_stroke(cr);
}

// Draws a card into [0, kUnitsWide] x [0, kUnitsHigh] of the current user space.
void drawCard(cairo_t* cr, const Card& card, const std::vector<Tri>& model) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, kUnitsWide, kUnitsHigh);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    drawBorder(cr, card);
    const double bodyTop = drawHeader(cr, card) + 18;
    const double scaleY = kUnitsHigh - kBand - 50;
    const double bodyBottom = scaleY - 46;
    const double split = kMargin + 420;
    drawBackdrop(cr, card, kMargin, bodyTop, split - kMargin - 30, bodyBottom - bodyTop);
    drawStrip(cr, card, split - 18, bodyTop - 18, 22, bodyBottom - bodyTop + 18, 0x51de);
    drawModel(cr, model, card, kMargin + 45, bodyTop + 45, split - kMargin - 120, bodyBottom - bodyTop - 90);
    drawTable(cr, card, split + 16, bodyTop, kUnitsWide - kMargin - split - 16, bodyBottom - bodyTop);
    drawScale(cr, scaleY);
    cairo_restore(cr);
}

// Renders a card at `width` pixels; RGB24 surfaces are written as opaque PNGs.
cairo_surface_t* renderCard(const Card& card, const std::vector<Tri>& model, int width) {
    const int height = int(std::lround(width / kAspect));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, width / kUnitsWide, height / kUnitsHigh);
    drawCard(cr, card, model);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return s;
}

// ---- files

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

std::string xmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The expansion file's target database: "SKTD", version 2, count, then per card its article
// number (length and bytes), printed size in millimetres, the reference picture's size in pixels,
// a hash of its pixels and the PNG itself; the .xml lists the same cards for people and tools.
bool writeTargets(const fs::path& dir, const std::vector<Card>& cards, const std::vector<Tri>& model,
                  const fs::path& libraryDir) {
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
        cairo_surface_t* s = renderCard(c, model, kLibraryWidth);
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
        std::string de, en;
        for (const auto& t : c.titles) {
            de += (de.empty() ? "" : " / ") + t[0];
            en += (en.empty() ? "" : " / ") + t[1];
        }
        xml << "  <ImageTarget name=\"" << c.article << "\" title=\"" << xmlEscaped(de) << "\" title_en=\""
            << xmlEscaped(en) << "\" size=\"" << size << "\" picture=\"" << c.article << ".png\" pixels=\"" << w
            << " " << h << "\" />\n";
    }
    xml << "</TargetDatabase>\n";
    std::ofstream txt(dir / "taskcards.txt", std::ios::binary);
    txt << "sensorkit task-card targets\n"
           "taskcards.dat  binary database of the printed task cards (one record per card, with its picture)\n"
           "taskcards.xml  the same cards by article number, titles and printed size in metres\n"
           "Cards: ";
    for (size_t i = 0; i < cards.size(); ++i) txt << (i ? ", " : "") << cards[i].article;
    txt << "\n";
    return writeAll(dir / "taskcards.dat", dat) && xml.good() && txt.good();
}

// Short marks outside each corner, along the card's edges, to cut along.
void cutMarks(cairo_t* cr, double x, double y, double w, double h, double mm) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.25 * mm);
    for (const double cx : {x, x + w})
        for (const double cy : {y, y + h}) {
            const double sx = cx == x ? -1 : 1, sy = cy == y ? -1 : 1;
            cairo_move_to(cr, cx + sx * 2 * mm, cy);
            cairo_line_to(cr, cx + sx * 6 * mm, cy);
            cairo_move_to(cr, cx, cy + sy * 2 * mm);
            cairo_line_to(cr, cx, cy + sy * 6 * mm);
        }
    cairo_stroke(cr);
}

bool writePdf(const fs::path& file, const std::vector<Card>& cards, const std::vector<Tri>& model) {
    constexpr double kPt = 72.0 / 0.0254;  // points per metre
    constexpr double kMmPt = kPt / 1000;
    constexpr double kA4w = 0.210 * kPt, kA4h = 0.297 * kPt;
    const double w = kPrintedWidth * kPt, h = kPrintedWidth / kAspect * kPt;
    const double gap = (kA4h - 2 * h) / 3;
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), kA4w, kA4h);
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_TITLE, "sensorkit Aufgabenkarten / task cards");
    cairo_pdf_surface_set_metadata(s, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
    cairo_t* cr = cairo_create(s);
    const size_t pages = (cards.size() + 1) / 2;
    for (size_t i = 0; i < cards.size(); ++i) {
        const double top = gap + double(i % 2) * (h + gap);
        if (i % 2 == 0) {
            // How to print, once at the top of every sheet.
            cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
            font(cr, 7.5, false);
            const std::string line = "Aufgabenkarten · Task cards — in Originalgröße drucken (100 %) · print at 100 %, "
                                     "not “fit to page” — Seite · page " +
                                     std::to_string(i / 2 + 1) + " / " + std::to_string(pages);
            text(cr, (kA4w - w) / 2, gap * 0.45, line);
        }
        cairo_save(cr);
        cairo_translate(cr, (kA4w - w) / 2, top);
        cairo_scale(cr, w / kUnitsWide, h / kUnitsHigh);
        drawCard(cr, cards[i], model);
        cairo_restore(cr);
        cutMarks(cr, (kA4w - w) / 2, top, w, h, kMmPt);
        if (i % 2 == 1 || i + 1 == cards.size()) cairo_show_page(cr);
    }
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = ".";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            root = argv[++i];
        } else {
            std::cerr << "usage: sk_make_cards [--root DIR]   (DIR holds assets/; default: the current folder)\n";
            return 2;
        }
    }
    bool ok = true;
    const auto cards = readCards(root / "assets/content/modules", ok);
    if (cards.empty()) {
        std::cerr << "sk_make_cards: run from the repository root; no module pages in "
                  << (root / "assets/content/modules/pages").string() << "\n";
        return 1;
    }
    const auto model = loadModel(root / "assets/models/kit_module.gltf", ok);
    const fs::path printDir = root / "build/cards", libraryDir = root / "assets/cards",
                   targetDir = root / "assets/streaming/targets";
    std::error_code ec;
    for (const auto& d : {printDir, libraryDir, targetDir}) fs::create_directories(d, ec);
    nlohmann::ordered_json widths = nlohmann::ordered_json::object();
    const int printWidth = int(std::lround(kPrintedWidth / 0.0254 * kDpi));
    for (const auto& c : cards) {
        cairo_surface_t* big = renderCard(c, model, printWidth);
        const fs::path printed = printDir / (c.article + ".png");
        ok = cairo_surface_write_to_png(big, printed.c_str()) == CAIRO_STATUS_SUCCESS && setPngDpi(printed, kDpi) && ok;
        cairo_surface_destroy(big);
        cairo_surface_t* small = renderCard(c, model, kLibraryWidth);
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
    ok = writePdf(printDir / "taskcards.pdf", cards, model) && ok;
    ok = writeTargets(targetDir, cards, model, libraryDir) && ok;
    if (!ok) {
        std::cerr << "sk_make_cards: could not make every card and file (see above)\n";
        return 1;
    }
    std::cout << "cards written: " << cards.size() << " (" << printDir.string() << ", " << libraryDir.string() << ", "
              << targetDir.string() << ")\n";
    return 0;
}
