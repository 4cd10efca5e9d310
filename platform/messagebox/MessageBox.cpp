/*
 * Answers message box calls without needing a screen and records each one. Both entry points
 * convert their text to UTF-16 and go through Show, which asks the presenter if one is set, then
 * the queue of prepared answers, then the box's default button. The presenter, answers and records
 * share one mutex-guarded object.
 */
#include "win/messagebox.h"

#include <array>
#include <deque>
#include <mutex>

#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "ikw/text.h"
#include "win/codepage.h"

namespace ikw {
namespace {

struct Boxes {
    std::mutex lock;
    std::deque<int> answers;
    std::vector<MessageBoxRecord> records;
    MessageBoxPresenter presenter = nullptr;
};

Boxes& TheBoxes() {
    // Allocated once and never destroyed, so boxes shown while static objects are being torn down
    // still find it.
    static auto* boxes = new Boxes;
    return *boxes;
}

// The buttons of each box type, in order; the default button picks one.
constexpr std::array<std::array<int, 3>, 6> kButtons = {{
    {IDOK, IDOK, IDOK},
    {IDOK, IDCANCEL, IDCANCEL},
    {IDABORT, IDRETRY, IDIGNORE},
    {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, IDNO},
    {IDRETRY, IDCANCEL, IDCANCEL},
}};

int DefaultAnswer(UINT type) {
    // For MB_YESNO | MB_DEFBUTTON2 the kind is 4 and the button 1, which gives IDNO. A fourth
    // default button falls back to the first, and a type beyond the table answers IDOK.
    const UINT kind = type & MB_TYPEMASK;
    const UINT button = (type & MB_DEFMASK) >> 8;
    return kind < kButtons.size() ? kButtons[kind][button < 3 ? button : 0] : IDOK;
}

std::u16string Widen(LPCSTR text) {
    if (text == nullptr) {
        return {};
    }
    // A length of -1 makes the count include the terminator: "Hi" gives 3, and pop_back removes
    // the extra character. If the conversion fails, the one-character string becomes empty.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(n > 0 ? static_cast<std::size_t>(n) : 1, u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    }
    wide.pop_back();
    return wide;
}

int Show(HWND owner, std::u16string text, std::u16string caption, UINT type) {
    MessageBoxRecord box{owner, std::move(text), std::move(caption), type, 0};
    MessageBoxPresenter presenter = nullptr;
    Boxes& b = TheBoxes();
    {
        std::lock_guard guard(b.lock);
        presenter = b.presenter;
    }
    // Shown outside the lock: a real box runs a message loop that may open another.
    box.answer = presenter != nullptr ? presenter(box) : 0;
    std::lock_guard guard(b.lock);
    // An answer of 0 means that no presenter was set or that it left the choice open. Only then is
    // a queued answer used up.
    if (box.answer == 0) {
        if (!b.answers.empty()) {
            box.answer = b.answers.front();
            b.answers.pop_front();
        } else {
            box.answer = DefaultAnswer(type);
        }
    }
    // Recorded after the answer is known, so a box opened from within the presenter comes before
    // the outer one.
    b.records.push_back(box);
    return box.answer;
}

} // namespace

void QueueMessageBoxAnswer(int answer) {
    std::lock_guard guard(TheBoxes().lock);
    TheBoxes().answers.push_back(answer);
}

std::vector<MessageBoxRecord> MessageBoxRecords() {
    std::lock_guard guard(TheBoxes().lock);
    return TheBoxes().records;
}

void ClearMessageBoxRecords() {
    std::lock_guard guard(TheBoxes().lock);
    // The presenter stays set; only records and unused answers are dropped.
    TheBoxes().records.clear();
    TheBoxes().answers.clear();
}

// The initializer runs at program start and registers the clean-up with the machine reset; the
// variable itself carries no information.
[[maybe_unused]] const bool g_resetBoxes = (AddMachineReset(&ClearMessageBoxRecords), true);

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard guard(TheBoxes().lock);
    TheBoxes().presenter = presenter;
}

} // namespace ikw

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // Windows shows "Error" for a missing caption.
    return ikw::Show(hWnd, std::u16string(ikw::WideView(lpText)),
                     lpCaption != nullptr ? std::u16string(ikw::WideView(lpCaption)) : u"Error", uType);
}

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return ikw::Show(hWnd, ikw::Widen(lpText), lpCaption != nullptr ? ikw::Widen(lpCaption) : u"Error",
                     uType);
}
