#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qm {

// The system clock behind an interface, so tests can set the time. local_time() is the local
// date and time (time stamps in file names); unix_seconds() the Unix time in seconds (record
// keys). Implementations are safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::tm local_time() const = 0;
    virtual std::int64_t unix_seconds() const = 0;
};

// The real clock.
class SystemClock : public Clock {
public:
    std::tm local_time() const override;
    std::int64_t unix_seconds() const override;
};

// The local date and time as file names carry it: "YYYYmmdd_HHMMSS" (result files, the backup
// of an unreadable settings file).
std::string file_timestamp(const std::tm& local);

} // namespace qm
