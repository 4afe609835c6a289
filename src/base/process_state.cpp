/*
 * Holds quietMode and lineBuffer and builds output paths: folder "out" with "a.csv" gives
 * "out\a.csv", and an empty folder gives "a.csv".
 */
#include "base/process_state.h"

bool quietMode = false;
char *lineBuffer = nullptr;

std::string RunOptions::outputPath(std::string_view name) const {
    const std::string &folder = outputFolder;
    if (folder.empty()) return std::string(name);
    char last = folder.back();
    std::string path = folder;
    if (last != '\\' && last != '/') path += '\\';
    return path + std::string(name);
}
