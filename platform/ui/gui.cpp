/*
 * Records the calls made between beginPass() and endPass() as trees of nodes, then turns them into
 * a flat list of positioned pictures and texts. While recording, a stack of open groups decides
 * which parent a new node joins. endPass() walks each tree three times, in an order that matters:
 * sizes are gathered from the leaves up, rectangles are handed from the top down, and the visible
 * leaves are copied out. The list stays readable until the next endPass(), even while a new pass
 * is being recorded.
 */
#include "platform/ui/gui.h"

#include <algorithm>
#include <cmath>
#include "platform/scene/json_text.h"
#include <nlohmann/json.hpp>

#include "platform/media/texture.h"

namespace sk::ui {

std::shared_ptr<GuiSkin> GuiSkin::load(const std::filesystem::path& file, std::string& error) {
    scene::JsonRefusal refusal;
    auto parsed = scene::parseJsonFile(file, refusal);
    if (!parsed || !parsed->is_object()) {
        error = "skin " + file.string() + ": at " + (parsed ? "/" : refusal.where) + ": " +
                (parsed ? "expected a JSON object" : refusal.why);
        return nullptr;
    }
    const auto& doc = *parsed;
    // Starts from the defaults in GuiSkin, so a key left out of the file keeps its default. A
    // failure returns null and sets `error`, and the half-filled skin is dropped.
    auto skin = std::make_shared<GuiSkin>();
    skin->name = file.filename().string();
    auto colour = [&](const char* key, glm::vec4& out) {
        // A missing key is fine and leaves `out` alone; only a present but malformed value fails.
        if (!doc.contains(key)) return true;
        const auto& c = doc[key];
        if (!c.is_array() || c.size() != 4) return false;
        for (int i = 0; i < 4; ++i) {
            if (!c[i].is_number()) return false;
            out[i] = c[i].get<float>();
        }
        return true;
    };
    if (doc.contains("fontSize")) {
        // The type is tested first because get<int>() throws on a string. 14.0 is refused too, as
        // JSON parsing makes it a floating-point number.
        if (!doc["fontSize"].is_number_integer() || doc["fontSize"].get<int>() <= 0) {
            error = "skin " + file.string() + ": fontSize must be a positive whole number";
            return nullptr;
        }
        skin->fontSize = doc["fontSize"].get<int>();
    }
    if (!colour("textColor", skin->textColor) || !colour("background", skin->background)) {
        error = "skin " + file.string() + ": colours are [r, g, b, a] from 0 to 1";
        return nullptr;
    }
    return skin;
}

void Gui::beginPass() {
    // items_ and drawnSkin_ are left alone, so readers keep the last finished pass. The stack
    // points into these trees and has to be emptied with them.
    areas_.clear();
    stack_.clear();
    skin_ = nullptr;
}

void Gui::endPass() {
    items_.clear();
    // The skin set last in the pass, or null if none was set.
    drawnSkin_ = skin_;
    for (auto& a : areas_) {
        measure(*a, a->rect.w);
        place(*a, a->rect);
        collect(*a);
    }
    // Groups still open end with the pass.
    stack_.clear();
}

void Gui::skin(const GuiSkin* s) { skin_ = s; }

Gui::Node* Gui::open(Node::Kind kind) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    Node* raw = n.get();
    // Added before it is pushed, so it joins the group that was innermost until now; the other way
    // round it would become its own child. The raw pointer stays valid when the vectors grow,
    // since only the owning pointers move.
    add(std::move(n));
    stack_.push_back(raw);
    return raw;
}

void Gui::close(Node::Kind kind) {
    // An unbalanced end is ignored rather than tearing the layout apart.
    if (!stack_.empty() && stack_.back()->kind == kind) stack_.pop_back();
}

void Gui::add(std::unique_ptr<Node> node) {
    if (stack_.empty()) {
        if (node->kind != Node::Kind::Area) {
            // Outside an area the screen is the area.
            auto screen = std::make_unique<Node>();
            screen->kind = Node::Kind::Area;
            screen->rect = {0, 0, float(screenW_), float(screenH_)};
            areas_.push_back(std::move(screen));
            // Pushed only for long enough to take the child. Left on the stack, this area would
            // swallow later nodes and could be closed by an endArea() that was not meant for it.
            stack_.push_back(areas_.back().get());
            stack_.back()->children.push_back(std::move(node));
            stack_.pop_back();
            return;
        }
        areas_.push_back(std::move(node));
        return;
    }
    stack_.back()->children.push_back(std::move(node));
}

void Gui::beginArea(const GuiRect& rect) { open(Node::Kind::Area)->rect = rect; }
void Gui::endArea() { close(Node::Kind::Area); }
void Gui::beginHorizontal() { open(Node::Kind::Horizontal); }
void Gui::endHorizontal() { close(Node::Kind::Horizontal); }
void Gui::beginVertical() { open(Node::Kind::Vertical); }
void Gui::endVertical() { close(Node::Kind::Vertical); }

void Gui::flexibleSpace() {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Flexible;
    add(std::move(n));
}

void Gui::label(const media::Texture* texture, float width, float height) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Picture;
    n->texture = texture;
    // A null texture still takes up its space and gives an item with an empty name.
    n->text = texture != nullptr ? texture->name : std::string();
    n->prefW = width;
    n->prefH = height;
    add(std::move(n));
}

void Gui::label(const std::string& text) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Text;
    n->text = text;
    // Style is copied at the time of the call, so a later skin() affects only later labels.
    n->fontSize = skin_ != nullptr ? skin_->fontSize : 14;
    n->color = skin_ != nullptr ? skin_->textColor : glm::vec4(1.0f);
    // Headless text metrics: an average glyph is a little over half as wide as the font is high.
    n->prefW = float(text.size()) * float(n->fontSize) * 0.5f;
    n->prefH = float(n->fontSize) * 1.3f;
    add(std::move(n));
}

void Gui::measure(Node& n, float width) {
    if (n.kind == Node::Kind::Text && width > 0 && n.prefW > width) {
        // Wrapped, with room for glyphs a little wider than the estimate, so that lines drawn
        // with the real font below it still stay in its own rectangle.
        const float lines = std::ceil(n.prefW * 1.15f / width);
        n.prefW = width;
        n.prefH = lines * float(n.fontSize) * 1.3f;
        return;
    }
    const bool horizontal = n.kind == Node::Kind::Horizontal;
    if (n.kind != Node::Kind::Horizontal && n.kind != Node::Kind::Vertical && n.kind != Node::Kind::Area) return;
    float main = 0, cross = 0;
    for (auto& c : n.children) {
        if (c->kind == Node::Kind::Flexible) {
            // Flexible space stretches along the group it stands in.
            (horizontal ? c->stretchW : c->stretchH) = true;
        }
        // Children come first, as the sums below need their sizes. Each gets the full width, also
        // within a horizontal group, where the neighbours' widths are not subtracted.
        measure(*c, width);
        // Sizes add up along the group and the largest counts across it: labels of 70 by 18.2 and
        // 140 by 18.2 make a vertical group 140 wide and 36.4 high.
        main += horizontal ? c->prefW : c->prefH;
        cross = std::max(cross, horizontal ? c->prefH : c->prefW);
        // A group stretches wherever something inside it does.
        n.stretchW = n.stretchW || c->stretchW;
        n.stretchH = n.stretchH || c->stretchH;
    }
    // A top-level area keeps the rectangle it was given, so it needs no preferred size.
    if (n.kind == Node::Kind::Area) return;
    n.prefW = horizontal ? main : cross;
    n.prefH = horizontal ? cross : main;
}

// Along a group's axis every item gets its own size and the spare room is shared by what
// stretches on that axis (flexible space, groups holding it); across it, groups fill the
// group and labels keep their size. An area lays its items out top to bottom.
void Gui::place(Node& n, const GuiRect& box) {
    n.rect = box;
    if (n.kind != Node::Kind::Horizontal && n.kind != Node::Kind::Vertical && n.kind != Node::Kind::Area) return;
    const bool horizontal = n.kind == Node::Kind::Horizontal;
    const float length = horizontal ? box.w : box.h;
    float used = 0;
    int stretchers = 0;
    for (auto& c : n.children) {
        used += horizontal ? c->prefW : c->prefH;
        if (horizontal ? c->stretchW : c->stretchH) ++stretchers;
    }
    // In a row 300 wide, two labels of 70 around one flexible space leave 160 for it, which puts
    // the second label at 230. When the items are already too long the share is 0 and they run
    // past the box instead of shrinking.
    const float share = stretchers > 0 ? std::max(0.0f, length - used) / float(stretchers) : 0.0f;
    float at = horizontal ? box.x : box.y;
    for (auto& c : n.children) {
        const bool group = c->kind == Node::Kind::Horizontal || c->kind == Node::Kind::Vertical;
        // A stretching group keeps its own size and gets the share on top.
        float size = (horizontal ? c->prefW : c->prefH) + ((horizontal ? c->stretchW : c->stretchH) ? share : 0.0f);
        GuiRect r;
        if (horizontal) {
            r = {at, box.y, size, group ? box.h : c->prefH};
        } else {
            r = {box.x, at, group ? box.w : c->prefW, size};
        }
        place(*c, r);
        at += size;
    }
}

// Parents are visited before children and siblings in call order, which sets the drawing order.
// Only pictures and texts give items; the text is copied, so it outlives the nodes, while the
// texture is just pointed to.
void Gui::collect(const Node& n) {
    if (n.kind == Node::Kind::Picture)
        items_.push_back({GuiItem::Kind::Picture, n.rect, n.text, n.texture, n.fontSize, n.color});
    if (n.kind == Node::Kind::Text)
        items_.push_back({GuiItem::Kind::Text, n.rect, n.text, nullptr, n.fontSize, n.color});
    for (const auto& c : n.children) collect(*c);
}

}  // namespace sk::ui
