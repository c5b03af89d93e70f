// The game controller as tests and benchmarks make it: a release build on an
// Android phone unless the test says otherwise.
#pragma once

#include <memory>

#include "core/shell.hpp"
#include "core/main.hpp"

struct MainOptions {
    bool android = true;
    bool kindle = false;
    bool final_build = true;
};

// Main m = testMain(fp, shell, {.final_build = false});
inline Main testMain(Platform& stage, Shell& shell, MainOptions o = {}) {
    return Main(stage, shell, o.android, o.kindle, o.final_build);
}
inline std::unique_ptr<Main> newTestMain(Platform& stage, Shell& shell, MainOptions o = {}) {
    return std::make_unique<Main>(stage, shell, o.android, o.kindle, o.final_build);
}
