/*
 * Reads the system time as local date fields or as whole seconds, and formats such fields for file
 * names.
 */
#include "base/clock.h"

#include <ctime>

namespace qm {

std::tm SystemClock::local_time() const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    // Fills the caller's own struct, where std::localtime would return one shared between threads.
    localtime_r(&now, &local);
#endif
    return local;
}

std::int64_t SystemClock::unix_seconds() const {
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string file_timestamp(const std::tm& local) {
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d_%H%M%S", &local);
    return std::string(buffer, length);
}

} // namespace qm
