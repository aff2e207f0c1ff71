#include "publish/file/output_folder.h"

std::string output_folder_in_use(std::string_view entry, std::string_view home) {
    if (entry == "~")
        return std::string(home);
    if (entry.substr(0, 2) != "~/")
        return std::string(entry);
    std::string folder(home);
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    folder += entry.substr(1);
    return folder;
}
