// The language module asked for the language resource library.
#pragma once

#include "foundation/CLmwModule.h"

class CLmwUiResModule : public CLmwModule {
public:
    using CLmwModule::CLmwModule;

    // The path the module answers for the data file's "IKW3UIRESModuleI"; `size` is the
    // output's size in characters. TRUE only when the module answered 1.
    BOOL GetUiResourcePath(LPWSTR out, LPDWORD size);
};
