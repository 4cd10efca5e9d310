// The ordinal table of the monitoring library, so that callers that bind by ordinal find the
// same functions as by name. Exports that are not built yet are listed and answer "not found".
#include "api/IkwMon01.h"
#include "win/module.h"

#define IKWMON_ORDINAL_ROW(ordinal, name) {ordinal, #name},
extern "C" IKW_API const IkwOrdinalEntry IkwOrdinalTable[] = {IKWMON_EXPORTS(IKWMON_ORDINAL_ROW){0, nullptr}};
#undef IKWMON_ORDINAL_ROW
