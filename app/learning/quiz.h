// The gearbox quiz: a question and four answers shown as 3D texts, judged by the name of the
// tapped answer object, with a result and a next text. The six controllers share nothing but
// three values that live once for the whole app run (the runtime's process-wide state), so a
// quiz left and entered again shows the question it showed last.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace sk {
class Runtime;
}
namespace sk::ui {
class TextMesh;
}

namespace app {

// The 3D text on `o`; throws MissingReference naming `what` when `o` is empty or carries none.
sk::ui::TextMesh& textMeshOn(const sk::Controller& who, sk::Object* o, const char* what);

// The question controller; it owns the quiz state and draws, shows and judges.
class textcontrol final : public sk::Controller {
public:
    static constexpr std::string_view kName = "textcontrol";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<textcontrol>& c);

    // Kept once per app run; these initialisers are the values at app start.
    struct State {
        int randQuestion = -1;  // -1: a draw is pending
        std::string AntwortSelected = "Falsch";  // "Richtig" while a pick waits to be judged
        std::string selectedAntwort;  // name of the answer object picked last
    };
    static State& state(sk::Runtime& runtime);

    static constexpr std::array<const char*, 3> questions{
        "Welche Aufgabe haben Getriebe?", "Woraus besteht ein einfaches Planetengetriebe?",
        "Was ist der Modul bei Zahnrädern?"};
    // For each question, the name of the answer object that holds the right answer.
    static constexpr std::array<const char*, 3> RichtigeAntwort{"3", "1", "4"};

    sk::Object* nextObj = nullptr;
    sk::Object* resultObj = nullptr;

    void update() override;
};

// One answer controller's fixed texts, indexed like the questions.
struct AnswerList {
    std::string_view name;
    std::array<const char*, 3> answers;
};

// The shared behaviour of text1 … text4: show the entry for the current question, and a tap
// picks the object by its name.
class AnswerText : public sk::Controller {
public:
    void update() override;
    void onPointerDown() override;

protected:
    explicit AnswerText(const AnswerList& list) : list_(list) {}

private:
    const AnswerList& list_;
};

inline constexpr AnswerList kAntwort1{
    "text1",
    {"ändern von Drehzahlen, Drehmomenten, Drehdichtungen", "Sonnenrad, Hohlrad, Planetenräder",
     "Das Produkt der Teilung p und der Zahl Pi"}};
inline constexpr AnswerList kAntwort2{
    "text2",
    {"ändern von Drehzahlen, Dehnungsmoment, Drehrichtungen", "Schneckenrad, Hohlrad, Planetenräder",
     "Das Verhältnis der Zahl Pi zur Teilung p"}};
inline constexpr AnswerList kAntwort3{
    "text3",
    {"ändern von Drehzahlen, Drehmomenten, Drehrichtungen", "Hohlrad, Schraubenrad, Planetenräder",
     "Die Zähnezahl zum Durchmesser"}};
inline constexpr AnswerList kAntwort4{
    "text4",
    {"ändern von Zähnezahl, Drehmomenten, Drehrichtungen", "Kegelrad, Planetenräder, Sonnenrad",
     "Das Verhältnis der Teilung p zur Zahl Pi"}};

template <const AnswerList& List>
class Answer final : public AnswerText {
public:
    static constexpr std::string_view kName = List.name;
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<Answer>&) {}

    Answer() : AnswerText(List) {}
};

using text1 = Answer<kAntwort1>;
using text2 = Answer<kAntwort2>;
using text3 = Answer<kAntwort3>;
using text4 = Answer<kAntwort4>;

// A tap clears the result and next texts and asks for a new question.
class nextbutton final : public sk::Controller {
public:
    static constexpr std::string_view kName = "nextbutton";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<nextbutton>& c);

    sk::Object* resultObj = nullptr;
    sk::Object* nextObj = nullptr;

    void onPointerDown() override;
};

// A tap asks for a new question and leaves the result and next texts standing.
class nextbutton1 final : public sk::Controller {
public:
    static constexpr std::string_view kName = "nextbutton1";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<nextbutton1>&) {}

    void onPointerDown() override;
};

}  // namespace app
