// The immediate GUI's layout: labels too wide for their area wrap onto lines of their own height,
// so the lines of a message stacked in a vertical group never overlap.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/gui.h"

namespace sk::ui {
namespace {

std::vector<GuiItem> stacked(const std::vector<std::string>& lines, float areaWidth) {
    static const GuiSkin skin{"test", 36, {1, 1, 1, 1}, {0, 0, 0, 1}};
    Gui gui;
    gui.beginPass();
    gui.skin(&skin);
    gui.beginArea({0, 100, areaWidth, 600});
    gui.beginVertical();
    gui.flexibleSpace();
    for (const auto& line : lines) {
        gui.beginHorizontal();
        gui.flexibleSpace();
        gui.label(line);
        gui.flexibleSpace();
        gui.endHorizontal();
    }
    gui.flexibleSpace();
    gui.endVertical();
    gui.endArea();
    gui.endPass();
    return gui.items();
}

TEST(GuiLayout, LongLinesWrapInsideTheAreaAndStack) {
    const std::string german(120, 'a'), english(130, 'b');
    const auto items = stacked({german, english}, 1080);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& it : items) {
        EXPECT_LE(it.rect.w, 1080.0f);
        EXPECT_GE(it.rect.x, 0.0f);
        // 120 estimated glyphs of 18 px do not fit 1080 px: more than one line high.
        EXPECT_GT(it.rect.h, 36 * 1.3f * 1.5f);
    }
    EXPECT_GE(items[1].rect.y, items[0].rect.y + items[0].rect.h);
}

TEST(GuiLayout, ShortLineKeepsItsSizeAndIsCentred) {
    const auto items = stacked({"kurz / short"}, 1080);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FLOAT_EQ(items[0].rect.h, 36 * 1.3f);
    EXPECT_NEAR(items[0].rect.x + items[0].rect.w / 2, 540.0f, 0.5f);
}

}  // namespace
}  // namespace sk::ui
