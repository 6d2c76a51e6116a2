// Sets the ANSI code page for one test and puts the one in force back when it ends.
#pragma once

#include <string>

#include "platform/os/text.h"

class TCodePageScope {
public:
    explicit TCodePageScope(const std::string& Name) : FSaved(AnsiCodePage()) {
        SetAnsiCodePage(Name);
    }
    ~TCodePageScope() { SetAnsiCodePage(FSaved); }
    TCodePageScope(const TCodePageScope&) = delete;
    TCodePageScope& operator=(const TCodePageScope&) = delete;

private:
    std::string FSaved;
};
