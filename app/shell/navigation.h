// Page switches that the code names, AR runtime control and the terms link. None of these
// controllers acts on its own; scenes bind their operations to buttons.
#pragma once

#include <string>

#include "platform/ar/session_component.h"
#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace app {

class ChangeScene : public sk::Controller {
public:
    static constexpr std::string_view kName = "ChangeScene";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<ChangeScene>& c);

    void ChangeToMain();
    void ChangeToSzene2();
    void ChangeToSzene1();
    void LoadAR();
    void UnloadAR();
};

class FreezeAR : public sk::Controller {
public:
    static constexpr std::string_view kName = "FreezeAR";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<FreezeAR>& c);

    sk::Object* myTransform = nullptr;

    void UnloadAR();
    void ResetAR();
    void Freeze();

private:
    sk::ar::ARSession* _arSession = nullptr;
};

class URL : public sk::Controller {
public:
    static constexpr std::string_view kName = "URL";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<URL>& c);

    static constexpr const char* kTermsPath = "/de/impressum/agb";
    // Scheme and host of the maker's site; the same German page serves both languages.
    std::string siteAddress = "https://www.sensorkit-lernsysteme.de";

    void urlLinkOrWeb();
};

}  // namespace app
