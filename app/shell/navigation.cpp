/*
 * Carries out button operations by handing them on. Scene changes, AR start and stop and the web
 * page go through runtime(), while reset and freeze act on the AR session held in a field. These
 * classes remember nothing between calls.
 */
#include "app/shell/navigation.h"

#include "platform/ar/runtime_manager.h"
#include "platform/core/runtime.h"
#include "platform/services/browser.h"

namespace app {

void ChangeScene::describe(sk::scene::ClassBuilder<ChangeScene>& c) {
    c.operation("ChangeToMain", &ChangeScene::ChangeToMain)
        .operation("ChangeToSzene2", &ChangeScene::ChangeToSzene2)
        .operation("ChangeToSzene1", &ChangeScene::ChangeToSzene1)
        .operation("LoadAR", &ChangeScene::LoadAR)
        .operation("UnloadAR", &ChangeScene::UnloadAR);
}

void ChangeScene::ChangeToMain() { runtime().loadScene("Main"); }
void ChangeScene::ChangeToSzene2() { runtime().loadScene("Scene2Objekts"); }
void ChangeScene::ChangeToSzene1() { runtime().loadScene("SampleScene"); }

void ChangeScene::LoadAR() {
    // The loader is started before the runtime. UnloadAR below calls only stopLoader, while
    // FreezeAR::UnloadAR calls only stopRuntime.
    runtime().arManager().startLoader();
    runtime().arManager().startRuntime();
}

void ChangeScene::UnloadAR() { runtime().arManager().stopLoader(); }

void FreezeAR::describe(sk::scene::ClassBuilder<FreezeAR>& c) {
    c.field("_arSession", &FreezeAR::_arSession)
        .field("myTransform", &FreezeAR::myTransform)
        .operation("UnloadAR", &FreezeAR::UnloadAR)
        .operation("ResetAR", &FreezeAR::ResetAR)
        .operation("Freeze", &FreezeAR::Freeze);
}

void FreezeAR::UnloadAR() { runtime().arManager().stopRuntime(); }
void FreezeAR::ResetAR() { need(_arSession, "_arSession").reset(); }

void FreezeAR::Freeze() {
    auto& session = need(_arSession, "_arSession");
    // Toggles from the session's own flag, so a second call resumes, and a change made elsewhere
    // is taken into account.
    session.setSessionEnabled(!session.sessionEnabled());
}

void URL::describe(sk::scene::ClassBuilder<URL>& c) {
    c.field("siteAddress", &URL::siteAddress).operation("urlLinkOrWeb", &URL::urlLinkOrWeb);
}

// kTermsPath begins with a slash, so a siteAddress set by a scene has to end without one.
void URL::urlLinkOrWeb() { runtime().browser().open(siteAddress + kTermsPath); }

}  // namespace app
