// The stored form of a reel, read from any bytes: it is refused with a reason or it reads back the same.
#include <VantrelKit/StoredJson.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto reel = VantrelKit::decodeReel(text, &error);
    if (!reel) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    // What was read writes and reads back to the same reel.
    std::string again;
    try {
        again = VantrelKit::encodeReel(*reel);
    } catch (const VantrelKit::StoredFormError&) {
        std::abort();
    }
    if (VantrelKit::decodeReel(again) != reel)
        std::abort();
    return 0;
}
