// A monitoring library stand-in for the profile's "PrnDll": its PrSetRegDefaultValue records how
// it was called and answers what the test asked for, or hands the call to the test's own
// function (which may store printer information again, as the real library does).
#include <string>

#include "win/types.h"

namespace {

using Defaults = int (*)(LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR);

struct StubState {
    int result = 0;
    Defaults forward = nullptr;
    int calls = 0;
    std::u16string args[4];
    bool datFileNull = false;
};

StubState& State() {
    static StubState state;
    return state;
}

std::u16string Text(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}

} // namespace

extern "C" IKW_API int PrSetRegDefaultValue(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                            LPCWSTR modelId, LPCWSTR datFileName) {
    StubState& s = State();
    ++s.calls;
    s.args[0] = Text(printerName);
    s.args[1] = Text(driverName);
    s.args[2] = Text(portName);
    s.args[3] = Text(modelId);
    s.datFileNull = datFileName == nullptr;
    return s.forward != nullptr ? s.forward(printerName, driverName, portName, modelId, datFileName)
                                : s.result;
}

extern "C" IKW_API void StubPrnDllScript(int result, Defaults forward) {
    State().result = result;
    State().forward = forward;
}

// The number of calls; `args` receives printer, driver, port and model ID of the last one, and
// the result is negative when its DatFileName was not NULL.
extern "C" IKW_API int StubPrnDllLastCall(std::u16string* args) {
    for (int i = 0; i < 4; ++i) {
        args[i] = State().args[i];
    }
    return State().datFileNull ? State().calls : -State().calls;
}
