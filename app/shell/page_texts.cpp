/*
 * Holds the wording of six pages as constant tables, one per page class, with no function of its
 * own. A row ties a text field, by its name and by a member pointer, to two strings: German first,
 * English second, and only this order tells the languages apart. Because the rows hold member
 * pointers and not widgets, a table belongs to the class and fits whichever page object it is
 * applied to. A new label needs its field in the class, a row here and a larger array bound.
 */
#include "app/shell/page_texts.h"

namespace app {

using P = LanguageChangeSplashscreen;
// A single row still sits in an array, so this page has the same table form as the larger ones.
// The bound is written out by hand in each table: a row too many does not compile, but a row
// removed without lowering the bound leaves a last element that no row has filled.
const PageText<P> P::kTexts[1] = {
    {"txtSubtitle", &P::txtSubtitle, "Sensorik lernen mit Augmented Reality", "Learning sensors with augmented reality"},
};

using S = LanguageChangeSensorik;
// Adjacent literals join into one string, so the space before a closing quote is what separates
// the words across a line break. The comma between the German and the English text matters as
// much: without it both would merge into one string. Rows such as txtVideo repeat the same word
// because both languages need an entry. "Getriebe" and "Videos" are also the headers of the tables
// for LanguageChangeMain and LanguageChangeVideo, so rename them together.
const PageText<S> S::kTexts[6] = {
    {"txtHeader", &S::txtHeader, "Sensorik", "Sensors"},
    {"txtIntro", &S::txtIntro,
     "Digitale, analoge und IO-Link-Sensoren des Trainingssystems: Aufgaben, Bauteile, Datenblätter und "
     "Anwendungsbeispiele.",
     "Digital, analog and IO-Link sensors of the training system: tasks, components, datasheets and "
     "application examples."},
    {"txtMain", &S::txtMain, "Getriebe", "Gearbox"},
    {"txtVideo", &S::txtVideo, "Videos", "Videos"},
    {"txtQuiz", &S::txtQuiz, "Quiz", "Quiz"},
    {"txtKamera", &S::txtKamera, "Kamera", "Camera"},
};

using M = LanguageChangeMain;
// A field has one fixed text per language and none per button state, which is why labels such as
// "Pause / Weiter" name both effects of a press. txtAssemblies and txtTwoParts repeat the headers
// of LanguageChangeSampleScene and LanguageChangeScene2Objekts. The four "(halten)" labels stand
// word for word in those two tables as well, so a new wording has to be entered three times.
const PageText<M> M::kTexts[14] = {
    {"txtHeader", &M::txtHeader, "Getriebe", "Gearbox"},
    {"txtScaleUp", &M::txtScaleUp, "Größer (halten)", "Larger (hold)"},
    {"txtScaleDown", &M::txtScaleDown, "Kleiner (halten)", "Smaller (hold)"},
    {"txtTurnLeft", &M::txtTurnLeft, "Links drehen (halten)", "Turn left (hold)"},
    {"txtTurnRight", &M::txtTurnRight, "Rechts drehen (halten)", "Turn right (hold)"},
    {"txtStep", &M::txtStep, "Nächster Schritt", "Next step"},
    {"txtRestart", &M::txtRestart, "Von vorn", "Start over"},
    {"txtPause", &M::txtPause, "Pause / Weiter", "Pause / Resume"},
    {"txtSpeedPause", &M::txtSpeedPause, "Tempo 0 / halb", "Speed 0 / half"},
    {"txtSpeed", &M::txtSpeed, "Tempo", "Speed"},
    {"txtSlowMotion", &M::txtSlowMotion, "Zeitlupe", "Slow motion"},
    {"txtRunning", &M::txtRunning, "Lauf zeigen", "Watch it run"},
    {"txtAssemblies", &M::txtAssemblies, "Baugruppen", "Assemblies"},
    {"txtTwoParts", &M::txtTwoParts, "Zwei Bauteile", "Two parts"},
};

using B = LanguageChangeSampleScene;
// The row is tied to its field and not to the wording, so a label may be shorter than the field
// name suggests: txtRillenkugellager shows "Kugellager" and txtSchneckenwelle "Schnecke". The
// fractions are plain text and are not computed: "Max 1/4" and "Max 1/8" equal the maxima of
// SliderMaxValueSet1 (4/16) and SliderMaxValueSet2 (2/16), and would not follow a change there.
const PageText<B> B::kTexts[26] = {
    {"txtHeader", &B::txtHeader, "Baugruppen", "Assemblies"},
    {"txtHint", &B::txtHint, "Jede Bauteil-Taste zeigt den nächsten Schritt des Bauteils.",
     "Each part button shows that part's next step."},
    {"txtGestureHint", &B::txtGestureHint,
     "Ziehen dreht ein Modell; Strg + Mausrad oder zwei Finger skalieren das Modell darunter.",
     "Drag turns a model; Ctrl + wheel or two fingers scale the model beneath."},
    {"txtHintButton", &B::txtHintButton, "Hinweis", "Hint"},
    {"txtScaleUp", &B::txtScaleUp, "Größer (halten)", "Larger (hold)"},
    {"txtScaleDown", &B::txtScaleDown, "Kleiner (halten)", "Smaller (hold)"},
    {"txtTurnLeft", &B::txtTurnLeft, "Links drehen (halten)", "Turn left (hold)"},
    {"txtTurnRight", &B::txtTurnRight, "Rechts drehen (halten)", "Turn right (hold)"},
    {"txtBaugruppen", &B::txtBaugruppen, "Baugruppen", "Assemblies"},
    {"txtGehaeuse", &B::txtGehaeuse, "Gehäuse", "Housing"},
    {"txtRillenkugellager", &B::txtRillenkugellager, "Kugellager", "Ball bearing"},
    {"txtHandrad", &B::txtHandrad, "Handrad", "Handwheel"},
    {"txtRadtraeger", &B::txtRadtraeger, "Radträger", "Wheel carrier"},
    {"txtSchneckenrad", &B::txtSchneckenrad, "Schneckenrad", "Worm wheel"},
    {"txtSchneckenwelle", &B::txtSchneckenwelle, "Schnecke", "Worm"},
    {"txtWellendichtring", &B::txtWellendichtring, "Dichtring Welle", "Shaft seal"},
    {"txtWellendichtringSg", &B::txtWellendichtringSg, "Dichtring Rad", "Wheel seal"},
    {"txtPauseAll", &B::txtPauseAll, "Alles anhalten", "Pause all"},
    {"txtFreeze", &B::txtFreeze, "Einfrieren", "Freeze"},
    {"txtRunning", &B::txtRunning, "Lauf zeigen", "Watch it run"},
    {"txtSpeed", &B::txtSpeed, "Tempo", "Speed"},
    {"txtPreset1", &B::txtPreset1, "Max 1/4", "Max 1/4"},
    {"txtPreset2", &B::txtPreset2, "Max 1/8", "Max 1/8"},
    {"txtPause2", &B::txtPause2, "Pause 1/4", "Pause 1/4"},
    {"txtPause3", &B::txtPause3, "Pause 1/8", "Pause 1/8"},
    {"txtPause4", &B::txtPause4, "Pause 1/16", "Pause 1/16"},
};

using Z = LanguageChangeScene2Objekts;
// The texts refer to each other. txtInfo0 says that the first four topics belong to the housing,
// which holds for the four txtTopicGehaeuse rows, and it quotes the two txtTopicVerschlussschraube
// labels literally in both languages; renaming, adding or reordering topics means rewriting it
// too. Topic and info rows with the same ending deal with the same subject: txtTopicGehaeuse2 is
// "Lagersitz" and txtInfoGehaeuse2 explains bearing seats.
const PageText<Z> Z::kTexts[22] = {
    {"txtHeader", &Z::txtHeader, "Zwei Bauteile", "Two parts"},
    {"txtGehaeuse", &Z::txtGehaeuse, "Gehäuse", "Housing"},
    {"txtVerschlussschraube", &Z::txtVerschlussschraube, "Verschlussschraube", "Screw plug"},
    {"txtInfo0", &Z::txtInfo0, "Tippe unten auf ein Thema, um es kennenzulernen: die ersten vier gehören zum Gehäuse, Gewinde und "
     "Dichtring zur Verschlussschraube.",
     "Tap a topic below to learn about it: the first four belong to the housing, Thread and Sealing ring to "
     "the screw plug."},
    {"txtInfoGehaeuse1", &Z::txtInfoGehaeuse1,
     "Das Gehäuse ist aus Grauguss: steif, dämpft Schwingungen und lässt sich gut gießen.",
     "The housing is grey cast iron: stiff, it damps vibration and casts well."},
    {"txtInfoGehaeuse2", &Z::txtInfoGehaeuse2,
     "Lagersitze nehmen die Wälzlager der Wellen auf und halten die Achsabstände genau.",
     "Bearing seats hold the shafts' rolling bearings and keep the centre distances exact."},
    {"txtInfoGehaeuse3", &Z::txtInfoGehaeuse3,
     "Dichtflächen und Wellendichtringe halten das Öl im Gehäuse und den Schmutz draußen.",
     "Sealing faces and shaft seals keep the oil in the housing and the dirt out."},
    {"txtInfoGehaeuse4", &Z::txtInfoGehaeuse4,
     "Füße oder ein Flansch mit Schraubenlöchern verbinden das Gehäuse mit der Maschine.",
     "Feet or a flange with bolt holes fix the housing to the machine."},
    {"txtInfoVerschlussschraube1", &Z::txtInfoVerschlussschraube1,
     "Die Verschlussschraube verschließt die Einfüll- oder Ablassbohrung für das Öl mit einem Gewinde.",
     "The screw plug closes the oil filler or drain hole with a thread."},
    {"txtInfoVerschlussschraube2", &Z::txtInfoVerschlussschraube2,
     "Ein Dichtring unter dem Kopf dichtet die Bohrung ab, damit kein Öl austritt.",
     "A sealing ring under the head seals the hole so that no oil leaks out."},
    {"txtTopicGehaeuse1", &Z::txtTopicGehaeuse1, "Werkstoff", "Material"},
    {"txtTopicGehaeuse2", &Z::txtTopicGehaeuse2, "Lagersitz", "Bearing seat"},
    {"txtTopicGehaeuse3", &Z::txtTopicGehaeuse3, "Dichtfläche", "Sealing face"},
    {"txtTopicGehaeuse4", &Z::txtTopicGehaeuse4, "Befestigung", "Mounting"},
    {"txtTopicVerschlussschraube1", &Z::txtTopicVerschlussschraube1, "Gewinde", "Thread"},
    {"txtTopicVerschlussschraube2", &Z::txtTopicVerschlussschraube2, "Dichtring", "Sealing ring"},
    {"txtMessageGehaeuse", &Z::txtMessageGehaeuse, "Lernziel Gehäuse erreicht!", "Housing: goal reached!"},
    {"txtMessageVerschlussschraube", &Z::txtMessageVerschlussschraube, "Lernziel Verschlussschraube erreicht!",
     "Screw plug: goal reached!"},
    {"txtScaleUp", &Z::txtScaleUp, "Größer (halten)", "Larger (hold)"},
    {"txtScaleDown", &Z::txtScaleDown, "Kleiner (halten)", "Smaller (hold)"},
    {"txtTurnLeft", &Z::txtTurnLeft, "Links drehen (halten)", "Turn left (hold)"},
    {"txtTurnRight", &Z::txtTurnRight, "Rechts drehen (halten)", "Turn right (hold)"},
};

using V = LanguageChangeVideo;
// The rows form three groups, each opened by a title: play, pause and stop labels, one label for a
// frame bar, and the position and speed labels. Here too, identical words such as "Pause" are
// entered for both languages, so that neither column has a gap.
const PageText<V> V::kTexts[10] = {
    {"txtHeader", &V::txtHeader, "Videos", "Videos"},
    {"txtGearboxTitle", &V::txtGearboxTitle, "Schneckengetriebe", "Worm gearbox"},
    {"txtPlay", &V::txtPlay, "Abspielen", "Play"},
    {"txtPause", &V::txtPause, "Pause", "Pause"},
    {"txtStop", &V::txtStop, "Stopp", "Stop"},
    {"txtKitTitle", &V::txtKitTitle, "Sensor am Band", "Sensor on the belt"},
    {"txtKitBar", &V::txtKitBar, "Bild für Bild", "Frame by frame"},
    {"txtSyncTitle", &V::txtSyncTitle, "Von Reglern gesteuert", "Slider-controlled"},
    {"txtSyncPosition", &V::txtSyncPosition, "Stelle", "Position"},
    {"txtSyncSpeed", &V::txtSyncSpeed, "Tempo", "Speed"},
};

}  // namespace app
