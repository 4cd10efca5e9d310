// The layout of a module's compiled resources. tools/rc writes one IkwResourceDirectory per
// module under the exported name IkwResourceTable; the layer's resource functions find it through
// the module's symbol table. Resource bodies use the usual binary forms (dialog templates in the
// extended form, menu templates, string blocks of 16 counted strings, packed DIBs, icon groups,
// version blocks), so code that reads a locked resource sees what it expects.
#pragma once

#include <cstdint>

#define IKW_RESOURCE_MAGIC 0x31524B49u // "IKR1"
#define IKW_RESOURCE_SYMBOL "IkwResourceTable"

struct IkwResourceEntry {
    // An integer type or name has a null text and its number; a named one has the text.
    const char16_t* typeName;
    std::uint16_t typeId;
    const char16_t* name;
    std::uint16_t nameId;
    std::uint16_t language;
    const unsigned char* data;
    std::uint32_t size;
};

struct IkwResourceDirectory {
    std::uint32_t magic;
    std::uint32_t count;
    const IkwResourceEntry* entries;
};
