/*
 * Holds the language library in a local module context while the exported dialog runs, and passes
 * that dialog's result on to the caller unchanged.
 */
#include "api/CInkOrderDlgCall.h"

#include "api/CExportModules.h"
#include "foundation/CTraceLog.h"
#include "windows/ExpInkOrderDoModal.h"

int CInkOrderDlgCall::DoModal(LPCWSTR resourcePath, const InkOrderExpInfo* info) {
    CTraceLog trace(u"CInkOrderDlgCall::DoModal");
    CExportModules modules;
    if (!modules.LoadResource(resourcePath)) {
        trace.Print(u"Error LoadLibrary(%s)\n", resourcePath != nullptr ? resourcePath : u"(null)");
        return 2;
    }
    return ExpInkOrderDoModal(modules.GetResource(), info);
}
