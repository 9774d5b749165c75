// The scripted driver: its table and the README's command list agree, and lines that once
// slipped through (huge counts, negative list indexes, huge words) are refused with a reason.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/commands.h"
#include "platform/host/headless/driver.h"
#include "platform/ui/text_mesh.h"
#include "services_temp_dir.h"

namespace sk::host {
namespace {

using services::testing::TempDir;

// Compares byte for byte, so a changed space or a missing last newline in the README fails as
// surely as a missing command.
TEST(host_DriverTable, ReadmeListsExactlyTheTable) {
    std::ifstream in(std::string(SK_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::string open = "<!-- commands", close = "<!-- /commands -->";
    const auto a = text.find(open), b = text.find(close);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    std::string block = text.substr(a, b - a);
    // Skips the four characters of the opening fence and its newline. The fence must carry no
    // language name, or this search would not stop at it. The next line cuts at the last fence,
    // which leaves just the text in between.
    block = block.substr(block.find("```\n") + 4);
    block = block.substr(0, block.rfind("```"));
    EXPECT_EQ(block, helpText()) << "update the README's command list from `help`";
}

TEST(host_DriverTable, NamesAreUniqueAndNearestNameHelps) {
    const auto& t = commandTable();
    // Compares every pair within one table. The two tables are not compared with each other, so a
    // command and a check may share a name.
    for (const auto* rows : {&t.commands, &t.checks})
        for (size_t i = 0; i < rows->size(); ++i)
            for (size_t j = i + 1; j < rows->size(); ++j) EXPECT_NE((*rows)[i].name, (*rows)[j].name);
    EXPECT_EQ(nearestName(t.commands, "clik"), "click");
    EXPECT_EQ(nearestName(t.checks, "scen"), "scene");
    // A word far from every name gets an empty answer instead of a poor guess.
    EXPECT_EQ(nearestName(t.commands, "zzzzzzzzzz"), "");
}

// Opens a session without a window on a fresh data directory and feeds it single script lines.
// Members are destroyed in reverse order, so the driver goes before the session and stream it was
// built on, and the directory goes last.
class host_Driver : public ::testing::Test {
protected:
    virtual Options options() {
        Options o;
        o.headless = true;
        o.dataDir = (dir_.path() / "data").string();
        o.scene = "Hauptmeneue";
        o.echoLog = false;
        return o;
    }
    // The session is built here and not in a constructor because options() is virtual: a base
    // constructor would call the base version and miss what a derived fixture changes. If the
    // first scene fails to open, the ASSERT keeps the test body from running.
    void SetUp() override {
        session_ = std::make_unique<AppSession>(options(), true);
        ASSERT_TRUE(session_->openFirstScene());
        driver_ = std::make_unique<Driver>(*session_, out_);
    }
    // Runs one line; returns what it printed ("" when it passed silently).
    std::string run(const std::string& line) {
        out_.str("");
        driver_->run(line, 7);
        return out_.str();
    }

    TempDir dir_;
    std::ostringstream out_;
    std::unique_ptr<AppSession> session_;
    std::unique_ptr<Driver> driver_;
};

TEST_F(host_Driver, RefusesWhatOnceSlippedThrough) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"frames 1e18", "frames takes a whole number from 0 to 4194304"},
        {"frames -1", "frames takes a whole number"},
        {"frames 1.5", "frames takes a whole number"},
        {"wait 1e300", "wait takes seconds from 0 to"},
        {"expect text @LanguageChange.txtHeader[-1] \"x\"", "bad index"},
        {"expect text @LanguageChange.txtHeader[x] \"x\"", "bad index"},
        {"clik /Canvas", "did you mean 'click'?"},
        {"expect scen Hauptmeneue", "did you mean 'expect scene'?"},
        {"click", "usage: click TARGET"},
        {"expect slider /A", "usage: expect slider TARGET V [EPS]"},
    };
    // Each line must fail with its line number and its own reason. Each also has to count exactly
    // once, so the ten cases leave failed() at 10; here, unlike at the prompt, a mistyped command
    // counts too.
    for (const auto& c : cases) {
        const std::string said = run(c.line);
        EXPECT_NE(said.find("line 7: "), std::string::npos) << c.line;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.line << " said: " << said;
    }
    EXPECT_EQ(driver_->failed(), int(std::size(cases)));
    EXPECT_EQ(session_->runtime().time().frameCount, 0) << "a refused count must run no frame";
}

TEST_F(host_Driver, CutsHugeWordsInFailureLines) {
    // The message must give the length of the word in place of the word, which keeps it under 200
    // characters for an input of ten million.
    const std::string said = run(std::string(10'000'000, 'x'));
    EXPECT_LT(said.size(), 200u);
    EXPECT_NE(said.find("10000000 characters"), std::string::npos) << said;
}

TEST_F(host_Driver, ExpectLogSeesOnlyLinesSinceItsLastMatchEvenPastTheRing) {
    Log& log = session_->log();
    log.info("marker one");
    EXPECT_EQ(run("expect log \"marker one\""), "");
    // The same check fails the second time because the first one used up the match and nothing has
    // been logged since.
    EXPECT_NE(run("expect log \"marker one\"").find("expected log line"), std::string::npos);
    // Ten lines more than the log keeps push "marker one" out, and with it the place of the last
    // match. The search must still start at the right line: "marker two" is found, and afterwards
    // no marker is left for the no-log check to see.
    for (size_t i = 0; i < Log::kKeep + 10; ++i) log.info("noise " + std::to_string(i));
    EXPECT_EQ(log.lines().size(), Log::kKeep);
    log.info("marker two");
    EXPECT_EQ(run("expect log \"marker two\""), "");
    EXPECT_EQ(run("expect no-log \"marker*\""), "");
}

TEST_F(host_Driver, ControlBytesInALineArePrintedEscaped) {
    // The length of 10 is needed because a plain literal would end at the zero byte: six letters,
    // the zero, the escape byte, a space and the digit. The zero does not end the word either, so
    // the command name is all eight bytes before the space.
    const std::string said = run(std::string("frames\0\x1b 1", 10));
    EXPECT_NE(said.find("unknown command 'frames\\x00\\x1b'"), std::string::npos) << said;
    EXPECT_EQ(said.find('\0'), std::string::npos);
    EXPECT_EQ(said.find('\x1b'), std::string::npos);
}

TEST_F(host_Driver, HelpSaysWhatEachCommandDoes) {
    const std::string help = run("help");
    EXPECT_NE(help.find("frames N"), std::string::npos);
    for (const auto* rows : {&commandTable().commands, &commandTable().checks})
        for (const auto& row : *rows) EXPECT_FALSE(row.about.empty()) << row.name << " has no explanation for help";
}

// At the prompt a typo is answered with a hint and the session still ends well; a script counts it.
TEST_F(host_Driver, ATypoAtThePromptIsNoFailedCheck) {
    driver_->setInteractive(true);
    const std::string said = run("clik /Canvas");
    EXPECT_NE(said.find("did you mean 'click'?"), std::string::npos) << said;
    // A command without its argument adds nothing to the failures at the prompt either.
    run("frames");
    run("quit");
    EXPECT_EQ(driver_->failed(), 0);
    EXPECT_EQ(driver_->finish(), 0);
    // run() is called directly here, so the line is still carried out after quit. It is a real
    // check that fails, not a typing slip, and so it counts.
    run("expect scene Nowhere");
    EXPECT_EQ(driver_->failed(), 1) << "a failed check at the prompt still counts";
}

TEST_F(host_Driver, QuitAndExitEndThePrompt) {
    EXPECT_FALSE(driver_->quit());
    run("exit");
    EXPECT_TRUE(driver_->quit());
}

// Without --seed every start draws from a new seed and logs it; that seed given back repeats the run.
TEST(host_Seed, NewAtEveryStartAndLoggedSoARunCanBeRepeated) {
    TempDir dir;
    struct Run {
        std::string seedLine, question;
    };
    // Starts a whole session, draws six questions and returns them with the logged seed line.
    // Session and driver end with each call, so one run leaves nothing in memory for the next;
    // only the data directory is shared.
    auto launch = [&](std::optional<std::uint64_t> seed) {
        Options o;
        o.headless = true;
        o.dataDir = (dir.path() / "data").string();
        o.scene = "Quiz";
        o.echoLog = false;
        if (seed) o.seed = *seed, o.seedGiven = true;
        AppSession session(o, true);
        EXPECT_TRUE(session.openFirstScene());
        std::ostringstream out;
        Driver driver(session, out);
        Run r;
        for (int i = 0; i < 6; ++i) {
            driver.run("tap /Quiz/Next", 1);
            driver.run("frames 1", 2);
            Target t;
            std::string error;
            EXPECT_TRUE(driver.resolve("/Quiz/Question", t, error)) << error;
            // Joins the questions with a bar, so two runs compare equal only when the same
            // questions came in the same order.
            if (auto* text = t.object->get<ui::TextMesh>()) r.question += text->text + "|";
        }
        EXPECT_EQ(driver.failed(), 0) << out.str();
        // rfind with position 0 looks at the start of the line only, which makes it a test for the
        // prefix.
        for (const LogLine& line : session.log().lines())
            if (line.text.rfind("random seed ", 0) == 0) r.seedLine = line.text;
        return r;
    };
    const Run a = launch(std::nullopt), b = launch(std::nullopt);
    ASSERT_NE(a.seedLine, "");
    // Only the seed lines are compared, since two different seeds may still happen to draw the
    // same questions.
    EXPECT_NE(a.seedLine, b.seedLine);
    // "random seed " is 12 characters long, so the number runs from there to the next space. In
    // "random seed 42 (--seed 42 repeats this run)" that space is at 14, and 14 - 12 = 2
    // characters give "42".
    const std::string n = a.seedLine.substr(12, a.seedLine.find(' ', 12) - 12);
    EXPECT_EQ(a.seedLine, "random seed " + n + " (--seed " + n + " repeats this run)");
    const Run again = launch(std::stoull(n));
    // With a given seed the line ends after the number: the hint on how to repeat the run is left
    // out.
    EXPECT_EQ(again.seedLine, "random seed " + n);
    EXPECT_EQ(again.question, a.question);
}

// A page built to show what a learner's pointer can reach (tests/tours/manipulation/fixture).
class host_DriverPointer : public host_Driver {
protected:
    // Keeps the base settings and swaps only the assets and the scene. SetUp() of the base fixture
    // picks this version up through the virtual call.
    Options options() override {
        Options o = host_Driver::options();
        o.assetsDir = std::string(SK_SOURCE_DIR) + "/tests/tours/manipulation/fixture";
        o.scene = "Reach";
        return o;
    }
};

// Each case has its own obstacle: no collider, an object in front, a collider switched off, a
// widget on top, or a pointer that was never there. The message must name the object in the way,
// and for a label inside a button it names the button.
TEST_F(host_DriverPointer, RefusesWhatTheWindowsPointerCannotReach) {
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"tap /Bare", "tap refused: /Bare has no collider, so no pointer can hit it"},
        {"hover /Bare", "hover refused: /Bare has no collider"},
        {"tap /Hidden", "tap refused: /Hidden is behind /Front"},
        {"tap /Off", "tap refused: /Off: its collider is switched off"},
        {"tap /Under", "tap refused: /Under is covered by the widget /Canvas/OverUnder"},
        {"tap /Open /Bare", "tap refused: /Bare has no collider"},
        {"unhover /Open", "unhover refused: the pointer is not over /Open (hover it first)"},
        {"click /Canvas/Covered/Label", "click refused: /Canvas/Covered is covered by /Canvas/Sheet"},
        {"press /Canvas/Covered", "press refused: /Canvas/Covered is covered by /Canvas/Sheet"},
    };
    for (const auto& c : cases) {
        const std::string said = run(c.line);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.line << " said: " << said;
    }
    EXPECT_EQ(driver_->failed(), int(std::size(cases)));
    EXPECT_EQ(session_->runtime().time().frameCount, 0) << "a refused action runs no frame";
    // In "tap /Open /Bare" the first target could be hit, but the second is refused, so neither
    // may get the tap. The whole log is looked at, so a line logged before the taps would fail
    // this as well.
    EXPECT_EQ(session_->log().lines().size(), 0u) << "a refused tap on two targets delivers none";
}

TEST_F(host_DriverPointer, ReachesWhatIsInSightAndUncovered) {
    EXPECT_EQ(run("frames 1"), "");
    EXPECT_EQ(run("hover /Open"), "");
    // The material shows that the hover reached the object's handler, and its change back shows
    // the same for unhover.
    EXPECT_EQ(run("expect material /Open \"Glow\""), "");
    EXPECT_EQ(run("unhover /Open"), "");
    EXPECT_EQ(run("expect material /Open \"Plain\""), "");
    // A button half under a panel is clicked where it shows.
    EXPECT_EQ(run("click /Canvas/Peeking"), "");
    // The scene is checked one frame after the click, so a change that waits for the next frame is
    // seen too.
    EXPECT_EQ(run("frames 1"), "");
    EXPECT_EQ(run("expect scene Gestures"), "");
}

// Developer-only content stays in the page a script reads: dump prints it, marked.
TEST_F(host_Driver, DumpMarksDeveloperOnlyObjectsAndStillPrintsThem) {
    run("frames 1");
    Object* header = session_->runtime().scene()->find("/Canvas/Header");
    ASSERT_NE(header, nullptr);
    // Tags the live object directly, so the test needs no page that already has developer-only
    // content.
    header->tag = "DeveloperOnly";
    const std::string page = run("dump");
    const size_t at = page.find("Header  [developer]");
    ASSERT_NE(at, std::string::npos) << page;
    // Text after the marked header shows that the dump goes on printing content and does not stop
    // at the tagged object.
    EXPECT_NE(page.find("text \"", at), std::string::npos);
    // Searches from behind the first mark, so any second one fails the test.
    EXPECT_EQ(page.find("[developer]", at + std::string("Header  [developer]").size()), std::string::npos) << "only the tagged object is marked";
}

}  // namespace
}  // namespace sk::host

