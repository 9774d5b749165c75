// The main menu: the German and English buttons write "Sprache", save at once and relabel the page.
#pragma once

#include "platform/core/controller.h"
#include "platform/scene/registry.h"
#include "platform/ui/widgets.h"

namespace app {

class LanguageChange : public sk::Controller {
public:
    static constexpr std::string_view kName = "LanguageChange";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<LanguageChange>& c);

    sk::ui::Button* cmdDE = nullptr;
    sk::ui::Button* cmdEN = nullptr;
    sk::ui::Text* txtHeader = nullptr;
    sk::ui::Text* txtSensorik = nullptr;
    sk::ui::Text* txtAGB = nullptr;

    void start() override;
    void SetDE();
    void SetEN();

private:
    void CheckLanguage();
    void ApplyTexts();
    void Set(int value);
    void TaskOnClickDE() { SetDE(); }
    void TaskOnClickEN() { SetEN(); }
};

}  // namespace app
