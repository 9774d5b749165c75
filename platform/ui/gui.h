// The immediate-mode GUI: controllers describe areas, groups, flexible space and labels in
// onGui; at the end of the pass the layout is solved and the result kept as a list of drawn
// items (pictures and texts with their screen rectangles, origin top-left, y down) that a host
// draws and a scripted session reads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace sk::media {
class Texture;
}

namespace sk::ui {

// Style of the immediate GUI, loaded from a small JSON file.
struct GuiSkin {
    std::string name;
    int fontSize = 14;
    glm::vec4 textColor{1.0f};
    glm::vec4 background{0.0f, 0.0f, 0.0f, 1.0f};

    static std::shared_ptr<GuiSkin> load(const std::filesystem::path& file, std::string& error);
};

struct GuiRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct GuiItem {
    enum class Kind { Picture, Text } kind;
    GuiRect rect;
    std::string text;                        // the label, or the picture's name
    const media::Texture* texture = nullptr;  // pictures only
    int fontSize = 14;
    glm::vec4 color{1.0f};
};

class Gui {
public:
    void setScreenSize(int width, int height) {
        screenW_ = width;
        screenH_ = height;
    }
    int screenWidth() const { return screenW_; }
    int screenHeight() const { return screenH_; }

    // Called by the runtime around the onGui step.
    void beginPass();
    void endPass();

    void skin(const GuiSkin* skin);
    void beginArea(const GuiRect& rect);
    void endArea();
    void beginHorizontal();
    void endHorizontal();
    void beginVertical();
    void endVertical();
    void flexibleSpace();
    // A picture shown at a fixed size.
    void label(const media::Texture* texture, float width, float height);
    void label(const std::string& text);

    // What the last finished pass drew, in drawing order.
    const std::vector<GuiItem>& items() const { return items_; }
    const GuiSkin* lastSkin() const { return drawnSkin_; }

private:
    struct Node {
        enum class Kind { Area, Horizontal, Vertical, Flexible, Picture, Text } kind;
        GuiRect rect;  // areas: given; others: solved
        float prefW = 0, prefH = 0;
        bool stretchW = false, stretchH = false;  // takes a share of spare room on that axis
        std::string text;
        const media::Texture* texture = nullptr;
        int fontSize = 14;
        glm::vec4 color{1.0f};
        std::vector<std::unique_ptr<Node>> children;
    };
    Node* open(Node::Kind kind);
    void close(Node::Kind kind);
    void add(std::unique_ptr<Node> node);
    // `width`: the room the node has across; a text wider than that wraps onto more lines.
    static void measure(Node& n, float width);
    static void place(Node& n, const GuiRect& box);
    void collect(const Node& n);

    int screenW_ = 1080, screenH_ = 1920;
    const GuiSkin* skin_ = nullptr;
    const GuiSkin* drawnSkin_ = nullptr;
    std::vector<std::unique_ptr<Node>> areas_;
    std::vector<Node*> stack_;
    std::vector<GuiItem> items_;
};

}  // namespace sk::ui
