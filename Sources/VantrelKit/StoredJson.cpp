/*
 * Turns reels and their parts into JSON and back. Writing runs from encodeReel through the to_json
 * hooks, which the JSON library finds by argument type; reading runs from decodeReel through
 * parseStored, which limits size and nesting before it parses, to the from_json hooks. The hooks
 * check types and ranges before they fetch a value and throw StoredFormError when one does not
 * fit. decodeReel turns that into an empty result and a reason, while encodeReel lets it reach the
 * caller.
 */
#include <VantrelKit/StoredJson.h>

#include <cmath>
#include <string>

namespace VantrelKit {

namespace {

using nlohmann::json;

// Integers beyond this read back inexactly in many JSON readers, and leave no headroom for time sums.
constexpr std::int64_t largestStoredInteger = (std::int64_t{1} << 53) - 1;

// Builds messages such as "at": missing, with the key in quotes. Being [[noreturn]], it lets
// integerValue end without a return statement.
[[noreturn]] void fail(std::string_view key, std::string_view what) {
    throw StoredFormError("\"" + std::string(key) + "\": " + std::string(what));
}

// The reference points into `object` and is good only while that value lives. A key holding null
// counts as present here and fails at the caller's type check.
const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end())
        fail(key, "missing");
    return *it;
}

// An explicit null counts as absent, so callers treat it like a missing key.
const json* optional(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void requireObject(const json& j, std::string_view what) {
    if (!j.is_object())
        throw StoredFormError(std::string(what) + ": expected an object");
}

// The library keeps a parsed non-negative integer as unsigned, a negative one as signed, and a
// number with a fraction or exponent as a double, so each is checked in its own type before the
// cast. The unsigned test must come first: is_number_integer() is true for unsigned values too,
// and 2^63 fetched as signed would turn negative.
std::int64_t integerValue(const json& j, std::string_view key) {
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(largestStoredInteger))
            fail(key, "integer out of range");
        return static_cast<std::int64_t>(v);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v > largestStoredInteger || v < -largestStoredInteger)
            fail(key, "integer out of range");
        return v;
    }
    if (j.is_number_float()) {
        // A whole number written with a fraction part (1.0) is still that integer.
        const double v = j.get<double>();
        // 1.5 fails because trunc gives 1. An infinity equals its own truncation, so it needs the
        // separate isfinite test.
        if (!std::isfinite(v) || v != std::trunc(v))
            fail(key, "expected an integer");
        // This must come before the cast, because converting a double that does not fit the
        // integer type is undefined behaviour. The limit itself is exact as a double.
        if (std::fabs(v) > static_cast<double>(largestStoredInteger))
            fail(key, "integer out of range");
        return static_cast<std::int64_t>(v);
    }
    fail(key, "expected an integer");
}

std::int64_t integerAt(const json& object, const char* key) {
    return integerValue(required(object, key), key);
}

bool boolAt(const json& object, const char* key) {
    const json& j = required(object, key);
    if (!j.is_boolean())
        fail(key, "expected true or false");
    return j.get<bool>();
}

// Returns the string held inside `j` without copying it, so the result must not outlive `j`.
const std::string& stringValue(const json& j, std::string_view key) {
    if (!j.is_string())
        fail(key, "expected a string");
    return j.get_ref<const std::string&>();
}

const json& arrayAt(const json& object, const char* key) {
    const json& j = required(object, key);
    if (!j.is_array())
        fail(key, "expected an array");
    return j;
}

Uuid uuidValue(const json& j, std::string_view key) {
    const auto id = Uuid::fromString(stringValue(j, key));
    if (!id)
        fail(key, "not a UUID");
    return *id;
}

// Applies integerValue's bounds on the way out, so an integer that reading would refuse is not
// written.
void requireWritable(std::int64_t v, std::string_view key) {
    if (v > largestStoredInteger || v < -largestStoredInteger)
        fail(key, "integer out of range");
}

// Strict UTF-8: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view s) noexcept {
    // Each pass takes one character. The lead byte tells how many continuation bytes follow, which
    // of its own bits belong to the code point, and the least code point allowed at that length.
    // That last value catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // The remaining size includes the lead byte, so it must exceed `extra`; this keeps s[i +
        // k] below in bounds.
        if (s.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six low bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(base64Alphabet[(v >> 18) & 63]);
        out.push_back(base64Alphabet[(v >> 12) & 63]);
        out.push_back(base64Alphabet[(v >> 6) & 63]);
        out.push_back(base64Alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left over, and the missing low bits count as zero. The byte 4D
        // becomes "TQ==", and the bytes 4D 61 become "TWE=".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            v |= std::uint32_t{bytes[i + 1]} << 8;
        out.push_back(base64Alphabet[(v >> 18) & 63]);
        out.push_back(base64Alphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? base64Alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The inverse of base64Alphabet. '=' gives -1 like other foreign characters, which is how
// misplaced padding is refused.
int base64Value(char c) noexcept {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard alphabet, padding required, no whitespace.
std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding counts as six zero bits, and only at the end of the last group; at most two
            // characters qualify, so "====" is still refused at its first character.
            const bool pad = last && k >= 4 - padding;
            const int d = pad ? 0 : base64Value(text[i + k]);
            if (d < 0)
                return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        // Each padding character means one byte fewer: "TQ==" yields one byte and "TWE=" yields
        // two.
        if (!last || padding < 2)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (!last || padding < 1)
            out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

} // namespace

void to_json(json& j, const Uuid& value) {
    j = value.toString();
}

// A hook is not told which key it is reading, so the message says "id". The hooks below call
// uuidValue themselves to name the right key.
void from_json(const json& j, Uuid& value) {
    value = uuidValue(j, "id");
}

void to_json(json& j, const Media& value) {
    // Checked here so that the message names the key; dump() would refuse such text too, but only
    // after the whole tree was built.
    if (!isValidUtf8(value.path))
        fail("path", "not valid UTF-8");
    // Matches the check made on reading, so a path that could not be read back is not written.
    if (value.path.find('\0') != std::string::npos)
        fail("path", "holds a NUL character");
    j = json::object();
    j["id"] = value.id;
    j["path"] = value.path;
    if (value.bookmark)
        j["bookmark"] = base64Encode(*value.bookmark);
}

void from_json(const json& j, Media& value) {
    requireObject(j, "media");
    // Filled as a local and moved out at the end, so a throw midway leaves `value` as it was. The
    // other struct hooks do the same.
    Media m;
    m.id = uuidValue(required(j, "id"), "id");
    m.path = stringValue(required(j, "path"), "path");
    // The system would open the path cut at the NUL: another file.
    if (m.path.find('\0') != std::string::npos)
        fail("path", "holds a NUL character");
    if (const json* b = optional(j, "bookmark")) {
        auto bytes = base64Decode(stringValue(*b, "bookmark"));
        if (!bytes)
            fail("bookmark", "not Base64");
        m.bookmark = std::move(*bytes);
    }
    value = std::move(m);
}

void to_json(json& j, const Piece& value) {
    requireWritable(value.sourceStart, "sourceStart");
    requireWritable(value.sourceDuration, "sourceDuration");
    requireWritable(value.timelineDuration, "timelineDuration");
    j = json{{"id", value.id},
             {"media", value.media},
             {"sourceStart", value.sourceStart},
             {"sourceDuration", value.sourceDuration},
             {"timelineDuration", value.timelineDuration}};
}

// Only the type and size of the integers are checked. Zero and negative durations pass, and so
// does a media id that matches no entry in the reel's media.
void from_json(const json& j, Piece& value) {
    requireObject(j, "piece");
    Piece p;
    p.id = uuidValue(required(j, "id"), "id");
    p.media = uuidValue(required(j, "media"), "media");
    p.sourceStart = integerAt(j, "sourceStart");
    p.sourceDuration = integerAt(j, "sourceDuration");
    p.timelineDuration = integerAt(j, "timelineDuration");
    value = p;
}

void to_json(json& j, const Mark& value) {
    if (!isValidUtf8(value.name))
        fail("name", "not valid UTF-8");
    requireWritable(value.at, "at");
    j = json{{"id", value.id}, {"at", value.at}, {"name", value.name}};
}

void from_json(const json& j, Mark& value) {
    requireObject(j, "mark");
    Mark m;
    m.id = uuidValue(required(j, "id"), "id");
    m.at = integerAt(j, "at");
    m.name = stringValue(required(j, "name"), "name");
    value = std::move(m);
}

void to_json(json& j, const Selection& value) {
    requireWritable(value.start, "start");
    requireWritable(value.end, "end");
    j = json{{"start", value.start}, {"end", value.end}};
}

void from_json(const json& j, Selection& value) {
    requireObject(j, "selection");
    // Braced initialisers are evaluated left to right, so when both keys are bad the message is
    // about "start".
    value = Selection{integerAt(j, "start"), integerAt(j, "end")};
}

// The vectors are converted element by element through the hooks above. The object is built in
// `out` and moved at the end, so `j` is unchanged if an element throws.
void to_json(json& j, const Reel& value) {
    requireWritable(value.playhead, "playhead");
    requireWritable(value.quarterTurns, "quarterTurns");
    json out = json::object();
    out["media"] = value.media;
    out["pieces"] = value.pieces;
    out["marks"] = value.marks;
    if (value.selection)
        out["selection"] = *value.selection;
    out["playhead"] = value.playhead;
    out["quarterTurns"] = value.quarterTurns;
    out["flipHorizontal"] = value.flipHorizontal;
    out["flipVertical"] = value.flipVertical;
    out["loop"] = value.loop;
    out["playSelectionOnly"] = value.playSelectionOnly;
    out["videoEnabled"] = value.videoEnabled;
    out["audioEnabled"] = value.audioEnabled;
    j = std::move(out);
}

// One bad element fails the whole reel. "selection" is the one key here that may be missing or
// null; keys that are not asked for are ignored.
void from_json(const json& j, Reel& value) {
    requireObject(j, "reel");
    Reel r;
    for (const json& m : arrayAt(j, "media"))
        r.media.push_back(m.get<Media>());
    for (const json& p : arrayAt(j, "pieces"))
        r.pieces.push_back(p.get<Piece>());
    for (const json& m : arrayAt(j, "marks"))
        r.marks.push_back(m.get<Mark>());
    if (const json* s = optional(j, "selection"))
        r.selection = s->get<Selection>();
    r.playhead = integerAt(j, "playhead");
    r.quarterTurns = integerAt(j, "quarterTurns");
    r.flipHorizontal = boolAt(j, "flipHorizontal");
    r.flipVertical = boolAt(j, "flipVertical");
    r.loop = boolAt(j, "loop");
    r.playSelectionOnly = boolAt(j, "playSelectionOnly");
    r.videoEnabled = boolAt(j, "videoEnabled");
    r.audioEnabled = boolAt(j, "audioEnabled");
    value = std::move(r);
}

void to_json(json& j, const Readout& value) {
    j = rawValue(value);
}

void from_json(const json& j, Readout& value) {
    const auto r = readoutFromRawValue(integerValue(j, "readout"));
    if (!r)
        fail("readout", "not a readout style");
    value = *r;
}

nlohmann::json parseStored(std::string_view text, int deepest, const std::function<bool()>& stopped) {
    if (text.size() > largestStoredText)
        throw StoredFormError("the text is larger than 64 MiB");
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Brackets inside a string are text, not nesting. A backslash skips the character after
        // it, so an escaped quote does not end the string.
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With the default limit of 8, the ninth bracket open at once is refused.
            if (++depth > deepest)
                throw StoredFormError("the text nests deeper than a project does");
        } else if (c == ']' || c == '}') {
            // Surplus or mismatched closing brackets are not judged here; the parser stops at
            // them.
            --depth;
        }
    }
    try {
        if (!stopped)
            return json::parse(text.begin(), text.end());
        // `stopped` is asked once in every 4096 parse events, so a small text may finish without
        // asking. Returning true keeps the value just parsed. The exception thrown here passes the
        // handlers below, which catch only the library's parse errors and memory failure.
        std::size_t events = 0;
        return json::parse(text.begin(), text.end(), [&](int, json::parse_event_t, json&) {
            if (++events % 4096 == 0 && stopped())
                throw StoredFormError("the text was no longer wanted");
            return true;
        });
    } catch (const json::parse_error& e) {
        // The library counts bytes from 1 and reports an unexpected end as one past the last. For
        // a text of 10 characters, 11 means it was cut short, while 4 means the fourth character
        // is wrong.
        throw StoredFormError(e.byte > text.size() || text.empty()
                                  ? "the text ends before it is complete"
                                  : "the text is damaged at character " + std::to_string(e.byte));
    } catch (const std::bad_alloc&) {
        throw StoredFormError("there is not enough memory to read the text");
    }
}

// A negative indent gives the compact form on one line. StoredFormError from the hooks passes
// straight through; the library's own exceptions are converted to it.
std::string encodeReel(const Reel& reel, int indent) {
    try {
        return json(reel).dump(indent);
    } catch (const json::exception& e) {
        throw StoredFormError(e.what());
    }
}

// On success `error` is left as it was, so callers must judge by the result and not by the text in
// `error`.
std::optional<Reel> decodeReel(std::string_view text, std::string* error) noexcept {
    std::string reason;
    // Reasons in words: the library's own texts mean nothing to a user.
    try {
        return parseStored(text).get<Reel>();
    } catch (const StoredFormError& e) {
        // Copying the message can itself run out of memory, and an exception leaving a noexcept
        // function ends the program. The reason then stays empty.
        try {
            reason = e.what();
        } catch (...) {
        }
    } catch (const json::exception&) {
        reason = "a value has the wrong type";
    } catch (const std::bad_alloc&) {
        reason = "there is not enough memory to read the text";
    } catch (...) {
        reason = "the text could not be read";
    }
    // Swapping hands the text over without allocating, so it cannot throw here.
    if (error)
        error->swap(reason);
    return std::nullopt;
}

} // namespace VantrelKit
