// Profile files come from driver packages: any bytes must parse, answer every query within its
// buffer, and survive a write and a re-read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ikw/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ikw::ProfileDocument doc = ikw::ProfileDocument::Parse(bytes);
    const auto names = doc.SectionNames();
    std::u16string value;
    for (const auto& name : names) {
        for (const auto& [key, raw] : doc.Entries(name)) {
            if (!doc.Find(name, key, value)) {
                __builtin_trap();
            }
        }
    }
    doc.Set(u"Fuzz", u"Key", u"Value");
    if (!names.empty()) {
        doc.DeleteKey(names.front(), u"Key");
        doc.Set(names.back(), u"Added", u"1");
    }
    const ikw::ProfileDocument again = ikw::ProfileDocument::Parse(doc.Serialize());
    if (!again.Find(u"Fuzz", u"Key", value)) {
        __builtin_trap();
    }
    return 0;
}
