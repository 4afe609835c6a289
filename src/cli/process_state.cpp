/*
 * Holds the process-wide switch values and read buffer, and places names in the output folder.
 */
#include "cli/process_state.h"

bool quietMode = false;
unsigned codePageOption = 0;
char *lineBuffer = nullptr;
std::string outputFolder;

std::string outputPath(std::string_view name) {
    if (outputFolder.empty()) return std::string(name);
    char last = outputFolder.back();
    std::string path = outputFolder;
    if (last != '\\' && last != '/') path += '\\';
    return path + std::string(name);
}
