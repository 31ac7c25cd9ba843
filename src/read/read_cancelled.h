#pragma once

#include "base/errors.h"

namespace qm {

// Thrown by a long reading operation whose cancellation flag was set. Its message is the text
// a front end shows for a stopped run.
class ReadCancelled : public Error {
public:
    ReadCancelled()
        : Error("読み込みを中止しました") {}
};

} // namespace qm
