// ikwrc <script.rc> -o <out.cpp> [-d <depfile>] [-I dir]... : compiles a resource script into C++
// data, and names the files it read for the build.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "RcCompiler.h"

namespace {

constexpr char kUsage[] = "usage: ikwrc <script.rc> -o <out.cpp> [-d <depfile>] [-I dir]...\n";

int Usage() {
    std::cerr << kUsage;
    return 2;
}

int Help() {
    std::cout << kUsage
              << "Compiles a resource script into the C++ source of a module's resource table.\n"
                 "  -o <out.cpp>   the C++ source to write\n"
                 "  -d <depfile>   also writes the files the script read, as a Makefile rule for <out.cpp>\n"
                 "  -I dir         a folder to look for included headers in (more than one may be given)\n"
                 "  --help         this text\n"
                 "Exit code 1 for a script that does not compile (its file and line are named), 2 for bad\n"
                 "arguments.\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Help is looked for in a pass of its own, so it wins even when other arguments are wrong or
    // missing.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            return Help();
        }
    }
    ikw::rc::LexerOptions options;
    std::string input;
    std::string output;
    std::string depfile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails this test and the ones below, since it
        // starts with a dash, and so ends in Usage.
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "-d" && i + 1 < argc) {
            depfile = argv[++i];
        } else if (arg == "-I" && i + 1 < argc) {
            // Both spellings are accepted, "-I dir" here and "-Idir" below. The folders keep their
            // order from the command line.
            options.includeDirs.emplace_back(argv[++i]);
        } else if (arg.rfind("-I", 0) == 0 && arg.size() > 2) {
            // The length test keeps a bare -I at the end from adding an empty folder name.
            options.includeDirs.push_back(arg.substr(2));
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            // Only the first plain argument is the script; a second one falls through to Usage.
            input = arg;
        } else {
            return Usage();
        }
    }
    if (input.empty() || output.empty()) {
        return Usage();
    }
    ikw::rc::RcCompiler compiler(options);
    if (!compiler.CompileFile(input)) {
        std::cerr << compiler.Error() << "\n";
        return 1;
    }
    // The text goes to a neighbouring file first, so a failure to write it leaves an existing
    // output as it was.
    const std::string tmp = output + ".tmp";
    {
        // The enclosing block matters: the stream is flushed and closed at its end, before the
        // file is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << compiler.EmitCpp(input);
        if (!out) {
            std::cerr << output << ": error: cannot write\n";
            return 1;
        }
    }
    std::rename(tmp.c_str(), output.c_str());
    if (!depfile.empty()) {
        std::ofstream dep(depfile, std::ios::trunc);
        auto escaped = [](const std::string& path) {
            std::string e;
            for (char c : path) {
                if (c == ' ' || c == '#' || c == '$') {
                    e.push_back(c == '$' ? '$' : '\\');
                }
                e.push_back(c);
            }
            return e;
        };
        dep << escaped(output) << ":";
        for (const std::string& file : compiler.InputFiles()) {
            dep << " \\\n  " << escaped(file);
        }
        dep << "\n";
    }
    return 0;
}
