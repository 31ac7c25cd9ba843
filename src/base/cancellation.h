#pragma once

#include <atomic>

#include "base/errors.h"

namespace qm {

// Thrown by a long operation (reading, recognition, masking, the provider request, saving) whose
// cancellation token was set. Its message is the text a front end shows for a stopped run.
class Cancelled : public Error {
public:
    using Error::Error;
};

// One flag shared by a front end and the work it started: the front end sets it, the work
// checks it between (and where it can, inside) its steps. Safe to use from any thread.
class CancellationToken {
public:
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// The messages of a stopped run, by the stage it stopped in.
inline constexpr const char* kReadingCancelled = "読み込みを中止しました";
inline constexpr const char* kGenerationCancelled = "生成を中止しました";

// Whether the token (none: never) is set.
inline bool is_cancelled(const CancellationToken* token) noexcept {
    return token && token->cancelled();
}

// Throws Cancelled(message) when the token is set.
inline void throw_if_cancelled(const CancellationToken* token, const char* message) {
    if (is_cancelled(token))
        throw Cancelled(message);
}

} // namespace qm
