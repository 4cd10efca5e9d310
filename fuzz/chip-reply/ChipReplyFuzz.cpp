// The cartridge chip replies and the profile's hex-pair cartridge texts, from any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "windows/CInkInfoDlg.h"
#include "windows/ChipReply.h"

namespace {

// Most inputs would never get past the header: the first byte tells whether to put it in front.
std::vector<char> Reply(const uint8_t* data, size_t size) {
    std::vector<char> reply;
    if ((data[0] & 1) != 0) {
        reply.assign(kChipReplyHeader, kChipReplyHeader + kChipReplyHeaderSize);
    }
    reply.insert(reply.end(), data + 1, data + size);
    return reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x10000) {
        return 0;
    }
    // Exactly as long as the reply, so that any read past its end shows.
    const std::vector<char> reply = Reply(data, size);
    const auto length = static_cast<int>(reply.size());

    InkChipInfo records[4];
    const int index = data[0] >> 6;
    records[index].LOG = u"before";
    const int parsed = CInkInfoDlg::AnalyzeInfomationData(reply.data(), length, records, index);
    FUZZ_CHECK(parsed == 1 || parsed == -1);
    // A reply without the header leaves the record as it was.
    FUZZ_CHECK(records[index].LOG == u"before" || records[index].LOG.size() <= reply.size());
    for (int i = 0; i < 4; ++i) {
        if (i != index) {
            FUZZ_CHECK(records[i].PDY == 0xFF && records[i].IC1 == 0xFFFF && records[i].LOG.empty());
        }
    }
    FUZZ_CHECK(records[index].wReserved2 == 0xFFFF && records[index].bReserved3[0] == 0xFF);

    int first = -7;
    int second = -7;
    const int remain = ParseVornRemainReply(reply.data(), length, &first, &second);
    FUZZ_CHECK(remain >= -1 && remain <= 1);
    FUZZ_CHECK(remain != 1 || (first >= 0 && first <= 0xFFFF && second >= 0 && second <= 0xFFFF));

    std::u16string text;
    for (size_t i = 1; i < size; ++i) {
        text.push_back(static_cast<char16_t>(data[i]));
    }
    const int outSize = 1 + data[0] % 64;
    std::vector<char16_t> out(static_cast<size_t>(outSize) + 1, u'#');
    const BOOL decoded = DecodeHexPairs(text.c_str(), static_cast<int>(text.size()), out.data(), outSize);
    FUZZ_CHECK(out[static_cast<size_t>(outSize)] == u'#');
    FUZZ_CHECK(!decoded || std::char_traits<char16_t>::length(out.data()) < static_cast<size_t>(outSize));
    return 0;
}
