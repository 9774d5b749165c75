// Opening web pages from the app. Only http(s) addresses are ever handed on, so a link can never
// launch a local file or a script. SystemBrowser asks the desktop to open the page; RecordingBrowser
// only remembers what it was asked, for tests and headless runs.
#pragma once

#include <string>
#include <vector>

#include "platform/core/log.h"

namespace sk::services {

// True for "http://" or "https://" (any letter case) followed by a non-empty host, with no whitespace
// or control characters anywhere.
bool isWebAddress(const std::string& url);

class Browser {
  public:
    virtual ~Browser();
    // False when the address was refused or could not be handed on.
    virtual bool open(const std::string& url) = 0;
};

// Starts `xdg-open <url>` without a shell and without waiting for it.
class SystemBrowser : public Browser {
  public:
    explicit SystemBrowser(sk::Log& log) : log_(log) {}
    bool open(const std::string& url) override;

  private:
    sk::Log& log_;
};

class RecordingBrowser : public Browser {
  public:
    explicit RecordingBrowser(sk::Log& log) : log_(log) {}
    bool open(const std::string& url) override;

    std::vector<std::string> opened;  // every accepted address, in order

  private:
    sk::Log& log_;
};

}  // namespace sk::services
