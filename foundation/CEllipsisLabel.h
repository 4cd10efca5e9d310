// A static text shortened with "..." to fit its client width.
#pragma once

#include "foundation/CWindowBase.h"

class CEllipsisLabel : public CWindowBase {
public:
    CEllipsisLabel() = default;

    // Shows the longest prefix of the text that fits followed by "...", the text itself when it
    // fits, or "..." alone when not even one character does.
    void SetText(LPCWSTR text);
};
