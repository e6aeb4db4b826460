// SPDX-License-Identifier: MIT
#pragma once
// Where the benchmarks put the files they make: one folder of this process's own (mkdtemp, mode
// 0700) in the temporary folder, removed with everything in it when the program ends. A fixed or
// guessable name in a temporary folder every user may write to could be taken first by another
// user's file or link, which a benchmark would then write through or read.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pw::bench {

inline const std::filesystem::path& BenchFolder() {
    static const struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "pictowatch-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("cannot make a folder for the benchmark's files");
            path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}

// The file `name` in BenchFolder().
inline std::string BenchPath(const std::string& name) { return (BenchFolder() / name).string(); }

}  // namespace pw::bench
