// The system's texts of the error codes the system's programs show to the user.
#include <string_view>

#include "ikw/machine.h"
#include "win/error.h"

namespace {

// The texts carry no line end: FormatMessageW adds CR LF itself, so a text added here must not
// bring its own.
struct SystemText {
    DWORD code;
    std::u16string_view english;
    std::u16string_view russian;
};

constexpr SystemText kTexts[] = {
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.",
     u"Не удается найти указанный файл."},
    {ERROR_ACCESS_DENIED, u"Access is denied.", u"Отказано в доступе."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.", u"Неверный дескриптор."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command.",
     u"Недостаточно памяти для обработки команды."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.", u"Параметр задан неверно."},
    {ERROR_BADDB, u"The configuration registry database is corrupt.",
     u"База данных реестра конфигурации повреждена."},
    {ERROR_CANTOPEN, u"The configuration registry key could not be opened.",
     u"Не удается открыть раздел реестра конфигурации."},
    {ERROR_CANTREAD, u"The configuration registry key could not be read.",
     u"Не удается прочитать раздел реестра конфигурации."},
    {ERROR_CANTWRITE, u"The configuration registry key could not be written.",
     u"Не удается записать раздел реестра конфигурации."},
    {ERROR_KEY_DELETED, u"Illegal operation attempted on a registry key that has been marked for deletion.",
     u"Недопустимая операция с разделом реестра, отмеченным для удаления."},
};

// The low ten bits of a language id, its primary language: 0x0409 and 0x0809 both give 0x09.
constexpr DWORD kEnglish = 0x09;
constexpr DWORD kRussian = 0x19;

} // namespace

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, void*) {
    // Only system messages into the caller's own buffer are served. Any flag besides these two is
    // refused, so lpBuffer is written to as plain storage, not as a place for a pointer.
    if ((dwFlags & ~(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS)) != 0 ||
        (dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD language = (dwLanguageId != 0 ? dwLanguageId : ikw::UserLanguage()) & 0x3FF;
    // Only a language the caller names can fail here. With dwLanguageId 0, a user language that is
    // neither of the two goes on and gets the English text below.
    if (dwLanguageId != 0 && language != kEnglish && language != kRussian) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    for (const SystemText& text : kTexts) {
        if (text.code != dwMessageId) {
            continue;
        }
        const std::u16string_view chosen = language == kRussian ? text.russian : text.english;
        // The returned length counts CR LF but not the closing zero. "Access is denied." has 17
        // characters, so the call returns 19 and needs an nSize of at least 20; with less, nothing
        // is written.
        const std::size_t length = chosen.size() + 2;
        if (length + 1 > nSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        chosen.copy(lpBuffer, chosen.size());
        lpBuffer[chosen.size()] = u'\r';
        lpBuffer[chosen.size() + 1] = u'\n';
        lpBuffer[length] = 0;
        return static_cast<DWORD>(length);
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}
