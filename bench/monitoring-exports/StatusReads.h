// The two status calls of a poll (the size, then the bytes) on a channel of their own to a
// printer, through the two-way substitute the poll uses: what a poll spends in the library.
#pragma once

#include <dlfcn.h>

#include <string>

#include "twapi/TwApi.h"

class StatusReads {
public:
    explicit StatusReads(const std::string& library, const std::string& printer = "NORVA Quillon Q7",
                         DWORD channel = 0x10000005) {
        m_module = ::dlopen(library.c_str(), RTLD_NOW);
        const auto open = m_module
                              ? reinterpret_cast<decltype(&TWOpenChannel)>(::dlsym(m_module, "TWOpenChannel"))
                              : nullptr;
        m_status =
            m_module ? reinterpret_cast<decltype(&TWGetStatus)>(::dlsym(m_module, "TWGetStatus")) : nullptr;
        m_channel = open != nullptr ? open(1, printer.c_str(), channel) : -1;
    }
    bool Ok() const { return m_status != nullptr && m_channel >= 0; }
    bool ReadTwice() const {
        int size = 0;
        char buffer[1024];
        return m_status(m_channel, nullptr, &size) == TW_SIZE_RETURNED &&
               m_status(m_channel, buffer, &size) > 0;
    }

private:
    void* m_module{nullptr};
    decltype(&TWGetStatus) m_status{nullptr};
    int m_channel{-1};
};
