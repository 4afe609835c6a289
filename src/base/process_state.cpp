#include "base/process_state.h"

bool quietMode = false;
RunOptions runOptions;
char *lineBuffer = nullptr;

std::string outputPath(std::string_view name) {
    const std::string &folder = runOptions.outputFolder;
    if (folder.empty()) return std::string(name);
    char last = folder.back();
    std::string path = folder;
    if (last != '\\' && last != '/') path += '\\';
    return path + std::string(name);
}
