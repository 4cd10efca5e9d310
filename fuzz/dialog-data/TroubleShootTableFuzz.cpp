// The troubleshooting wizard's step tables, from any bytes: a table that parses is read page by
// page as the wizard shows it, moved through by Back and Next as far as the first byte's bits
// say (1 Next, 0 Back), and never left for a page the table does not hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "windows/CTroubleShootDlg.h"

namespace {

// The wizard without its window: the pages are read, shown into controls that are not there and
// moved through as the buttons would.
class Wizard : public CTroubleShootDlg {
public:
    Wizard() : CTroubleShootDlg(nullptr) {}
    void Walk(const BYTE* rows, int count, std::uint8_t moves) {
        m_pRows = rows;
        m_nPageCount = count;
        m_nPage = 0;
        ShowPage();
        for (int i = 0; i < 8; ++i) {
            MovePage((moves >> i) & 1 ? 1 : -1);
            FUZZ_CHECK(m_nPage >= 0 && m_nPage < count);
            const TroubleShootPage page = GetPage(m_nPage);
            (void)page;
        }
        m_Picture.Stop();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x20000) {
        return 0;
    }
    // Exactly as long as the table, so that any read past its end shows.
    const std::vector<BYTE> table(data + 1, data + size);
    int count = -1;
    const BYTE* rows = nullptr;
    std::u16string title = u"before";
    if (!CTroubleShootDlg::ParseTable(table.data(), table.size(), &count, &rows, &title)) {
        FUZZ_CHECK(count == -1 && rows == nullptr && title == u"before");
        return 0;
    }
    FUZZ_CHECK(count >= 1 && rows == table.data() + 2);
    FUZZ_CHECK(2 + static_cast<size_t>(count) * 8 <= table.size());
    FUZZ_CHECK(title.size() <= table.size() - 2 - static_cast<size_t>(count) * 8);
    Wizard wizard;
    wizard.Walk(rows, count, data[0]);
    return 0;
}
