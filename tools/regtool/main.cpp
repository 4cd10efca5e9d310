// regtool [--root DIR] [--create] import FILE...
// regtool [--root DIR] export KEY [FILE] [--utf8]
// regtool --help
// Imports .reg files into the machine root's registry (each file all or nothing) or writes a key
// with its subkeys as .reg text (to standard output without FILE).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RegTool.h"
#include "ikw/root.h"
#include "ikw/text.h"

namespace {

// Runs one registry import or export from the command line. main takes the options off the front
// of the argument list, sets the machine root, has MachineRootReady check its folder and only then
// carries out the command. Bad arguments give 2, and a failed root check, import or export gives
// 1. Messages about failures go to stderr, so exported text on standard output is not mixed with
// them.
constexpr char kUsage[] = "usage: regtool [--root DIR] [--create] import FILE...\n"
                          "       regtool [--root DIR] export KEY [FILE] [--utf8]\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("  --root DIR      the machine root whose registry is used (default: IKW_ROOT)\n"
               "  --create        makes the machine root when it does not exist (else refused)\n"
               "  import FILE...  imports .reg files (REGEDIT4 or version 5.00), each one all or nothing\n"
               "  export KEY      writes the key with its subkeys as version 5.00 .reg text, to FILE or\n"
               "                  standard output; in UTF-16LE, or in UTF-8 with --utf8\n"
               "  --help          this text\n"
               "Exit code 0 on success, 1 when a file or key cannot be read (its line or error is named),\n"
               "2 for bad arguments.\n",
               stdout);
    std::printf("The machine root: %s\n", ikw::RootDirForPeople().c_str());
    return 0;
}

// A root that does not exist is most often a mistyped one: it is made only when asked for, so a
// registry never lands quietly in a folder nobody meant.
bool MachineRootReady(bool create) {
    const std::filesystem::path root = ikw::RootDir();
    std::error_code ec;
    // The error_code overloads return false when the query fails, where the plain ones would
    // throw.
    if (std::filesystem::is_directory(root, ec)) {
        return true;
    }
    // Something exists here but is not a folder, so --create could not help.
    if (std::filesystem::exists(root, ec)) {
        std::fprintf(stderr, "regtool: the machine root %s is not a folder\n",
                     ikw::RootDirForPeople().c_str());
        return false;
    }
    if (!create) {
        std::fprintf(stderr, "regtool: the machine root %s does not exist (give --create to make it)\n",
                     ikw::RootDirForPeople().c_str());
        return false;
    }
    // create_directories also returns false when the folder is already there, for instance made by
    // another process meanwhile; only a set error code means failure.
    if (!std::filesystem::create_directories(root, ec) && ec) {
        std::fprintf(stderr, "regtool: cannot make the machine root %s: %s\n", root.c_str(),
                     ec.message().c_str());
        return false;
    }
    std::fprintf(stderr, "regtool: made the machine root %s\n", root.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is looked for among all arguments before any option takes effect, so "import x.reg
    // --help" imports nothing.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return Help();
        }
    }
    bool create = false;
    // Options count only before the command, in either order; each is erased, so args[0] is the
    // next one to read and finally the command.
    while (!args.empty() && (args[0] == "--root" || args[0] == "--create")) {
        if (args[0] == "--create") {
            create = true;
            args.erase(args.begin());
        } else if (args.size() >= 2) {
            ikw::SetRootDir(args[1]);
            args.erase(args.begin(), args.begin() + 2);
        } else {
            return Usage();
        }
    }
    // Both commands need at least one argument. Testing this before MachineRootReady keeps an
    // incomplete command line from creating a folder.
    if (args.size() < 2) {
        return Usage();
    }
    if (!MachineRootReady(create)) {
        return 1;
    }
    if (args[0] == "import") {
        for (std::size_t i = 1; i < args.size(); ++i) {
            ikw::regtool::RegError error;
            const LONG e = ikw::regtool::ImportFile(args[i], &error);
            // Stops at the first file that fails; the files before it stay imported, as each one
            // is its own transaction. The line shown is 0 when the failure belongs to no line.
            if (e != ERROR_SUCCESS) {
                std::fprintf(stderr, "%s:%d: %s\n", args[i].c_str(), error.line, error.message.c_str());
                return 1;
            }
        }
        return 0;
    }
    if (args[0] == "export") {
        bool utf8 = false;
        std::vector<std::string> rest;
        // --utf8 may stand anywhere after "export", before or after the key and file.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--utf8") {
                utf8 = true;
            } else {
                rest.push_back(args[i]);
            }
        }
        if (rest.empty() || rest.size() > 2) {
            return Usage();
        }
        std::string text;
        const LONG e =
            ikw::regtool::ExportKey(ikw::FromUtf8(rest[0]), text,
                                    utf8 ? ikw::regtool::Encoding::Utf8 : ikw::regtool::Encoding::Utf16);
        if (e != ERROR_SUCCESS) {
            std::fprintf(stderr, "%s: error %d\n", rest[0].c_str(), static_cast<int>(e));
            return 1;
        }
        if (rest.size() == 2) {
            // Opened only after the export succeeded, so a missing key does not truncate an
            // existing file. Binary mode keeps newline translation out of the UTF-16 bytes.
            std::ofstream out(rest[1], std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            return out ? 0 : 1;
        }
        // Written by length, because UTF-16 text contains zero bytes at which fputs would stop.
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    return Usage();
}
