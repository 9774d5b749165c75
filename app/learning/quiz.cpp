// The quiz controllers on the runtime's process-wide state.
#include "app/learning/quiz.h"

#include "platform/core/runtime.h"
#include "platform/services/random.h"
#include "platform/ui/text_mesh.h"

namespace app {

sk::ui::TextMesh& textMeshOn(const sk::Controller& who, sk::Object* o, const char* what) {
    if (o == nullptr)
        throw sk::MissingReference("field '" + std::string(what) + "' of " + std::string(who.typeName()) + " on '" +
                                   who.object().path() + "' is not set");
    auto* text = o->get<sk::ui::TextMesh>();
    if (text == nullptr) throw sk::MissingReference("'" + o->path() + "' (" + what + ") has no 3D text");
    return *text;
}

// The quiz controllers reach the shared values through this call, so what one writes is what the
// others read next.
textcontrol::State& textcontrol::state(sk::Runtime& runtime) { return runtime.processState().slot<State>(); }

void textcontrol::describe(sk::scene::ClassBuilder<textcontrol>& c) {
    c.field("nextObj", &textcontrol::nextObj).field("resultObj", &textcontrol::resultObj);
}

// One step can draw, show and judge: -1 leads to a draw, the index then selects the text, and a
// waiting pick is compared with the answer for that same index.
void textcontrol::update() {
    State& s = state(runtime());
    // The previous question is not excluded: a new draw may bring the same one again.
    if (s.randQuestion == -1) s.randQuestion = runtime().random().range(0, int(questions.size()));
    if (s.randQuestion >= 0) textMeshOn(*this, &object(), "own object").text = questions.at(size_t(s.randQuestion));
    if (s.AntwortSelected == "Richtig") {
        // Reset before judging, so one tap is judged once, even when a missing text object throws
        // below.
        s.AntwortSelected = "Falsch";
        // Compares characters, not pointers, as one side is a std::string: for question index 2
        // the entry is "4", so the object named "4" is right and "3" is wrong.
        if (RichtigeAntwort.at(size_t(s.randQuestion)) == s.selectedAntwort) {
            textMeshOn(*this, resultObj, "resultObj").text = "Richtig";
            textMeshOn(*this, nextObj, "nextObj").text = "Next";
        } else {
            // nextObj is left alone here, so a "Next" from an earlier right pick stays visible.
            textMeshOn(*this, resultObj, "resultObj").text = "Falsch";
        }
    }
}

void AnswerText::update() {
    // While a draw is pending this is -1, and the old answer text stays until a new index is
    // there.
    const int q = textcontrol::state(runtime()).randQuestion;
    if (q >= 0) textMeshOn(*this, &object(), "own object").text = list_.answers.at(size_t(q));
}

// Only records the pick. A second tap before the question controller's next step replaces the
// first.
void AnswerText::onPointerDown() {
    textcontrol::State& s = textcontrol::state(runtime());
    // Judged by the object's name, not its text, in the question controller's next step.
    s.selectedAntwort = object().name();
    s.AntwortSelected = "Richtig";
}

void nextbutton::describe(sk::scene::ClassBuilder<nextbutton>& c) {
    c.field("resultObj", &nextbutton::resultObj).field("nextObj", &nextbutton::nextObj);
}

void nextbutton::onPointerDown() {
    runtime().log().info("1");
    // The next textcontrol update sees -1 and draws. That update writes the result texts only for
    // a pick, so the old ones have to be cleared here.
    textcontrol::state(runtime()).randQuestion = -1;
    textMeshOn(*this, resultObj, "resultObj").text = "";
    textMeshOn(*this, nextObj, "nextObj").text = "";
    runtime().log().info("2");
}

void nextbutton1::onPointerDown() {
    runtime().log().info("2");
    textcontrol::state(runtime()).randQuestion = -1;
}

}  // namespace app
