// ikwrc <script.rc> -o <out.cpp> [-I dir]... : compiles a resource script into C++ data.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "RcCompiler.h"

int main(int argc, char** argv) {
    ikw::rc::LexerOptions options;
    std::string input;
    std::string output;
    std::string depfile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "-d" && i + 1 < argc) {
            depfile = argv[++i];
        } else if (arg == "-I" && i + 1 < argc) {
            options.includeDirs.emplace_back(argv[++i]);
        } else if (arg.rfind("-I", 0) == 0 && arg.size() > 2) {
            options.includeDirs.push_back(arg.substr(2));
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            std::cerr << "usage: ikwrc <script.rc> -o <out.cpp> [-I dir]...\n";
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::cerr << "usage: ikwrc <script.rc> -o <out.cpp> [-I dir]...\n";
        return 2;
    }
    ikw::rc::RcCompiler compiler(options);
    if (!compiler.CompileFile(input)) {
        std::cerr << compiler.Error() << "\n";
        return 1;
    }
    const std::string tmp = output + ".tmp";
    {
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
