/*
 * Finds a printer's or port's SNMP community by reading its target from the registry and cutting
 * the community out of that text. A missing key, or a target in another form, leads to the
 * default.
 */
#include "engine/TwTargetCommunity.h"

#include "engine/ChannelEntry.h"
#include "foundation/CRegistryKey.h"
#include "ikw/text.h"

std::string CommunityOfTarget(const std::u16string& target) {
    const std::string text = ikw::ToUtf8(target);
    if (text.rfind("udp:", 0) != 0) {
        return kDefaultCommunity;
    }
    // The address after the community holds no '@'; the community itself may hold one.
    const std::size_t at = text.rfind('@');
    // For "udp:abc@host:161" the '@' is at 7, so 3 characters from position 4 are taken. An '@' at
    // 4 means an empty community.
    if (at == std::string::npos || at <= 4 || at - 4 > kMaxCommunityBytes) {
        return kDefaultCommunity;
    }
    return text.substr(4, at - 4);
}

std::string TwTargetCommunity(int nameKind, LPCWSTR name) {
    if (name == nullptr || *name == 0 || std::u16string_view(name).find(u'\\') != std::u16string_view::npos) {
        return kDefaultCommunity;
    }
    const std::u16string path = std::u16string(u"SOFTWARE\\Inkwatch\\TwoWay\\") +
                                (nameKind == TW_NAME_PRINTER ? u"Printers\\" : u"Ports\\") + name;
    const CRegistryKey key(HKEY_LOCAL_MACHINE, path.c_str(), FALSE);
    if (!key.IsOpen()) {
        return kDefaultCommunity;
    }
    return CommunityOfTarget(key.QueryString(u"Target", u""));
}
