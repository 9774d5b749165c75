// Learning-objective checks: watch a fixed set of item objects, which other controls of the
// page switch on, and switch the message object on once every item is on. The items' and the
// message's own active flags are all the state there is; the message is never switched off.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace app {

struct CheckTable {
    std::string_view name;
    std::size_t items;
};

// The shared behaviour; the largest check has seven items, and each check declares to the scene
// loader only as many as it watches.
class LearningCheck : public sk::Controller {
public:
    sk::Object* Image1 = nullptr;
    sk::Object* Image2 = nullptr;
    sk::Object* Image3 = nullptr;
    sk::Object* Image4 = nullptr;
    sk::Object* Image5 = nullptr;
    sk::Object* Image6 = nullptr;
    sk::Object* Image7 = nullptr;
    sk::Object* Text = nullptr;

    void update() override;

protected:
    explicit LearningCheck(const CheckTable& table) : table_(table) {}

    template <class T>
    static void describeItems(sk::scene::ClassBuilder<T>& c, const CheckTable& table) {
        for (std::size_t i = 0; i < table.items; ++i) c.field(kItemNames[i], kItems[i]);
        c.field("Text", &LearningCheck::Text);
    }

private:
    static constexpr std::array<const char*, 7> kItemNames{"Image1", "Image2", "Image3", "Image4",
                                                           "Image5", "Image6", "Image7"};
    static constexpr std::array<sk::Object* LearningCheck::*, 7> kItems{
        &LearningCheck::Image1, &LearningCheck::Image2, &LearningCheck::Image3, &LearningCheck::Image4,
        &LearningCheck::Image5, &LearningCheck::Image6, &LearningCheck::Image7};

    const CheckTable& table_;
};

inline constexpr CheckTable kLernzielkontrolle{"Lernzielkontrolle", 7};
inline constexpr CheckTable kLernzielkontrolleGehaeuse{"LernzielkontrolleGehaeuse", 4};
inline constexpr CheckTable kLernzielkontrolleVerschlussschraube{"LernzielkontrolleVerschlussschraube", 2};

template <const CheckTable& Table>
class Check final : public LearningCheck {
public:
    static constexpr std::string_view kName = Table.name;
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<Check>& c) { describeItems(c, Table); }

    Check() : LearningCheck(Table) {}
};

using Lernzielkontrolle = Check<kLernzielkontrolle>;
using LernzielkontrolleGehaeuse = Check<kLernzielkontrolleGehaeuse>;
using LernzielkontrolleVerschlussschraube = Check<kLernzielkontrolleVerschlussschraube>;

}  // namespace app
