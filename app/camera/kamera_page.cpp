#include "app/camera/kamera_page.h"

#include "app/shell/language.h"
#include "platform/core/runtime.h"
#include "platform/services/cameras.h"

namespace app {

void LanguageChangeKamera::describe(sk::scene::ClassBuilder<LanguageChangeKamera>& c) {
    c.field("txtHeader", &LanguageChangeKamera::txtHeader)
        .field("txtStartCamera", &LanguageChangeKamera::txtStartCamera)
        .field("txtScreenShot", &LanguageChangeKamera::txtScreenShot)
        .field("txtLoadImg", &LanguageChangeKamera::txtLoadImg)
        .field("txtOpenImage", &LanguageChangeKamera::txtOpenImage)
        .field("txtSnapshotCaption", &LanguageChangeKamera::txtSnapshotCaption)
        .field("txtOpenedCaption", &LanguageChangeKamera::txtOpenedCaption)
        .field("txtCameras", &LanguageChangeKamera::txtCameras)
        .field("txtStatus", &LanguageChangeKamera::txtStatus)
        .field("table", &LanguageChangeKamera::table);
}

void LanguageChangeKamera::start() {
    const auto language = languageThreeWay(runtime().settings());
    // The scene is written in German; without a language only the lines made here follow it.
    const bool de = language != Language::English;
    if (language) {
        need(txtHeader, "txtHeader").text = de ? "Kamera" : "Camera";
        need(txtStartCamera, "txtStartCamera").text = de ? "Kamera starten" : "Start camera";
        need(txtScreenShot, "txtScreenShot").text = de ? "Foto aufnehmen" : "Take a photo";
        need(txtLoadImg, "txtLoadImg").text = de ? "Foto laden" : "Load photo";
        need(txtOpenImage, "txtOpenImage").text = de ? "Letztes Foto öffnen" : "Open last photo";
        // Both boxes show the saved photo: the left one as taken or loaded, the right one opened again.
        if (txtSnapshotCaption) txtSnapshotCaption->text = de ? "Foto der Kamera" : "Camera photo";
        if (txtOpenedCaption) txtOpenedCaption->text = de ? "Gespeichertes Foto" : "Saved photo";
    }
    german_ = de;
    const auto& devices = runtime().cameras().devices();
    need(txtStatus, "txtStatus").text =
        !devices.empty() ? ""
        : de             ? "Keine Kamera gefunden. Schließe eine Kamera an und öffne die Seite erneut."
                         : "No camera found. Connect a camera and open this page again.";
}

void LanguageChangeKamera::update() {
    const testwebc& t = need(table, "table");
    // Written again only when a name changes: an idle page makes no new text.
    if (tableShown_ && t.CamNames == shownNames_) return;
    shownNames_ = t.CamNames;
    tableShown_ = true;
    std::string list = german_ ? "Kameras:" : "Cameras:";
    for (size_t i = 0; i < t.CamNames.size(); ++i)
        list += "\n" + std::to_string(i + 1) + ". " + (t.CamNames[i].empty() ? "–" : t.CamNames[i]);
    need(txtCameras, "txtCameras").text = list;
}

}  // namespace app
