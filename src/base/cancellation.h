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

} // namespace qm
