// Module pages' panels, as a learner opens them: with the card tracked and the components list
// open, every button of the list is pressed in turn; whatever it shows over the list (a
// datasheet, the cable picture) must cover it, not let the list show through.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "platform/ui/widgets.h"
#include "services_temp_dir.h"

namespace sk {
namespace {

using services::testing::TempDir;

std::string pathOf(const Object& o) {
    return o.parent() == nullptr ? "/" + o.name() : pathOf(*o.parent()) + "/" + o.name();
}

bool overlap(const ui::CanvasRect& a, const ui::CanvasRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool isAncestor(const Object& a, const Object& b) {
    for (const Object* p = b.parent(); p != nullptr; p = p->parent())
        if (p == &a) return true;
    return false;
}

// Shown backgrounds in drawing order (a parent before its children, siblings in order), and the
// ones drawn see-through over an earlier one that is not their parent.
std::vector<std::string> seeThrough(const Scene& scene) {
    struct Drawn {
        const Object* object;
        ui::CanvasRect rect;
    };
    std::vector<Drawn> drawn;
    std::vector<std::string> found;
    std::function<void(const Object&)> walk = [&](const Object& o) {
        if (!o.activeSelf()) return;
        const auto* image = o.get<ui::Image>();
        const auto rect = ui::canvasRect(o);
        if (image != nullptr && image->enabled() && rect && o.get<ui::Selectable>() == nullptr) {
            for (const Drawn& d : drawn)
                if (image->color.a < 1.0f && overlap(d.rect, *rect) && !isAncestor(*d.object, o))
                    found.push_back(pathOf(o) + " (alpha " + std::to_string(image->color.a) + ") over " +
                                    pathOf(*d.object));
            drawn.push_back({&o, *rect});
        }
        for (const auto& child : o.children()) walk(*child);
    };
    for (const auto& root : scene.roots()) walk(*root);
    return found;
}

// Paths of the shown buttons beneath `o`.
std::vector<std::string> buttonsBeneath(const Object& o) {
    std::vector<std::string> out;
    std::function<void(const Object&)> walk = [&](const Object& at) {
        if (!at.activeSelf()) return;
        if (at.get<ui::Button>() != nullptr) out.push_back(pathOf(at));
        for (const auto& child : at.children()) walk(*child);
    };
    walk(o);
    return out;
}

class modules_Panels : public ::testing::TestWithParam<const char*> {
protected:
    void open(const std::string& scene, const std::string& language) {
        host::Options options;
        options.headless = true;
        options.dataDir = (dir_ / "data").string();
        options.scene = scene;
        options.echoLog = false;
        session_ = std::make_unique<host::AppSession>(options, /*recordBrowser=*/true);
        driver_ = std::make_unique<host::Driver>(*session_, out_);
        ASSERT_TRUE(session_->openFirstScene());
        run("setting Sprache " + language);
        run("load " + scene);
        run("frames 1");
        run("track " + scene.substr(5, 5) + " tracking");
        run("click /Canvas/Menue/ToggleKomponenten");
    }
    void run(const std::string& line) {
        driver_->run(line, ++line_);
        ASSERT_EQ(driver_->failed(), 0) << line << "\n" << out_.str();
    }
    const Object* canvas() { return session_->runtime().scene()->find("/Canvas"); }
    // The components panel that is shown.
    const Object* componentsList() {
        for (const auto& child : canvas()->children())
            if (child->activeSelf() && child->name().rfind("Komponenten", 0) == 0) return child.get();
        return nullptr;
    }

    TempDir dir_;
    std::ostringstream out_;
    std::unique_ptr<host::AppSession> session_;
    std::unique_ptr<host::Driver> driver_;
    int line_ = 0;
};

TEST_P(modules_Panels, WhatOpensOverTheComponentsListCoversIt) {
    for (const char* language : {"1", "2"}) {
        open(GetParam(), language);
        const Object* list = componentsList();
        ASSERT_NE(list, nullptr) << GetParam() << ": no components list shown";
        const std::vector<std::string> rows = buttonsBeneath(*list);
        ASSERT_FALSE(rows.empty());
        for (const std::string& row : rows) {
            const std::vector<std::string> before = buttonsBeneath(*canvas());
            run("click " + row);
            EXPECT_EQ(seeThrough(*session_->runtime().scene()), std::vector<std::string>{})
                << GetParam() << ", language " << language << ", after " << row;
            // A row may bring a button of its own (a datasheet's); what that opens is checked too.
            std::vector<std::string> brought;
            for (const std::string& b : buttonsBeneath(*canvas()))
                if (std::find(before.begin(), before.end(), b) == before.end()) brought.push_back(b);
            for (const std::string& b : brought) {
                open(GetParam(), language);
                run("click " + row);
                run("click " + b);
                EXPECT_EQ(seeThrough(*session_->runtime().scene()), std::vector<std::string>{})
                    << GetParam() << ", language " << language << ", after " << row << " and " << b;
            }
            open(GetParam(), language);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModulePage, modules_Panels,
                         ::testing::Values("Modul53601Metall", "Modul53601Kunststoff", "Modul53602",
                                           "Modul53603", "Modul53604", "Modul53605", "Modul53606",
                                           "Modul53607", "Modul53608", "Modul53609", "Modul53610"));

}  // namespace
}  // namespace sk
