// What tests see of message boxes: the record of every box and the answers to give.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace ikw {

struct MessageBoxRecord {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    int answer = 0;
};

// The next box answers `answer` (queued in order; when the queue is empty a box answers its
// default button: IDOK, IDYES, IDABORT or IDRETRY, moved by MB_DEFBUTTON2/3).
IKW_API void QueueMessageBoxAnswer(int answer);
IKW_API std::vector<MessageBoxRecord> MessageBoxRecords();
IKW_API void ClearMessageBoxRecords();

// A presenter (the window system, when there is a screen) shows the box and answers it; it
// returns 0 to leave the answer to the script. The record is kept either way.
using MessageBoxPresenter = int (*)(const MessageBoxRecord& box);
IKW_API void SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace ikw
