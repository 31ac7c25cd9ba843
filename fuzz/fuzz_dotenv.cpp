// .env parsing on arbitrary bytes: it cannot fail, every name it gives is a valid variable
// name, and no name appears twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "settings/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto variables =
        qm::parse_dotenv(std::string_view(reinterpret_cast<const char*>(data), size));
    std::set<std::string> names;
    for (const auto& [name, value] : variables) {
        QM_FUZZ_CHECK(!name.empty());
        QM_FUZZ_CHECK(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                             "0123456789_") == std::string::npos);
        QM_FUZZ_CHECK(!(name[0] >= '0' && name[0] <= '9'));
        QM_FUZZ_CHECK(names.insert(name).second);
    }
    return 0;
}
