#include "publish/secret_file.h"
#include "text/operator_text.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

SecretRead read_secret(const std::string& password_file, const char* environment_variable,
                       const std::string& what) {
    SecretRead result;
    if (password_file.empty()) {
        if (const char* from_environment = std::getenv(environment_variable))
            result.password = std::string(from_environment);
        return result;
    }
    std::ifstream file(password_file, std::ios::binary);
    if (!file) {
        result.warning = korvane_text("SecretFile", "无法读取") + what +
                         korvane_text("SecretFile", "密码文件: ") + password_file;
        return result;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    std::string password = bytes.str();
    // Editors and `echo` end the file with a line break that is not part of the password.
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    result.password = std::move(password);
    struct stat info {};
    if (::stat(password_file.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        result.warning =
            what +
            korvane_text("SecretFile",
                         "密码文件可被其他用户读取，请设为仅所有者可读 (chmod 600): ") +
            password_file;
    return result;
}
