// nlohmann-json hooks for the stored form of a reel, for files that hold a reel among other keys.
// from_json throws StoredFormError; to_json throws it for a path or name that is not valid UTF-8.
#pragma once

#include <VantrelKit/VantrelKit.h>

#include <nlohmann/json.hpp>

#include <functional>

namespace VantrelKit {

// The largest stored text read, and how deep a stored file may nest: a reel nests three deep and a file that
// holds one a level more; the rest is room for keys that later versions add.
inline constexpr std::size_t largestStoredText = std::size_t{64} << 20;
inline constexpr int deepestStoredNesting = 8;

// Parses a stored text after checking its size and its nesting in one pass that needs no memory, so a
// hostile file is refused before the parser builds anything. Throws StoredFormError whose text says in
// words what is wrong (for a log or a detail line, after the caller's own sentence); also when `stopped`
// says the text is no longer wanted, which it is asked now and then while a large text is parsed.
nlohmann::json parseStored(std::string_view text, int deepest = deepestStoredNesting,
                           const std::function<bool()>& stopped = {});

void to_json(nlohmann::json& j, const Uuid& value);
void from_json(const nlohmann::json& j, Uuid& value);
void to_json(nlohmann::json& j, const Media& value);
void from_json(const nlohmann::json& j, Media& value);
void to_json(nlohmann::json& j, const Piece& value);
void from_json(const nlohmann::json& j, Piece& value);
void to_json(nlohmann::json& j, const Mark& value);
void from_json(const nlohmann::json& j, Mark& value);
void to_json(nlohmann::json& j, const Selection& value);
void from_json(const nlohmann::json& j, Selection& value);
void to_json(nlohmann::json& j, const Reel& value);
void from_json(const nlohmann::json& j, Reel& value);
void to_json(nlohmann::json& j, const Readout& value);
void from_json(const nlohmann::json& j, Readout& value);

} // namespace VantrelKit
