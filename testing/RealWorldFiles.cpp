#include "RealWorldFiles.h"

namespace kvtest {

std::string RealWorldFile(const std::string& name) {
    return std::string(KV_REALWORLD_DATA) + "/" + name;
}

} // namespace kvtest
